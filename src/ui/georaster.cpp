#include "georaster.h"

#include <QDir>
#include <QStringList>

#include "export/gdalapi.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// The block cache GDAL keeps for the background, at most: what keeps a large image's memory
// bounded when it has no overviews.
constexpr GIntBig kCacheBytes = 64LL * 1024 * 1024;

void startGdal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (gdal().GDALGetCacheMax64() > kCacheBytes)
            gdal().GDALSetCacheMax64(kCacheBytes);
    });
}

// WGS 84 with longitude first, as the map reads it.
OGRSpatialReferenceH lonLat()
{
    OGRSpatialReferenceH srs = gdal().OSRNewSpatialReference(nullptr);
    gdal().OSRImportFromEPSG(srs, 4326);
    gdal().OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

} // namespace

std::unique_ptr<GeoRaster> GeoRaster::open(const QString &path, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QString unloaded;
    if (!loadGdal(&unloaded)) {
        *error = QStringLiteral("画像を読み込めません（GDAL が使えません: %1）: %2")
                     .arg(unloaded, shown);
        return nullptr;
    }
    startGdal();
    GDALDatasetH dataset = gdal().GDALOpenEx(
        path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!dataset) {
        *error = QStringLiteral("画像を読み込めません: %1").arg(shown);
        return nullptr;
    }
    std::unique_ptr<GeoRaster> raster(new GeoRaster);
    raster->m_path = path;
    raster->m_dataset = dataset;

    double transform[6];
    OGRSpatialReferenceH srs = gdal().GDALGetSpatialRef(dataset);
    if (gdal().GDALGetGeoTransform(dataset, transform) != CE_None || !srs) {
        *error = QStringLiteral("画像に位置の情報（座標系とジオトランスフォーム）がありません: %1")
                     .arg(shown);
        return nullptr;
    }
    // Colour bands: grey or red, green, blue, then alpha if any. A palette is expanded, and bands
    // beyond those (a multispectral camera's near infrared) are left out, through a virtual
    // dataset over the file, so the warp always meets the bands it expects.
    const int bands = gdal().GDALGetRasterCount(dataset);
    GDALRasterBandH first = bands > 0 ? gdal().GDALGetRasterBand(dataset, 1) : nullptr;
    int colour = 0;
    int alpha = 0;
    for (int i = 1; i <= bands; ++i) {
        if (gdal().GDALGetRasterColorInterpretation(gdal().GDALGetRasterBand(dataset, i)) ==
            GCI_AlphaBand)
            alpha = alpha ? alpha : i;
        else
            ++colour;
    }
    QStringList keep;
    if (first && gdal().GDALGetRasterColorTable(first)) {
        keep = {QStringLiteral("-b"), QStringLiteral("1"), QStringLiteral("-expand"),
                QStringLiteral("rgba")};
        raster->m_colourBands = 3;
    } else if (colour >= 3) {
        raster->m_colourBands = 3;
        if (colour > 3 || (alpha && alpha != 4))
            for (const int band : {1, 2, 3, alpha})
                if (band)
                    keep << QStringLiteral("-b") << QString::number(band);
    } else if (colour >= 1) {
        raster->m_colourBands = 1;
        if (colour > 1 || (alpha && alpha != 2))
            for (const int band : {1, alpha})
                if (band)
                    keep << QStringLiteral("-b") << QString::number(band);
    } else {
        *error = QStringLiteral("画像の色の帯が読めません: %1").arg(shown);
        return nullptr;
    }
    // Samples wider than a byte (16-bit or floating-point orthomosaics) are stretched over
    // their range, one range for all colour bands so that their balance stays; cut to a byte
    // as they are, all but the darkest would be white.
    if (first && gdal().GDALGetRasterDataType(first) != GDT_Byte &&
        !gdal().GDALGetRasterColorTable(first)) {
        double low = 0;
        double high = 0;
        bool any = false;
        for (int i = 1; i <= bands; ++i) {
            GDALRasterBandH band = gdal().GDALGetRasterBand(dataset, i);
            if (i == alpha)
                continue;
            double range[2] = {0, 0};
            // Approximate: from an overview or a sample, so a large image opens at once.
            if (gdal().GDALComputeRasterMinMax(band, TRUE, range) != CE_None)
                continue;
            low = any ? std::min(low, range[0]) : range[0];
            high = any ? std::max(high, range[1]) : range[1];
            any = true;
        }
        if (any && high > low) {
            if (keep.isEmpty())
                for (int i = 1; i <= bands; ++i)
                    keep << QStringLiteral("-b") << QString::number(i);
            // The colour bands come first in what is kept; an alpha band after them is not
            // stretched.
            keep << QStringLiteral("-ot") << QStringLiteral("Byte");
            for (int i = 1; i <= raster->m_colourBands; ++i)
                keep << QStringLiteral("-scale_%1").arg(i) << QString::number(low, 'g', 17)
                     << QString::number(high, 'g', 17) << QStringLiteral("0")
                     << QStringLiteral("255");
        }
    }
    if (!keep.isEmpty()) {
        keep.prepend(QStringLiteral("VRT"));
        keep.prepend(QStringLiteral("-of"));
        std::vector<QByteArray> bytes;
        for (const QString &argument : keep)
            bytes.push_back(argument.toUtf8());
        std::vector<char *> pointers;
        for (QByteArray &argument : bytes)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        GDALTranslateOptions *options = gdal().GDALTranslateOptionsNew(pointers.data(), nullptr);
        GDALDatasetH bandsKept = gdal().GDALTranslate("", dataset, options, nullptr);
        gdal().GDALTranslateOptionsFree(options);
        if (!bandsKept) {
            *error = QStringLiteral("画像の色の帯が読めません: %1").arg(shown);
            return nullptr;
        }
        // The virtual dataset reads through the file's own handle, kept open beneath it.
        raster->m_file = dataset;
        raster->m_dataset = bandsKept;
    }

    // The bounds from points along the edges, since a projected edge need not stay straight.
    OGRSpatialReferenceH target = lonLat();
    OGRCoordinateTransformationH toLonLat = gdal().OCTNewCoordinateTransformation(srs, target);
    gdal().OSRDestroySpatialReference(target);
    if (!toLonLat) {
        *error = QStringLiteral("画像の座標系を経度・緯度に変換できません: %1").arg(shown);
        return nullptr;
    }
    const int width = gdal().GDALGetRasterXSize(dataset);
    const int height = gdal().GDALGetRasterYSize(dataset);
    constexpr int kSteps = 16;
    std::vector<double> xs;
    std::vector<double> ys;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = double(i) / kSteps;
        for (const auto &[px, py] :
             {std::pair{t * width, 0.0}, std::pair{t * width, 1.0 * height},
              std::pair{0.0, t * height}, std::pair{1.0 * width, t * height}}) {
            xs.push_back(transform[0] + px * transform[1] + py * transform[2]);
            ys.push_back(transform[3] + px * transform[4] + py * transform[5]);
        }
    }
    std::vector<int> ok(xs.size());
    gdal().OCTTransformEx(toLonLat, int(xs.size()), xs.data(), ys.data(), nullptr, ok.data());
    gdal().OCTDestroyCoordinateTransformation(toLonLat);
    LonLatBox box{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (size_t i = 0; i < xs.size(); ++i) {
        if (!ok[i])
            continue;
        box.west = std::min(box.west, xs[i]);
        box.east = std::max(box.east, xs[i]);
        box.south = std::min(box.south, ys[i]);
        box.north = std::max(box.north, ys[i]);
    }
    if (box.isEmpty()) {
        *error = QStringLiteral("画像の座標系を経度・緯度に変換できません: %1").arg(shown);
        return nullptr;
    }
    raster->m_bounds = box;
    return raster;
}

