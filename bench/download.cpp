// Download figures through a real pseudo-terminal against the simulated instrument:
//   1. characters per second with the simulator sending as fast as it can;
//   2. wall time over line time with the simulator paced at a baud rate;
//   3. CPU seconds per wall second while the download waits on a silent instrument;
//   4. the command-line download (the program itself, as a process): its unpaced characters per
//      second as a ratio to 1, and its CPU seconds per wall second during a silent wait. Like is
//      compared with like: 1 and the command line without the archive, then both again appending
//      to an archive of their own that starts empty (the windows append after a download when
//      their menu says so, the command line unless --no-archive);
//   5. 1 again with the traffic log on as fully as it goes: a listener keeping the lines (the
//      「通信ログ」 window) and a trace file (--trace) at once.
// Targets: 1 at least 40 times the line rate of 115,200 baud; 2 within 2 %; 3 under 0.02;
// 4 a ratio of at least 1.0, and under 0.02; 5 at least 40 times the line rate too.
//
//   bench_download [--sim PATH] [--program PATH] [--records N] [--baud B] [--wait-seconds S]
//                  [--skip-unpaced] [--skip-paced] [--skip-wait] [--skip-cli] [--skip-log]
//                  [--skip-archive]

#include <QtGlobal>

#ifndef Q_OS_UNIX
#include <cstdio>

// The simulated instrument needs a pseudo-terminal, which this system does not offer.
int main()
{
    std::puts("bench_download needs a pseudo-terminal (Linux, macOS, BSD)");
    return 0;
}
#else

#include "archive/archive.h"
#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/prompts.h"
#include "link/instrumentlink.h"
#include "link/qtserialcontrol.h"
#include "link/serialcontrol.h"
#include "link/trafficlog.h"
#include "ui/labelstatusline.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <memory>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A download shows no message box unless DL.dat cannot be written; say so instead of blocking.
class PrintedPrompts final : public Prompts
{
  public:
    void message(const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool confirm(const QString &text) override
    {
        std::fprintf(stderr, "question (answered Cancel): %s\n", qPrintable(text));
        return false;
    }
};

struct Sample
{
    double wall = 0;
    double cpu = 0;
};

// The simulator and the program's download, side by side in one temporary program folder.
class Run
{
  public:
    Run(const QString &sim, const QStringList &options) : m_comm(makeQtSerial(m_dir.path()))
    {
        m_state.comm = {QStringLiteral("1"), QStringLiteral("115200"), QStringLiteral("N"),
                        QStringLiteral("8"), QStringLiteral("1"),      QStringLiteral("0")};
        m_link = std::make_unique<InstrumentLink>(m_env, m_state, m_status, *m_comm, PanelAccess{});
        m_sim.start(sim, QStringList{"--dir", m_dir.path(), "--port", "1"} + options);
        QByteArray ready;
        while (!ready.contains('\n') && m_sim.waitForReadyRead(10000))
            ready += m_sim.readAllStandardOutput();
        if (!ready.startsWith("READY")) {
            m_sim.waitForFinished(2000);
            m_error = QStringLiteral("the simulator did not start: ") +
                      QString::fromLocal8Bit(m_sim.readAllStandardError()) + m_sim.errorString();
            return;
        }
        m_link->openPort();
        if (!m_comm->portOpen())
            m_error = QStringLiteral("the port did not open");
    }
    ~Run()
    {
        m_link->closePort();
        m_sim.terminate();
        m_sim.waitForFinished(5000);
    }

    QString error() const { return m_error; }
    InstrumentLink &link() { return *m_link; }
    QProcess &sim() { return m_sim; }
    qint64 downloadedBytes() const
    {
        return QFileInfo(m_state.programFile(QStringLiteral("DL.dat"))).size();
    }
    bool acquired() const { return m_state.dataAcquired; }
    // What the settings window does after a download when its archive entry is checked, into an
    // archive in this run's folder.
    bool archive()
    {
        DownloadMeta meta;
        meta.started = QDateTime::currentDateTime();
        meta.port = QStringLiteral("COM1");
        meta.complete = m_state.dataAcquired;
        return archiveDownloadFile(Archive::defaultPath(m_dir.path()), m_state.downloadFile(), meta)
            .succeeded();
    }

