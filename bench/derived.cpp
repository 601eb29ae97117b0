// Computes the derived columns of a full-size download (32,767 records): the six indices and one
// user formula, each over every record as the viewer's plot and map read them, and compares the
// time with the CSV export of the same file in the same run. Target: all derived columns of all
// records in under 20 ms.
//
// Run: bench_derived [records]   (prints figures; never fails)

#include "core/appstate.h"
#include "export/derivedcolumns.h"
#include "export/recordfile.h"

#include "common/benchexport.h"
#include "common/benchfiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 9;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median time of work in ms, and what the last run gave (kept so the work is not optimised
// away).
double timeMedian(const std::function<double()> &work, double *result)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        *result = work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// Sums the finite values, counting the empty ones.
double sumOf(const std::vector<double> &values, int *empty)
{
    double sum = 0;
    for (const double v : values) {
        if (std::isnan(v))
            ++*empty;
        else
            sum += v;
    }
    return sum;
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

    RecordFile file;
    QElapsedTimer loading;
    loading.start();
    if (!file.load(dl))
        qFatal("cannot read %s", qPrintable(dl));
    std::printf("DL.dat: %d records, %lld bytes, read in %.2f ms\n", file.size(), file.byteSize(),
                loading.nsecsElapsed() / 1e6);

    DerivedColumns columns;
    QString error;
    const QString formula = QStringLiteral("(出力値3 - 出力値2) / (出力値3 + 出力値2)");
    if (!columns.addFormula(QStringLiteral("式"), formula, &error))
        qFatal("%s", qPrintable(error));
    const int user = columns.indexOf(u"式");

    double result = 0;
    int empty = 0;
    const double indices = timeMedian(
        [&] {
            double sum = 0;
            for (int i = 0; i < DerivedColumns::kIndexCount; ++i)
                sum += sumOf(columns.values(i, file), &empty);
            return sum;
        },
        &result);
    std::printf("six indices          %8.2f ms (median of %d)\n", indices, kRuns);
    const double own =
        timeMedian([&] { return sumOf(columns.values(user, file), &empty); }, &result);
    std::printf("one formula          %8.2f ms (median of %d)  %s\n", own, kRuns,
                qPrintable(formula));
    const double all = timeMedian(
        [&] {
            double sum = 0;
            for (int i = 0; i < columns.size(); ++i)
                sum += sumOf(columns.values(i, file), &empty);
            return sum;
        },
        &result);
    std::printf("all seven, by column %8.2f ms (median of %d)  (check %g)\n", all, kRuns, result);

    const double onePass = timeMedian(
        [&] {
            double sum = 0;
            for (const std::vector<double> &column : columns.allValues(file))
                sum += sumOf(column, &empty);
            return sum;
        },
        &result);
    std::printf("all seven, one pass  %8.2f ms (median of %d)  target < 20 ms  (check %g)\n",
                onePass, kRuns, result);

    // One record's fields decoded once, all columns from them: what the table does per row.
    const double rows = timeMedian(
        [&] {
            double sum = 0;
            for (int record = 0; record < file.size(); ++record) {
                const QStringList fields = file.fields(record);
                for (int i = 0; i < columns.size(); ++i)
                    sum += columns.value(i, fields).value_or(0);
            }
            return sum;
        },
        &result);
    std::printf("row by row (table)   %8.2f ms (median of %d)\n", rows, kRuns);

    std::vector<double> exports;
    for (int i = 0; i < 5; ++i)
        exports.push_back(
            timeExportFrame(state, QStringLiteral("csv"), dir.filePath(QStringLiteral("out.csv"))));
    const double csv = median(exports);
    std::printf("CSV export           %8.2f ms (median of 5)  one-pass derived / export %.2f\n",
                csv, onePass / csv);
    return 0;
}
