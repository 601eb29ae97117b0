// The data viewer on a full-size download (32,767 records, the export benchmark's file): how
// soon the first rows are on screen, as a share of the CSV export of the same file; how long a
// sort by a numeric column takes; how far the resident memory rises over opening, sorting and
// plotting, against the file's size; how long selecting every record takes; and the GeoJSON
// export against the CSV export.
//
// Run: bench_viewer [records]   (prints figures; never fails)

#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/filedialog.h"
#include "core/prompts.h"
#include "export/dataexport.h"
#include "export/gisexport.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "ui/labelstatusline.h"
#include "ui/viewerwindow.h"
#include "ui/windows.h"

#include "common/benchfiles.h"
#include "common/benchseams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kRuns = 5;

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

template <typename Run> double bestOf(Run run)
{
    double best = 1e12;
    for (int i = 0; i < kRuns; ++i)
        best = qMin(best, run(i));
    return best;
}

std::unique_ptr<ViewerWindow> shownViewer(Windows &windows)
{
    auto viewer = std::make_unique<ViewerWindow>(windows);
    viewer->resize(1180, 820);
    viewer->show();
    QApplication::processEvents();
    return viewer;
}

// Opening until the table has painted its first rows; the plot and the map follow later.
double openToFirstRows(ViewerWindow &viewer, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    viewer.openFile(path);
    viewer.table()->viewport()->repaint();
    return ms(timer);
}