  private:
    QTemporaryDir m_dir;
    RealClock m_clock;
    PrintedPrompts m_prompts;
    AppState m_state{m_dir.path()};
    Environment m_env{m_clock, m_prompts, nullptr, nullptr};
    QLabel m_label;
    LabelStatusLine m_status{m_label, m_clock};
    std::unique_ptr<SerialControl> m_comm;
    std::unique_ptr<InstrumentLink> m_link;
    QProcess m_sim;
    QString m_error;
};

Sample timedDownload(Run &run, bool archive = false, bool *archived = nullptr)
{
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    run.link().download();
    if (archive) {
        const bool ok = run.archive();
        if (archived)
            *archived = ok;
    }
    return {wall.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
}

double unpaced(const QString &sim, int records,
               const char *label = "unpaced:    ", bool archive = false)
{
    Run run(sim, {"--records", QString::number(records)});
    if (!run.error().isEmpty()) {
        std::printf("%s %s\n", label, qPrintable(run.error()));
        return 0;
    }
    bool archived = true;
    const Sample s = timedDownload(run, archive, &archived);
    const qint64 chars = run.downloadedBytes();
    const double rate = double(chars) / s.wall;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %lld characters in %.3f s = %.0f characters/s = %.1f x the line rate "
                "of 115,200 baud (target >= 40 x); CPU %.2f s; peak memory of this process so far "
                "%.1f MB; %s\n",
                label, chars, s.wall, rate, rate / 11520.0, s.cpu, double(usage.ru_maxrss) / 1024.0,
                run.acquired() && archived ? "complete" : "FAILED");
    return rate;
}

void unpacedWithLog(const QString &sim, int records)
{
    QTemporaryDir dir;
    TrafficLog &log = TrafficLog::instance();
    qint64 lines = 0;
    const QMetaObject::Connection listener =
        QObject::connect(&log, &TrafficLog::lineAdded, [&lines] { ++lines; });
    log.listen();
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    if (!log.startTrace(trace)) {
        std::printf("unpaced, log on: no trace file: %s\n", qPrintable(log.traceError()));
        return;
    }
    unpaced(sim, records, "unpaced, log on:");
    const bool written = log.stopTrace();
    log.stopListening();
    QObject::disconnect(listener);
    std::printf("unpaced, log on: %lld lines to the listener, %lld bytes of trace%s\n", lines,
                QFileInfo(trace).size(), written ? "" : " (a write FAILED)");
}

void paced(const QString &sim, int records, int baud)
{
    Run run(sim, {"--records", QString::number(records), "--baud", QString::number(baud)});
    if (!run.error().isEmpty()) {
        std::printf("paced: %s\n", qPrintable(run.error()));
        return;
    }
    const Sample s = timedDownload(run);
    // What crossed the line during the download: the echo "gd" CR LF and every line of DL.dat
    // with its CR LF (the closing "O" comes after the download has ended).
    const qint64 chars = 4 + run.downloadedBytes();
    const double lineTime = double(chars) * 10.0 / baud;
    std::printf("paced %d:  %lld characters, line time %.3f s, wall time %.3f s, ratio %.4f "
                "(target within 2 %%); CPU %.2f s; %s\n",
                baud, chars, lineTime, s.wall, s.wall / lineTime, s.cpu,
                run.acquired() ? "complete" : "FAILED");
}

void silentWait(const QString &sim, int receiveWaitSeconds)
{
    Run run(sim, {"--silent"});
    if (!run.error().isEmpty()) {
        std::printf("silent wait: %s\n", qPrintable(run.error()));
        return;
    }
    // The download waits 30 s for the echo, then in its receive loop; the figures are taken
    // from timers that fire inside those waits. Stopping the simulator then ends the download.
    constexpr int kEchoWaitMs = 30000, kMarginMs = 500;
    QList<Sample> marks;
    QElapsedTimer wall;
    auto mark = [&] { marks.append({wall.nsecsElapsed() / 1e9, cpuSeconds()}); };
    QTimer::singleShot(kEchoWaitMs + kMarginMs, mark);
    QTimer::singleShot(kEchoWaitMs + kMarginMs + receiveWaitSeconds * 1000, [&] {
        mark();
        run.sim().terminate();
    });
    wall.start();
    mark();
    run.link().download();
    if (marks.size() != 3) {
        std::printf("silent wait: the download ended early\n");
        return;
    }
    auto perSecond = [&](int from, int to) {
        return (marks[to].cpu - marks[from].cpu) / (marks[to].wall - marks[from].wall);
    };
    std::printf("silent wait: echo wait %.1f s: %.4f CPU s per wall s; receive wait %.1f s: "
                "%.4f CPU s per wall s; whole %.1f s: %.4f CPU s per wall s (target < 0.02)\n",
                marks[1].wall - marks[0].wall, perSecond(0, 1), marks[2].wall - marks[1].wall,
                perSecond(1, 2), marks[2].wall - marks[0].wall, perSecond(0, 2));
}

// CPU seconds a process has used so far, from /proc (Linux); negative where there is none.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// The simulator alone in a program folder of its own, for the program to talk to.
class Simulator
{
  public:
    Simulator(const QString &sim, const QStringList &options)
    {
        m_sim.start(sim, QStringList{"--dir", m_dir.path(), "--port", "1"} + options);
        QByteArray ready;
        while (!ready.contains('\n') && m_sim.waitForReadyRead(10000))
            ready += m_sim.readAllStandardOutput();
        m_ok = ready.startsWith("READY");
    }
    ~Simulator()
    {
        m_sim.terminate();
        m_sim.waitForFinished(5000);
    }
    bool ok() const { return m_ok; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The program's command-line download from this simulator, started; with the archive, into
    // one in this folder that starts empty (never the one beside the program, which would grow
    // from run to run and find every record there after the first).
    void startDownload(QProcess &program, const QString &executable, bool archive = false) const
    {
        program.setProgram(executable);
        QStringList arguments{"--download",   "--device", path("COM1"),  "--settings",
                              "115200,N,8,1", "--dl",     path("DL.dat")};
        if (archive)
            arguments << "--archive" << path("archive.gpkg");
        else
            arguments << "--no-archive";
        program.setArguments(arguments);
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start();
    }

  private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    bool m_ok = false;
};

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What a run of the program costs before it does anything: "--version" loads the same libraries
// and builds the same application object as a download, then ends. Median of a few, as a share
// of the command line's figure that the window's code, already running, does not pay.
Sample startUp(const QString &executable)
{
    constexpr int kRuns = 7;
    QList<Sample> runs;
    for (int i = 0; i < kRuns; ++i) {
        QProcess program;
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        const double cpu = childrenCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        program.start(executable, {"--version"});
        program.waitForFinished(60000);
        runs.append({wall.nsecsElapsed() / 1e9, childrenCpuSeconds() - cpu});
    }
    std::sort(runs.begin(), runs.end(),
              [](const Sample &a, const Sample &b) { return a.wall < b.wall; });
    return runs[kRuns / 2];
}

void cliUnpaced(const QString &sim, const QString &executable, int records, double windowsRate,
                const Sample &startUpCost, bool archive = false)
{
    const char *label = archive ? "command line, unpaced, archived:" : "command line, unpaced:";
    Simulator simulator(sim, {"--records", QString::number(records)});
    if (!simulator.ok()) {
        std::printf("%s the simulator did not start\n", label);
        return;
    }
    QProcess program;
    QElapsedTimer wall;
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    wall.start();
    simulator.startDownload(program, executable, archive);
    program.waitForFinished(600000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    // The program is the only child that ends in between.
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    auto cpu = [](const rusage &u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const qint64 chars = QFileInfo(simulator.path("DL.dat")).size();
    const double rate = double(chars) / seconds;
    // The largest child so far: the program, unless a simulator outgrew it (they stay small).
    std::printf("%s %lld characters in %.3f s (the whole process, start-up included) = %.0f "
                "characters/s = %.2f x the download in the window's code (target >= 1.0); CPU "
                "%.2f s; peak memory %.1f MB; exit status %d\n",
                label, chars, seconds, rate, windowsRate > 0 ? rate / windowsRate : 0.0,
                cpu(after) - cpu(before), double(after.ru_maxrss) / 1024.0, program.exitCode());
    const double withoutStartUp = double(chars) / qMax(1e-9, seconds - startUpCost.wall);
    std::printf("%s without the start-up of a --version run (%.3f s, CPU %.3f s): %.0f "
                "characters/s = %.2f x the window's code; CPU %.2f s\n",
                label, startUpCost.wall, startUpCost.cpu, withoutStartUp,
                windowsRate > 0 ? withoutStartUp / windowsRate : 0.0,
                cpu(after) - cpu(before) - startUpCost.cpu);
}

void cliSilentWait(const QString &sim, const QString &executable, int receiveWaitSeconds)
{
    Simulator simulator(sim, {"--silent"});
    if (!simulator.ok()) {
        std::printf("command line, silent wait: the simulator did not start\n");
        return;
    }
    QProcess program;
    simulator.startDownload(program, executable);
    if (!program.waitForStarted()) {
        std::printf("command line, silent wait: the program did not start\n");
        return;
    }
    const qint64 pid = program.processId();
    // From half a second in (start-up done) to the end of the echo wait, then in the receive wait.
    constexpr int kStartMs = 500, kEchoWaitMs = 30000;
    QList<Sample> marks;
    QElapsedTimer wall;
    wall.start();
    auto markAt = [&](qint64 ms) {
        QThread::msleep(static_cast<unsigned long>(qMax<qint64>(0, ms - wall.elapsed())));
        marks.append({wall.nsecsElapsed() / 1e9, processCpuSeconds(pid)});
    };
    markAt(kStartMs);
    markAt(kEchoWaitMs + kStartMs);
    markAt(kEchoWaitMs + kStartMs + receiveWaitSeconds * 1000);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    program.waitForFinished(10000);
    if (marks[0].cpu < 0 || marks[2].cpu < 0) {
        std::printf("command line, silent wait: no CPU figures for the process here\n");
        return;
    }
    auto perSecond = [&](int from, int to) {
        return (marks[to].cpu - marks[from].cpu) / (marks[to].wall - marks[from].wall);
    };
    std::printf("command line, silent wait: echo wait %.1f s: %.4f CPU s per wall s; receive wait "
                "%.1f s: %.4f CPU s per wall s; whole %.1f s: %.4f CPU s per wall s (target < "
                "0.02); exit status %d after SIGTERM\n",
                marks[1].wall - marks[0].wall, perSecond(0, 1), marks[2].wall - marks[1].wall,
                perSecond(1, 2), marks[2].wall - marks[0].wall, perSecond(0, 2),
                program.exitCode());
}

} // namespace

int main(int argc, char *argv[])
{
    // Progress window and status label need widgets, but nothing has to be seen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Download figures against the simulator."));
    parser.addHelpOption();
    const QCommandLineOption simOption(
        "sim", "The simulated instrument (default: the one of this build).", "path",
        QDir(QCoreApplication::applicationDirPath())
            .filePath("../tools/instrument-sim/tevra3-instrument-sim"));
    const QCommandLineOption programOption(
        "program", "The program (default: the one of this build).", "path",
        QDir(QCoreApplication::applicationDirPath()).filePath("../tevra3"));
    const QCommandLineOption recordsOption("records", "Records to download.", "n", "32767");
    const QCommandLineOption baudOption("baud", "Baud rate of the paced run.", "b", "115200");
    const QCommandLineOption waitOption("wait-seconds",
                                        "Receive wait measured after the echo wait.", "s", "30");
    const QCommandLineOption skipUnpaced("skip-unpaced", "Leave out the unpaced run.");
    const QCommandLineOption skipPaced("skip-paced", "Leave out the paced run.");
    const QCommandLineOption skipWait("skip-wait", "Leave out the silent wait.");
    const QCommandLineOption skipCli("skip-cli", "Leave out the command-line runs.");
    const QCommandLineOption skipLog("skip-log", "Leave out the unpaced run with the log on.");
    const QCommandLineOption skipArchive("skip-archive",
                                         "Leave out the unpaced runs that append to an archive.");
    parser.addOptions({simOption, programOption, recordsOption, baudOption, waitOption, skipUnpaced,
                       skipPaced, skipWait, skipCli, skipLog, skipArchive});
    parser.process(app);

    const QString sim = QFileInfo(parser.value(simOption)).absoluteFilePath();
    if (!QFileInfo(sim).isExecutable()) {
        std::fprintf(stderr, "no simulator at %s; build it or name it with --sim\n",
                     qPrintable(sim));
        return 2;
    }
    const int records = parser.value(recordsOption).toInt();
    const int baud = parser.value(baudOption).toInt();
    const int waitSeconds = parser.value(waitOption).toInt();
    if (records < 0 || records > 32767 || baud <= 0 || waitSeconds <= 0) {
        std::fprintf(stderr, "records 0 to 32767, baud and wait seconds above 0\n");
        return 2;
    }

#ifdef NDEBUG
    const char *build = "optimised build";
#else
    const char *build = "debug build: figures are pessimistic";
#endif
    std::printf("download of %d records through a pseudo-terminal (%s)\n", records, build);
    std::fflush(stdout);
    double windowsRate = 0;
    if (!parser.isSet(skipUnpaced))
        windowsRate = unpaced(sim, records);
    std::fflush(stdout);
    if (!parser.isSet(skipLog)) {
        unpacedWithLog(sim, records);
        std::fflush(stdout);
    }
    const QString program = QFileInfo(parser.value(programOption)).absoluteFilePath();
    Sample startUpCost;
    if (!parser.isSet(skipCli) && !parser.isSet(skipUnpaced)) {
        startUpCost = startUp(program);
        cliUnpaced(sim, program, records, windowsRate, startUpCost);
        std::fflush(stdout);
    }
    if (!parser.isSet(skipUnpaced) && !parser.isSet(skipArchive)) {
        const double archivedRate = unpaced(sim, records, "unpaced, archived:", true);
        std::fflush(stdout);
        if (!parser.isSet(skipCli))
            cliUnpaced(sim, program, records, archivedRate, startUpCost, true);
        std::fflush(stdout);
    }
    if (!parser.isSet(skipPaced))
        paced(sim, records, baud);
    std::fflush(stdout);
    if (!parser.isSet(skipWait))
        silentWait(sim, waitSeconds);
    std::fflush(stdout);
    if (!parser.isSet(skipCli) && !parser.isSet(skipWait))
        cliSilentWait(sim, program, waitSeconds);
    return 0;
}

#endif
