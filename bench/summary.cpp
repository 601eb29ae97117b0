// The summary by ID of a full-size download (32,767 records over IDs 1..100) in the three
// default columns, against the CSV export of the same file in the same run. Times the
// computation alone (what the 「集計」 tab waits for, the file already read), the file read
// with it, and the whole --summary (read, summarise, write the CSV).
//
// Run: bench_summary [records]   (prints figures; never fails)

#include "export/summary.h"
#include "core/appstate.h"
#include "export/derivedcolumns.h"
#include "export/recordfile.h"

#include "common/benchexport.h"
#include "common/benchfiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 7;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The median wall time of the runs, and the median processor time of this thread: on a machine
// shared with other work the wall time also counts the waits for a core.
struct Figure
{
    double wallMs;
    double cpuMs;
};

Figure medianMs(const std::function<void()> &work)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        work();
        wall.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    return {median(wall), median(cpu)};
}

// The generator gives every record its own ID; the plots here are 1..100 in turn.
void numberPlots(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    bool records = false;
    int n = 0;
    for (QByteArray &line : lines) {
        if (line.startsWith("No.\t")) {
            records = true;
            continue;
        }
        if (!records || line.isEmpty())
            continue;
        QList<QByteArray> fields = line.split('\t');
        fields[1] = QByteArray::number(n++ % 100 + 1);
        line = fields.join('\t');
    }
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join('\n')) < 0)
        qFatal("cannot write %s", qPrintable(path));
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
    numberPlots(dl);

    RecordFile file;
    if (!file.load(dl))
        qFatal("cannot read the download");
    const DerivedColumns &derived = DerivedColumns::indices();
    std::vector<SummaryColumn> columns;
    for (const QString &name : defaultSummaryColumns())
        columns.push_back(*summaryColumnNamed(name, derived));
    std::vector<int> all(file.size());
    for (int i = 0; i < file.size(); ++i)
        all[i] = i;

    size_t ids = 0;
    const Figure compute = medianMs([&] { ids = summarise(file, columns, derived, &all).size(); });
    // The derived column's own pass, which DerivedColumns makes.
    const Figure ndvi = medianMs([&] { derived.values(derived.indexOf(u"NDVI"), file, &all); });
    const Figure growthOnly = medianMs([&] { summarise(file, {columns[0]}, derived, &all); });
    const Figure readAndCompute = medianMs([&] {
        RecordFile again;
        again.load(dl);
        summarise(again, columns, derived);
    });
    const QString out = dir.filePath(QStringLiteral("summary.csv"));
    const Figure command =
        medianMs([&] { exportSummaryFile(dl, out, defaultSummaryColumns(), derived); });
    const Figure csv = medianMs([&] {
        timeExportFrame(state, QStringLiteral("csv"), dir.filePath(QStringLiteral("export.csv")));
    });

    std::printf("DL.dat: %d records, %zu IDs, %lld bytes; columns 生育量G, 葉色値L, NDVI\n",
                file.size(), ids, QFile(dl).size());
    std::printf("median of %d runs                    wall ms   CPU ms\n", kRuns);
    auto line = [](const char *what, const Figure &f) {
        std::printf("%-36s %8.2f %8.2f\n", what, f.wallMs, f.cpuMs);
    };
    line("summary, file in memory (the tab)", compute);
    line("  of which NDVI values alone", ndvi);
    line("summary of growth G alone", growthOnly);
    line("read + summary", readAndCompute);
    line("--summary (read, summary, CSV)", command);
    line("CSV export of the same file", csv);
    std::printf("target: summary < 50 ms; summary / CSV export %.2f (wall), %.2f (CPU)\n",
                compute.wallMs / csv.wallMs, compute.cpuMs / csv.cpuMs);
    return 0;
}