// One pass as a user goes: open, sort, look at the plot, then at the map. It runs in a process
// of its own: memory that the allocator keeps from earlier passes would hide the rise, and the
// heap that this pass leaves behind slows every later opening down several times over.
void memoryPass(Windows &windows, const QString &dl, qint64 fileSize)
{
    auto viewer = shownViewer(windows);
    if (!resetPeak())
        std::printf("(cannot reset the peak: the memory figure includes earlier peaks)\n");
    const long before = statusKb("VmRSS");
    const double first = openToFirstRows(*viewer, dl);
    QElapsedTimer timer;
    timer.start();
    viewer->table()->sortByColumn(columnOf(ColumnRole::Growth), Qt::AscendingOrder);
    viewer->table()->viewport()->repaint();
    const double sort = ms(timer);
    const long afterSort = statusKb("VmHWM");
    timer.start();
    viewer->refreshNow();
    viewer->repaint();
    const double plot = ms(timer);
    const long afterPlot = statusKb("VmHWM");
    timer.start();
    viewer->tabs()->setCurrentIndex(1);
    viewer->refreshNow();
    viewer->repaint();
    const double map = ms(timer);
    const long peak = statusKb("VmHWM");
    std::printf("first pass            open %.2f ms, sort %.2f ms, plot %.2f ms, map %.2f ms\n",
                first, sort, plot, map);
    const auto rise = [&](long kb) { return (kb - before) * 1024.0 / fileSize; };
    std::printf("peak memory rise      %ld kB over open and sort (%.2f x the file; target <= 3)\n"
                "                      %ld kB with the plot (%.2f x), %ld kB with the map "
                "too (%.2f x)\n",
                afterSort - before, rise(afterSort), afterPlot - before, rise(afterPlot),
                peak - before, rise(peak));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool memoryOnly = argc > 1 && QByteArray(argv[1]) == "--memory";
    const int records = argc > 1 + memoryOnly ? std::atoi(argv[1 + memoryOnly]) : 32767;

    QTemporaryDir dir;
    AppState state(dir.path());
    state.fillFormulaNames();
    const QString dl = state.programFile(QStringLiteral("DL.dat"));
    writeDownload(dl, records);
    const qint64 fileSize = QFile(dl).size();
    std::printf("DL.dat: %d records, %lld bytes\n", records, fileSize);

    NoWaitClock clock;
    PrintedPrompts prompts;
    Environment env{clock, prompts, nullptr, nullptr};

    if (memoryOnly) {
        // As in the parent: the code page 932 tables exist before the viewer opens the file.
        RecordFile warm;
        warm.load(dl);
        warm.fields(0);
        Windows windows(env, state);
        memoryPass(windows, dl, fileSize);
        return 0;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--memory"), QString::number(records)});
    child.waitForFinished(-1);

    const double csv = bestOf([&](int) {
        QLabel label;
        LabelStatusLine status(label, clock);
        FixedDialog dialog;
        dialog.answer = dir.filePath(QStringLiteral("out.csv"));
        DataExport exporter(env, state, status, dialog);
        QElapsedTimer timer;
        timer.start();
        exporter.exportFile(QStringLiteral("csv"));
        return ms(timer);
    });
    std::printf("CSV export            %8.2f ms (best of %d)\n", csv, kRuns);

    Windows windows(env, state);

    // A fresh window each time, as the user opens one.
    const double open = bestOf([&](int) {
        auto viewer = shownViewer(windows);
        return openToFirstRows(*viewer, dl);
    });
    std::printf("open to first rows    %8.2f ms (best of %d)  ratio to CSV export %.2f "
                "(target <= 0.5)\n",
                open, kRuns, open / csv);

    const double read = bestOf([&](int) {
        QElapsedTimer timer;
        timer.start();
        RecordFile file;
        file.load(dl);
        return ms(timer);
    });
    std::printf("  of which reading and indexing the file %.2f ms\n", read);

    auto viewer = shownViewer(windows);
    viewer->openFile(dl);
    for (const ColumnRole role : {ColumnRole::Growth, ColumnRole::Number, ColumnRole::Date}) {
        const int column = columnOf(role);
        const double sort = bestOf([&](int run) {
            QElapsedTimer timer;
            timer.start();
            viewer->table()->sortByColumn(column,
                                          run % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
            viewer->table()->viewport()->repaint();
            return ms(timer);
        });
        std::printf("sort by %-10s    %8.2f ms (best of %d)  (target < 150)\n",
                    qPrintable(kRecordColumns[column].name().toString()), sort, kRuns);
    }

    // Ctrl+A with one column plotted and with all of them, until the plot has painted; and
    // with the map's tab in front, which leaves the hidden plot alone.
    auto *columns = viewer->findChild<QListWidget *>(QStringLiteral("plotColumns"));
    for (const bool all : {false, true}) {
        for (int i = 0; i < columns->count(); ++i)
            columns->item(i)->setCheckState(all || i == 0 ? Qt::Checked : Qt::Unchecked);
        for (const int tab : {0, 1}) {
            viewer->tabs()->setCurrentIndex(tab);
            viewer->refreshNow();
            viewer->repaint();
            const double select = bestOf([&](int) {
                viewer->table()->clearSelection();
                viewer->repaint();
                QElapsedTimer timer;
                timer.start();
                viewer->table()->selectAll();
                viewer->repaint();
                return ms(timer);
            });
            std::printf("select all, %2d column%s, %-4s %8.2f ms (best of %d)  (target < 100)\n",
                        all ? static_cast<int>(columns->count()) : 1, all ? "s" : " ",
                        tab ? "map" : "plot", select, kRuns);
        }
    }

    for (const GisFormat format : {GisFormat::GeoJson, GisFormat::Kml}) {
        const bool json = format == GisFormat::GeoJson;
        const QString out =
            dir.filePath(json ? QStringLiteral("out.geojson") : QStringLiteral("out.kml"));
        const double gis = bestOf([&](int) {
            QElapsedTimer timer;
            timer.start();
            RecordFile file;
            file.load(dl);
            exportGis(file, format, out);
            return ms(timer);
        });
        std::printf("%-7s export        %8.2f ms (best of %d)  ratio to CSV export %.2f%s  "
                    "output %lld bytes\n",
                    json ? "GeoJSON" : "KML", gis, kRuns, gis / csv, json ? " (target <= 3)" : "",
                    QFile(out).size());
    }
    return 0;
}
