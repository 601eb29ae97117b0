// The map's backgrounds: how long a paint takes with tiles already cached (in memory, and in a
// new map from the disk cache alone), and how long a 10,000 x 10,000 pixel GeoTIFF takes to open
// and first paint, with overviews as a drone orthomosaic has them and without, with the rise of
// the peak resident memory over each.
//
// Run: bench_map [side]   (prints figures; never fails)

#include "ui/maptiles.h"
#include "ui/viewermap.h"

#include "common/benchfiles.h"
#include "tileserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPaints = 20;
// Origin of the field of points; the GeoTIFF's transform is set near it.
constexpr double kLat = 35.681;
constexpr double kLon = 139.767;

// Milliseconds since the timer started, kept fractional by counting from nanoseconds.
double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// A field of 300 points over about 600 x 400 m.
std::vector<ViewerMap::Point> fieldPoints()
{
    // Twenty points a row: i/20 gives rows 0 to 14, each 0.00025 degrees of latitude apart, and
    // i%20 gives columns 0 to 19, each 0.00033 degrees of longitude apart; i = 45 lands in row 2,
    // column 5. The last field runs from 0 to 2.99.
    std::vector<ViewerMap::Point> points;
    for (int i = 0; i < 300; ++i)
        points.push_back({i, kLat + (i / 20) * 0.00025, kLon + (i % 20) * 0.00033, i * 0.01});
    return points;
}

void waitForTiles(ViewerMap &map)
{
    // One paint first, so the loop below waits on whatever that paint leaves pending.
    map.grab();
    QElapsedTimer timer;
    timer.start();
    // Events are handled in 10 ms slices until tiles exist and none are pending, or 30 s pass; on
    // timeout it returns without a word.
    while ((!map.tiles() || map.tiles()->pending() > 0) && timer.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Grabs kPaints times and sorts; the slowest goes to *worst, which must not be null. With 20
// paints the median is element 10, the upper of the middle pair.
double medianPaint(ViewerMap &map, double *worst)
{
    std::vector<double> times;
    for (int i = 0; i < kPaints; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QPixmap shown = map.grab();
        times.push_back(ms(timer));
    }
    std::sort(times.begin(), times.end());
    *worst = times.back();
    return times[times.size() / 2];
}

// The first map fills the cache folder from the local server. After the server closes, a second
// map on the same folder can only get its tiles from disk.
void tiles()
{
    // Each tile's hue is (x*37 + y*91) % 360, so x = 1, y = 1 gives 128 and neighbouring tiles
    // differ.
    TileServer server(
        [](int, int x, int y) { return QColor::fromHsv((x * 37 + y * 91) % 360, 120, 220); });
    if (!server.listen()) {
        std::printf("tiles: no local server\n");
        return;
    }
    QTemporaryDir cache;
    {
        ViewerMap map;
        map.setCacheFolder(cache.path());
        map.resize(1180, 560);
        map.setPoints(fieldPoints(), QStringLiteral("NDVI"));
        map.setTiles(server.urlTemplate());
        waitForTiles(map);
        double worst = 0;
        const double median = medianPaint(map, &worst);
        std::printf("tiles: %lld fetched at zoom %d; paint with the tiles in memory: median %.1f "
                    "ms, worst %.1f ms (%d paints, 1180 x 560, 300 points)\n",
                    static_cast<long long>(server.paths.size()), map.tileZoom(), median, worst,
                    kPaints);
    }
    server.close();
    ViewerMap map;
    map.setCacheFolder(cache.path());
    map.resize(1180, 560);
    map.setPoints(fieldPoints(), QStringLiteral("NDVI"));
    map.setTiles(server.urlTemplate());
    // This time covers the wait and the first grab, so it is the whole load from disk.
    QElapsedTimer timer;
    timer.start();
    waitForTiles(map);
    const QPixmap first = map.grab();
    const double fromDisk = ms(timer);
    double worst = 0;
    const double median = medianPaint(map, &worst);
    std::printf("tiles, server stopped, new map: all tiles from the disk cache and painted in %.1f "
                "ms; then paint median %.1f ms, worst %.1f ms\n",
                fromDisk, median, worst);
}

// An RGB orthomosaic in UTM zone 54, 5 cm pixels, tiled and DEFLATE-compressed, with a pattern
// that compresses like a field does not (so reads cost what they would).
bool writeOrthomosaic(const QString &path, int side, bool overviews)
{
    // The spatial reference is destroyed once it is set on the dataset.
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32654);
    const char *options[] = {"TILED=YES", "COMPRESS=DEFLATE", "PHOTOMETRIC=RGB", "BIGTIFF=IF_SAFER",
                             nullptr};
    GDALDatasetH tiff = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), side,
                                   side, 3, GDT_Byte, const_cast<char **>(options));
    if (!tiff)
        return false;
    // Near the benchmark's points, in UTM 54 metres.
    double transform[6] = {384000, 0.05, 0, 3949500, 0, -0.05};
    GDALSetGeoTransform(tiff, transform);
    GDALSetSpatialRef(tiff, utm);
    OSRDestroySpatialReference(utm);
    // One band of 256 rows, with pixels stored as RGB triples: side * 768 bytes, or 7.68 MB for
    // side 10,000.
    std::vector<GByte> rows(static_cast<size_t>(side) * 256 * 3);
    // The seed is fixed, so every run writes the same pixels. Each step is a 32-bit linear
    // congruential step that wraps at 2^32.
    quint32 noise = 12345;
    for (int y0 = 0; y0 < side; y0 += 256) {
        const int h = std::min(256, side - y0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < side; ++x) {
                noise = noise * 1664525u + 1013904223u;
                GByte *rgb = &rows[(static_cast<size_t>(y) * side + x) * 3];
                // Red is a 40-pixel checkerboard of 60 or 90 plus 0 to 15 of noise. Green is 120
                // plus a diagonal stripe of 0 to 39 plus 0 to 7. Blue is 50 plus 0 to 31. The
                // largest values (105, 166, 81) fit a byte.
                rgb[0] = GByte(((x / 40 + (y0 + y) / 40) % 2 ? 90 : 60) + (noise >> 28));
                rgb[1] = GByte(120 + ((x + y0 + y) / 7) % 40 + (noise >> 29));
                rgb[2] = GByte(50 + (noise >> 27));
            }
        // A pixel step of 3, a line step of side * 3 and a band step of 1 match the interleaved
        // buffer. For side 10,000 the last band starts at 9,984 with h = 16.
        if (GDALDatasetRasterIO(tiff, GF_Write, 0, y0, side, h, rows.data(), side, h, GDT_Byte, 3,
                                nullptr, 3, side * 3, 1) != CE_None)
            return false;
    }
    if (overviews) {
        // At side 10,000 the coarsest level, 64, is about 157 pixels across.
        int levels[] = {2, 4, 8, 16, 32, 64};
        if (GDALBuildOverviews(tiff, "AVERAGE", 6, levels, 0, nullptr, nullptr, nullptr) != CE_None)
            return false;
    }
    GDALClose(tiff);
    return true;
}

