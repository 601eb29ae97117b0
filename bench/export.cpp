// Converts a full-size download (32,767 records) to CSV and to fixed-width text through the
// whole exportFile frame, and compares each with `tr '\t' ','` over the same file, the cheapest
// possible pass over it. Also shows how far the resident memory rises above what it was before
// the export, which must not depend on the size of DL.dat.
//
// Targets: CSV within 2 times `tr`, text (which writes half as much again) within 2.5 times.
//
// Run: bench_export [records]   (prints figures; never fails)

#include "core/appstate.h"

#include "common/benchexport.h"
#include "common/benchfiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;

double timeTr(const QString &in, const QString &out)
{
    QProcess tr;
    tr.setStandardInputFile(in);
    tr.setStandardOutputFile(out);
    QElapsedTimer timer;
    timer.start();
    tr.start(QStringLiteral("tr"), {QStringLiteral("\t"), QStringLiteral(",")});
    if (!tr.waitForFinished(60000) || tr.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

struct ExportRun
{
    double ms;
    long rssBeforeKb;
    long peakKb;
};

ExportRun timeExport(const QString &typ, AppState &state, const QString &out)
{
    long before = 0;
    const double ms = timeExportFrame(state, typ, out, [&before] {
        resetPeak();
        before = statusKb("VmRSS");
    });
    return {ms, before, statusKb("VmHWM")};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 32767;

    QTemporaryDir dir;
    AppState state(dir.path());
    state.fillFormulaNames();
    const QString dl = state.programFile(QStringLiteral("DL.dat"));
    writeDownload(dl, records);
    std::printf("DL.dat: %d records, %lld bytes\n", records, QFile(dl).size());
    if (!resetPeak())
        std::printf("(cannot reset the peak: memory figures include earlier peaks)\n");

    double trBest = 1e9;
    for (int i = 0; i < kRuns; ++i)
        trBest = qMin(trBest, timeTr(dl, dir.filePath(QStringLiteral("tr.out"))));
    std::printf("tr '\\t' ','    %8.2f ms (best of %d, process start included)\n", trBest, kRuns);

    for (const char *typ : {"csv", "txt"}) {
        ExportRun best{1e9, 0, 0};
        long worstGrowth = 0;
        for (int i = 0; i < kRuns; ++i) {
            const ExportRun run =
                timeExport(QString::fromLatin1(typ), state, dir.filePath(QStringLiteral("out")));
            best.ms = qMin(best.ms, run.ms);
            worstGrowth = qMax(worstGrowth, run.peakKb - run.rssBeforeKb);
            if (i == 0)
                best.rssBeforeKb = run.rssBeforeKb;
        }
        std::printf("export %-3s      %8.2f ms (best of %d)  ratio to tr %.2f (target <= %.1f)  "
                    "output %lld bytes\n",
                    typ, best.ms, kRuns, best.ms / trBest,
                    typ == std::string_view("csv") ? 2.0 : 2.5,
                    QFile(dir.filePath(QStringLiteral("out"))).size());
        std::printf("               resident before %ld kB, peak rise %ld kB (target <= 10240)\n",
                    best.rssBeforeKb, worstGrowth);
    }
    return 0;
}