GeoRaster::~GeoRaster()
{
    if (m_dataset)
        gdal().GDALClose(static_cast<GDALDatasetH>(m_dataset));
    if (m_file)
        gdal().GDALClose(static_cast<GDALDatasetH>(m_file));
}

QImage GeoRaster::render(const LonLatBox &box, QSize size) const
{
    if (box.isEmpty() || size.isEmpty())
        return {};
    // Nothing to read when the view and the image do not meet.
    if (box.east <= m_bounds.west || box.west >= m_bounds.east || box.north <= m_bounds.south ||
        box.south >= m_bounds.north)
        return {};
    GDALDriverH mem = gdal().GDALGetDriverByName("MEM");
    const int bands = m_colourBands + 1;
    GDALDatasetH view =
        gdal().GDALCreate(mem, "", size.width(), size.height(), bands, GDT_Byte, nullptr);
    if (!view)
        return {};
    double transform[6] = {box.west, (box.east - box.west) / size.width(),    0, box.north,
                           0,        -(box.north - box.south) / size.height()};
    gdal().GDALSetGeoTransform(view, transform);
    OGRSpatialReferenceH srs = lonLat();
    gdal().GDALSetSpatialRef(view, srs);
    gdal().OSRDestroySpatialReference(srs);
    gdal().GDALSetRasterColorInterpretation(gdal().GDALGetRasterBand(view, bands), GCI_AlphaBand);

    // gdalwarp picks the overview that fits the view's scale by itself (-ovr AUTO); its working
    // memory is held small, as a view is small.
    const char *arguments[] = {"-r",  "bilinear", "-dstalpha", "-ovr", "AUTO",
                               "-wm", "32",       "-q",        nullptr};
    GDALWarpAppOptions *options =
        gdal().GDALWarpAppOptionsNew(const_cast<char **>(arguments), nullptr);
    GDALDatasetH source = static_cast<GDALDatasetH>(m_dataset);
    int usageError = 0;
    gdal().CPLPushErrorHandler(gdal().CPLQuietErrorHandler);
    GDALDatasetH warped = gdal().GDALWarp(nullptr, view, 1, &source, options, &usageError);
    gdal().CPLPopErrorHandler();
    gdal().GDALWarpAppOptionsFree(options);

    QImage image;
    if (warped) {
        image = QImage(size, QImage::Format_RGBA8888);
        int grey[] = {1, 1, 1, 2};
        int rgba[] = {1, 2, 3, 4};
        if (gdal().GDALDatasetRasterIO(view, GF_Read, 0, 0, size.width(), size.height(),
                                       image.bits(), size.width(), size.height(), GDT_Byte, 4,
                                       m_colourBands == 1 ? grey : rgba, 4, image.bytesPerLine(),
                                       1) != CE_None)
            image = QImage();
    }
    gdal().GDALClose(view);
    return image;
}
