// The GIS exports of a full-size download (32,767 records, the export benchmark's file) against
// the CSV export of the same file in the same run: the program's own GeoJSON and KML writers,
// the same through GDAL's GeoJSON and KML drivers, and the GeoPackage and Shapefile exports.
// Each figure is the median of several runs, reading the file included, as the command line's
// --export-geojson IN OUT does.
//
// Run: bench_gis [records [name]]   (prints figures; never fails; name picks the exports whose
// name contains it)

#include "common/benchexport.h"
#include "common/benchfiles.h"

#include "core/appstate.h"
#include "export/gdalexport.h"
#include "export/gisexport.h"
#include "export/recordfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 7;

double median(const std::function<double()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i)
        times.push_back(run());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The bytes an export left: a Shapefile is several files.
qint64 outputBytes(const QString &out)
{
    const QFileInfo info(out);
    qint64 bytes = 0;
    for (const QFileInfo &file :
         QDir(info.absolutePath()).entryInfoList({info.completeBaseName() + QLatin1String(".*")}))
        bytes += file.size();
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 32767;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir dir;
    AppState state(dir.path());
    state.fillFormulaNames();
    const QString dl = state.programFile(QStringLiteral("DL.dat"));
    writeDownload(dl, records);
    std::printf("DL.dat: %d records, %lld bytes; median of %d runs\n", records, QFile(dl).size(),
                kRuns);

    const QString csvOut = dir.filePath(QStringLiteral("out.csv"));
    const double csv =
        median([&] { return timeExportFrame(state, QStringLiteral("csv"), csvOut); });
    std::printf("%-22s %9.2f ms                      output %9lld bytes\n", "CSV export", csv,
                QFile(csvOut).size());

    struct Export
    {
        const char *name;
        QString file;
        std::function<GisExportResult(const RecordFile &, const QString &)> run;
        const char *target;
    };
    const std::vector<Export> exports{
        {"GeoJSON (own writer)", QStringLiteral("own_json.geojson"),
         [](const RecordFile &f, const QString &o) { return exportGis(f, GisFormat::GeoJson, o); },
         "  (target <= 3)"},
        {"GeoJSON (GDAL)", QStringLiteral("gdal_json.geojson"),
         [](const RecordFile &f, const QString &o) { return exportOgr(f, OgrDriver::GeoJson, o); },
         ""},
        {"KML (own writer)", QStringLiteral("own_kml.kml"),
         [](const RecordFile &f, const QString &o) { return exportGis(f, GisFormat::Kml, o); }, ""},
        {"KML (GDAL)", QStringLiteral("gdal_kml.kml"),
         [](const RecordFile &f, const QString &o) { return exportOgr(f, OgrDriver::Kml, o); }, ""},
        {"GeoPackage (GDAL)", QStringLiteral("package.gpkg"),
         [](const RecordFile &f, const QString &o) {
             return exportGis(f, GisFormat::GeoPackage, o);
         },
         ""},
        {"Shapefile (GDAL)", QStringLiteral("shape.shp"),
         [](const RecordFile &f, const QString &o) {
             return exportGis(f, GisFormat::Shapefile, o);
         },
         ""},
    };
    for (const Export &e : exports) {
        if (!QString::fromLatin1(e.name).contains(only))
            continue;
        const QString out = dir.filePath(e.file);
        bool ok = true;
        const double ms = median([&] {
            QElapsedTimer timer;
            timer.start();
            RecordFile file;
            file.load(dl);
            ok = e.run(file, out).ok && ok;
            return timer.nsecsElapsed() / 1e6;
        });
        std::printf("%-22s %9.2f ms  ratio to CSV %5.2f%s  output %9lld bytes%s\n", e.name, ms,
                    ms / csv, e.target, outputBytes(out), ok ? "" : "  (FAILED)");
    }
    return 0;
}