void orthomosaic(const QString &path, const char *label, int side)
{
    ViewerMap map;
    map.resize(1180, 560);
    // Resident memory is read before the peak is reset. The rise is printed only if the reset
    // worked and this read was positive.
    const long before = statusKb("VmRSS");
    const bool reset = resetPeak();
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!map.setImage(path, &error)) {
        std::printf("%s: %s\n", label, qPrintable(error));
        return;
    }
    const QPixmap first = map.grab();
    const double opened = ms(timer);
    const long peak = statusKb("VmHWM");
    // Zoomed in at the middle: a view of about 1,200 pixels of the image read anew.
    for (int i = 0; i < 8; ++i) {
        // Eight wheel notches of 120 each, at a point near the middle of the 1180 x 560 view.
        QWheelEvent wheel(QPointF(550, 270), map.mapToGlobal(QPointF(550, 270)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&map, &wheel);
    }
    // Restarted after the wheel events, so only the render and grab at the new zoom are counted.
    timer.restart();
    map.renderImageNow();
    const QPixmap zoomed = map.grab();
    const double zoomMs = ms(timer);
    std::printf("%s (%d x %d): opened and first painted in %.0f ms, peak memory rise %s "
                "(from %.0f MB); zoomed x6 and read again in %.0f ms\n",
                label, side, side, opened,
                reset && before > 0
                    ? qPrintable(QStringLiteral("%1 MB").arg((peak - before) / 1024.0, 0, 'f', 1))
                    : "not measured",
                before / 1024.0, zoomMs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // With exactly "--open path label side", one GeoTIFF is measured and the process exits. This
    // is the child's path.
    if (argc == 5 && QByteArray(argv[1]) == "--open") {
        orthomosaic(QString::fromLocal8Bit(argv[2]),
                    qPrintable(QStringLiteral("GeoTIFF %1").arg(QString::fromLocal8Bit(argv[3]))),
                    QByteArray(argv[4]).toInt());
        return 0;
    }
    // The side defaults to 10,000; an argument that is not a number gives 0.
    const int side = argc > 1 ? QByteArray(argv[1]).toInt() : 10'000;
    tiles();

    // Registers the drivers that writeOrthomosaic looks up by name.
    GDALAllRegister();
    QTemporaryDir dir;
    const QString withOverviews = dir.filePath(QStringLiteral("ortho.tif"));
    const QString without = dir.filePath(QStringLiteral("ortho-plain.tif"));
    QElapsedTimer timer;
    timer.start();
    if (!writeOrthomosaic(withOverviews, side, true) || !writeOrthomosaic(without, side, false)) {
        std::printf("GeoTIFF: cannot write in %s\n", qPrintable(dir.path()));
        return 0;
    }
    std::printf("(GeoTIFFs made in %.1f s: %.0f MB with overviews, %.0f MB without)\n",
                timer.elapsed() / 1000.0, QFile(withOverviews).size() / 1e6,
                QFile(without).size() / 1e6);
    // Flushed so this line prints before the children's forwarded output.
    std::fflush(stdout);
    // Each opened in a process of its own, whose memory holds nothing of the writing.
    for (const auto &[path, label] :
         {std::pair{withOverviews, "with overviews"}, std::pair{without, "without overviews"}}) {
        // Each child runs in its own process with its output forwarded, and gets up to 600 s. Its
        // exit status is not checked.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--open"), path, QString::fromLatin1(label), QString::number(side)});
        child.waitForFinished(600'000);
    }
    return 0;
}
