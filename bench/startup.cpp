// Start-up time to the first window: the program's own main(), up to the launcher's first painted
// expose, against a minimal Qt Widgets window (an empty QWidget, bench_startup_window) and a window
// of one Japanese label, which also pays for finding and loading fonts: the launcher is held to
// the latter, since it cannot show its Japanese texts for less. A fourth kind shows the launcher's
// panel in a program that links Qt Widgets alone: what the window costs by itself, so that the
// rest of the launcher's time is what the program does and loads around it. Each start is a fresh
// child process, the kinds taking turns, so all see the same machine load and the same warm
// caches. Children run offscreen unless QT_QPA_PLATFORM names another platform.
//
// Run: bench_startup [starts of each kind, default 21]   (prints figures; never fails)

#include "startup/exposewatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

// app/main.cpp, compiled into this benchmark under this name.
int tevra3Main(int argc, char *argv[]);

namespace {

const char kChildArgument[] = "--child";

// Milliseconds from starting the child to its report of the first exposed window, or -1.
double timeStart(const QString &program, const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Qt's warnings about the offscreen platform would bury the figures.
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QByteArray out;
    while (!out.contains("exposed\n") && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!out.contains("exposed\n")) {
        child.kill();
        child.waitForFinished();
        std::printf("no window from %s (exit code %d)\n", qPrintable(program), child.exitCode());
        return -1;
    }
    child.waitForFinished();
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) {
        qAddPreRoutine(ExposeWatch::install);
        char *programArgv[] = {argv[0], nullptr};
        return tevra3Main(1, programArgv);
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const QString self = QCoreApplication::applicationFilePath();
    const QString window = QStringLiteral(TEVRA_STARTUP_WINDOW);
    struct Kind
    {
        const char *name;
        QString program;
        QStringList arguments;
        std::vector<double> ms;
    };
    Kind kinds[] = {
        {"minimal Qt Widgets window (empty)", window, {}, {}},
        {"window of one Japanese label", window, {QStringLiteral("--text")}, {}},
        {"the launcher's panel alone", QStringLiteral(TEVRA_STARTUP_PANEL), {}, {}},
        {"tevra3 launcher", self, {QString::fromLatin1(kChildArgument)}, {}},
    };
    const int kindCount = int(std::size(kinds));

    // One start of each first, untimed, so no kind pays alone for cold caches.
    for (const Kind &kind : kinds)
        timeStart(kind.program, kind.arguments);
    for (int i = 0; i < runs; ++i) {
        // Each round starts with another kind, so a slow spell hits all alike.
        for (int k = 0; k < kindCount; ++k) {
            Kind &kind = kinds[(i + k) % kindCount];
            const double ms = timeStart(kind.program, kind.arguments);
            if (ms >= 0)
                kind.ms.push_back(ms);
        }
    }
    for (const Kind &kind : kinds) {
        if (kind.ms.empty()) {
            std::printf("no figures: a child showed no window\n");
            return 0;
        }
    }
    const double empty = median(kinds[0].ms);
    const double label = median(kinds[1].ms);
    std::printf("%d starts of each kind, from process start to the first painted window:\n", runs);
    for (const Kind &kind : kinds) {
        const double m = median(kind.ms);
        std::printf("  %-36s median %6.1f ms  min %6.1f ms  ratio %.2f to the empty, %.2f to the "
                    "one-label window\n",
                    kind.name, m, *std::min_element(kind.ms.begin(), kind.ms.end()), m / empty,
                    m / label);
    }
    std::printf("the launcher %.2f times its panel alone\n",
                median(kinds[3].ms) / median(kinds[2].ms));
    std::printf("target: the launcher at most 1.1 times the one-label window\n");
    return 0;
}
