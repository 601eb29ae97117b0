#include "testenv.h"
#include "tileserver.h"
#include "ui/maptiles.h"
#include "ui/viewermap.h"
#include "ui/viewerwindow.h"
#include "ui/windows.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <numbers>

// The map's backgrounds: XYZ tiles from a server the test runs on 127.0.0.1 (asked for at the
// view's zoom, drawn, and drawn again from the disk cache once the server is gone), a GeoTIFF in
// UTM drawn under the points where it belongs, the choice kept in viewer.ini, and the map saved
// as PNG with its background.
class TstViewerMap : public QObject
{
    Q_OBJECT

  private:
    // Two points 300 m apart east-west in Tokyo.
    static constexpr double kLat = 35.681;
    static constexpr double kLon = 139.767;
    static constexpr double kEastLon = kLon + 300 / (111195.08 * 0.8125);

    static std::vector<ViewerMap::Point> points()
    {
        return {{0, kLat, kLon, std::nullopt}, {1, kLat, kEastLon, std::nullopt}};
    }

    // Tiles in a checkerboard, so a tile drawn one place off shows the wrong colour.
    static QColor tileColour(int, int x, int y)
    {
        return (x + y) % 2 ? QColor(200, 40, 40) : QColor(40, 40, 200);
    }

    static QPoint tileOf(double latitude, double longitude, int z)
    {
        const double n = std::ldexp(1.0, z);
        const double phi = latitude * std::numbers::pi / 180;
        return QPoint(int(std::floor((longitude + 180) / 360 * n)),
                      int(std::floor((1 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2 * n)));
    }

    // A pixel near a point, off its mark, towards the middle of the point's tile.
    static QPoint besidePoint(const ViewerMap &map, double latitude, double longitude, int z)
    {
        const double n = std::ldexp(1.0, z);
        const double phi = latitude * std::numbers::pi / 180;
        const double fx = (longitude + 180) / 360 * n;
        const double fy = (1 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2 * n;
        const QPoint at = *map.positionOf(0);
        return at +
               QPoint(fx - std::floor(fx) < 0.5 ? 12 : -12, fy - std::floor(fy) < 0.5 ? 12 : -12);
    }

    static void waitForTiles(ViewerMap &map)
    {
        map.grab(); // asks for the tiles in view
        QTRY_VERIFY(map.tiles() && map.tiles()->pending() == 0);
    }

    // What a GeoTIFF holds: red, green and blue; those and a near-infrared band after them; or
    // one band of palette indices; red, green and blue of 16 bits, as multispectral cameras
    // write them.
    enum class Bands { Rgb, RgbNir, Palette, Rgb16 };

    // A GeoTIFF in UTM zone 54 (EPSG:32654), 1 m pixels, 200 m square centred on (lat, lon):
    // blue, with a red square of 60 m in the middle.
    static void writeGeoTiff(const QString &path, double latitude, double longitude,
                             Bands kind = Bands::Rgb)
    {
        GDALAllRegister();
        OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(wgs84, 4326);
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(utm, 32654);
        OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
        OGRCoordinateTransformationH toUtm = OCTNewCoordinateTransformation(wgs84, utm);
        double x = longitude;
        double y = latitude;
        QVERIFY(OCTTransform(toUtm, 1, &x, &y, nullptr));
        OCTDestroyCoordinateTransformation(toUtm);

        const int bands = kind == Bands::Palette ? 1 : kind == Bands::RgbNir ? 4 : 3;
        const GDALDataType type = kind == Bands::Rgb16 ? GDT_UInt16 : GDT_Byte;
        GDALDatasetH tiff = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 200,
                                       200, bands, type, nullptr);
        QVERIFY(tiff);
        double transform[6] = {x - 100, 1, 0, y + 100, 0, -1};
        GDALSetGeoTransform(tiff, transform);
        GDALSetSpatialRef(tiff, utm);
        std::vector<GByte> pixels(200 * 200 * bands);
        for (int row = 0; row < 200; ++row)
            for (int column = 0; column < 200; ++column) {
                const bool red = std::abs(row - 100) < 30 && std::abs(column - 100) < 30;
                GByte *pixel = &pixels[(row * 200 + column) * bands];
                if (kind == Bands::Palette) {
                    pixel[0] = red ? 1 : 0;
                    continue;
                }
                pixel[0] = red ? 220 : 20;
                pixel[1] = 20;
                pixel[2] = red ? 20 : 220;
                if (kind == Bands::RgbNir)
                    pixel[3] = 255; // bright in the near infrared, not opaque
            }
        if (kind == Bands::Palette) {
            GDALColorTableH palette = GDALCreateColorTable(GPI_RGB);
            const GDALColorEntry blue{20, 20, 220, 255};
            const GDALColorEntry red{220, 20, 20, 255};
            GDALSetColorEntry(palette, 0, &blue);
            GDALSetColorEntry(palette, 1, &red);
            GDALSetRasterColorTable(GDALGetRasterBand(tiff, 1), palette);
            GDALDestroyColorTable(palette);
        }
        if (kind == Bands::Rgb16) {
            std::vector<GUInt16> wide(pixels.begin(), pixels.end());
            for (GUInt16 &sample : wide)
                sample = static_cast<GUInt16>(sample * 257);
            QCOMPARE(GDALDatasetRasterIO(tiff, GF_Write, 0, 0, 200, 200, wide.data(), 200, 200,
                                         GDT_UInt16, bands, nullptr, bands * 2, 200 * bands * 2, 2),
                     CE_None);
        } else {
            QCOMPARE(GDALDatasetRasterIO(tiff, GF_Write, 0, 0, 200, 200, pixels.data(), 200, 200,
                                         GDT_Byte, bands, nullptr, bands, 200 * bands, 1),
                     CE_None);
        }
        GDALClose(tiff);
        OSRDestroySpatialReference(utm);
        OSRDestroySpatialReference(wgs84);
    }

    static bool reddish(const QColor &c) { return c.red() > 150 && c.blue() < 80; }
    static bool bluish(const QColor &c) { return c.blue() > 150 && c.red() < 80; }

  private slots:
    void initTestCase()
    {
        // A window's tiles go to a cache of the test's own, never the user's.
        QStandardPaths::setTestModeEnabled(true);
    }

    void tilesAreFetchedDrawnAndKeptForOffline()
    {
        TileServer server(tileColour);
        QVERIFY(server.listen());
        QTemporaryDir cache;
        const QString urlTemplate = server.urlTemplate();
        int z = 0;
        QPoint beside;
        {
            ViewerMap map;
            map.setCacheFolder(cache.path());
            map.resize(600, 400);
            map.setPoints(points(), {});
            map.setTiles(urlTemplate);
            waitForTiles(map);
            z = map.tileZoom();

            // The tile under each point, at the view's zoom, once each, and no more than the
            // view needs.
            const QPoint west = tileOf(kLat, kLon, z);
            const QPoint east = tileOf(kLat, kEastLon, z);
            QVERIFY2(server.paths.contains(
                         QStringLiteral("%1/%2/%3").arg(z).arg(west.x()).arg(west.y())),
                     qPrintable(server.paths.join(u' ')));
            QVERIFY(server.paths.contains(
                QStringLiteral("%1/%2/%3").arg(z).arg(east.x()).arg(east.y())));
            QCOMPARE(QSet<QString>(server.paths.begin(), server.paths.end()).size(),
                     server.paths.size());
            for (const QString &path : server.paths)
                QVERIFY(path.startsWith(QString::number(z) + u'/'));
            QVERIFY(server.paths.size() <= 12);
            for (const QString &agent : server.userAgents)
                QVERIFY2(agent.startsWith(u"Tevra3/"), qPrintable(agent));

            // Tile pixels about the size of the view's: the 300 m between the points against
            // a tile's width on the ground at this latitude.
            const double pixelsPerMetre = (*map.positionOf(1) - *map.positionOf(0)).x() / 300.0;
            const double tileMetres =
                40075016.686 * std::cos(kLat * std::numbers::pi / 180) / std::ldexp(1.0, z);
            const double tilePixels = tileMetres * pixelsPerMetre;
            QVERIFY2(tilePixels > 256 / std::sqrt(2.0) && tilePixels < 256 * std::sqrt(2.0),
                     qPrintable(QString::number(tilePixels)));

            beside = besidePoint(map, kLat, kLon, z);
            QCOMPARE(map.grab().toImage().pixelColor(beside), tileColour(z, west.x(), west.y()));
            QCOMPARE(map.backgroundNote(), QString());
        }

        // Without the server, a new map has the same tiles from the disk.
        server.close();
        const int asked = server.paths.size();
        ViewerMap map;
        map.setCacheFolder(cache.path());
        map.resize(600, 400);
        map.setPoints(points(), {});
        map.setTiles(urlTemplate);
        waitForTiles(map);
        const QPoint west = tileOf(kLat, kLon, z);
        QCOMPARE(map.grab().toImage().pixelColor(beside), tileColour(z, west.x(), west.y()));
        QCOMPARE(server.paths.size(), asked);
        QCOMPARE(map.backgroundNote(), QString());
    }

    // No server and nothing cached: the points as ever, and a word on why there is no map.
    void withoutNetworkOrCacheTheMapSaysSo()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QTemporaryDir cache;
        ViewerMap map;
        map.setCacheFolder(cache.path());
        map.resize(600, 400);
        map.setPoints(points(), {});
        map.setTiles(QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port));
        waitForTiles(map);
        const QImage shown = map.grab().toImage();
        QCOMPARE(map.backgroundNote(), QStringLiteral("背景地図なし（オフライン）"));
        QCOMPARE(shown.pixelColor(*map.positionOf(0)), QColor(160, 160, 160));
        QCOMPARE(shown.pixelColor(besidePoint(map, kLat, kLon, map.tileZoom())), QColor(Qt::white));
    }

    void templatesAndAttribution_data()
    {
        QTest::addColumn<QString>("urlTemplate");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("attribution");
        QTest::newRow("標準地図") << MapTiles::gsiStandard() << true << "地理院タイル";
        QTest::newRow("写真") << MapTiles::gsiPhoto() << true << "地理院タイル";
        QTest::newRow("own server")
            << "https://tiles.example.org/a/{z}/{x}/{y}.png" << true << "tiles.example.org";
        QTest::newRow("no {y}") << "https://tiles.example.org/{z}/{x}.png" << false
                                << "tiles.example.org";
        QTest::newRow("not http") << "file:///tiles/{z}/{x}/{y}.png" << false << "";
        QTest::newRow("no scheme") << "tiles.example.org/{z}/{x}/{y}.png" << false << "";
        // Every tile would be the same image, or no tile would come.
        QTest::newRow("in the fragment")
            << "https://tiles.example.org/t.png#{z}/{x}/{y}" << false << "tiles.example.org";
        QTest::newRow("in the user name")
            << "https://{z}@tiles.example.org/{x}/{y}.png" << false << "tiles.example.org";
        QTest::newRow("port no number")
            << "https://tiles.example.org:8o/{z}/{x}/{y}.png" << false << "tiles.example.org";
        QTest::newRow("in the query")
            << "https://tiles.example.org/t?z={z}&x={x}&y={y}" << true << "tiles.example.org";
    }

    void templatesAndAttribution()
    {
        QFETCH(QString, urlTemplate);
        QFETCH(bool, usable);
        QFETCH(QString, attribution);
        QCOMPARE(MapTiles::isTemplate(urlTemplate), usable);
        QCOMPARE(MapTiles::attributionOf(urlTemplate), attribution);
    }

    void geoTiffIsDrawnWhereItBelongs_data()
    {
        QTest::addColumn<Bands>("bands");
        QTest::newRow("RGB") << Bands::Rgb;
        QTest::newRow("RGB and near infrared") << Bands::RgbNir;
        QTest::newRow("palette") << Bands::Palette;
        QTest::newRow("16 bits") << Bands::Rgb16;
    }

    // A UTM GeoTIFF lands under the points: the red middle under the one at its centre, the blue
    // edge under the one 80 m east; the view's pan moves it along.
    void geoTiffIsDrawnWhereItBelongs()
    {
        QFETCH(Bands, bands);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("field.tif"));
        writeGeoTiff(path, kLat, kLon, bands);
        ViewerMap map;
        map.resize(600, 400);
        const double eastLon = kLon + 80 / (111195.08 * std::cos(kLat * std::numbers::pi / 180));
        map.setPoints({{0, kLat, kLon, std::nullopt}, {1, kLat, eastLon, std::nullopt}}, {});
        QString error;
        QVERIFY2(map.setImage(path, &error), qPrintable(error));
        QImage shown = map.grab().toImage();
        const QPoint centre = *map.positionOf(0);
        const QPoint east = *map.positionOf(1);
        const double pixelsPerMetre = (east - centre).x() / 80.0;
        auto at = [&](QPoint point, double eastMetres, double northMetres) {
            return shown.pixelColor(point + QPoint(int(eastMetres * pixelsPerMetre),
                                                   int(-northMetres * pixelsPerMetre)));
        };
        QVERIFY(reddish(at(centre, 5, 5)));
        QVERIFY(reddish(at(centre, -25, -25)));
        QVERIFY(bluish(at(centre, -35, 0)));
        QVERIFY(bluish(at(centre, 0, 35)));
        QVERIFY(bluish(at(east, 3, 3)));
        QCOMPARE(at(east, 25, 0), QColor(Qt::white)); // beyond the image's edge at 100 m

        // Panned by a right drag, read again: the image goes with the points.
        QTest::mousePress(&map, Qt::RightButton, {}, centre);
        QMouseEvent move(QEvent::MouseMove, centre + QPoint(40, 30), map.mapToGlobal(centre),
                         Qt::NoButton, Qt::RightButton, {});
        QApplication::sendEvent(&map, &move);
        QTest::mouseRelease(&map, Qt::RightButton, {}, centre + QPoint(40, 30));
        map.renderImageNow();
        shown = map.grab().toImage();
        QCOMPARE(*map.positionOf(0), centre + QPoint(40, 30));
        QVERIFY(reddish(at(centre + QPoint(40, 30), 25, 25)));
        QVERIFY(bluish(at(centre + QPoint(40, 30), 35, 0)));
    }

    // The choice survives a restart through viewer.ini's [map], and leaves its other groups be;
    // a template without {z}/{x}/{y} or a file that is no GeoTIFF is refused with a message.
    void backgroundChoiceIsKeptInViewerIni()
    {
        TestEnv t;
        Windows windows(t.env, t.state);
        const QString ini = t.path(QStringLiteral("viewer.ini"));
        t.writeFile(QStringLiteral("viewer.ini"), "[formulas]\nNDVI2=(IR-R)/(IR+R)\n");
        const QString tif = t.path(QStringLiteral("field.tif"));
        writeGeoTiff(tif, kLat, kLon);
        t.writeFile(QStringLiteral("plain.tif"), "not an image");
        auto reopen = [&] {
            if (viewerOf(windows)) {
                viewerOf(windows)->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            windows.openViewer(QString());
            return viewerOf(windows);
        };
        auto stored = [&](const QString &key) {
            return QSettings(ini, QSettings::IniFormat).value(QStringLiteral("map/") + key);
        };
        t.prompts.allowAnyMessage(); // the data file is missing; not what this test is about

        ViewerWindow *viewer = reopen();
        auto *choice = viewer->findChild<QComboBox *>(QStringLiteral("mapBackground"));
        QCOMPARE(choice->currentText(), QStringLiteral("なし")); // TEVRA3_MAP_TILES empty
        const QString own = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
        QVERIFY(viewer->useMapTiles(own));
        QCOMPARE(stored(QStringLiteral("tiles")).toString(), own);
        QCOMPARE(stored(QStringLiteral("image")).toString(), QString());

        viewer = reopen();
        choice = viewer->findChild<QComboBox *>(QStringLiteral("mapBackground"));
        QCOMPARE(viewer->map()->tilesShown(), own);
        QCOMPARE(choice->currentText(), own);

        const int messages = t.prompts.shown.size();
        QVERIFY(!viewer->useMapTiles(QStringLiteral("https://example.org/tiles.png")));
        QVERIFY(!viewer->useMapImage(t.path(QStringLiteral("plain.tif"))));
        QCOMPARE(t.prompts.shown.size(), messages + 2);
        QVERIFY(t.prompts.shown.at(messages).text.contains(u"{z}、{x}、{y}"));
        QVERIFY(t.prompts.shown.at(messages + 1).text.startsWith(u"画像を読み込めません"));
        QCOMPARE(stored(QStringLiteral("tiles")).toString(), own);
        QCOMPARE(choice->currentText(), own);

        QVERIFY(viewer->useMapImage(tif));
        viewer = reopen();
        QCOMPARE(viewer->map()->imageShown(), tif);
        QCOMPARE(viewer->findChild<QComboBox *>(QStringLiteral("mapBackground"))->currentText(),
                 QStringLiteral("field.tif"));

        viewer->clearMapBackground();
        QCOMPARE(stored(QStringLiteral("tiles")).toString(), QString());
        QCOMPARE(stored(QStringLiteral("image")).toString(), QString());
        {
            // Even where fresh installs get tiles, an emptied choice stays empty.
            qputenv("TEVRA3_MAP_TILES", own.toUtf8());
            viewer = reopen();
            qputenv("TEVRA3_MAP_TILES", "");
        }
        QCOMPARE(viewer->map()->tilesShown(), QString());
        QCOMPARE(viewer->map()->imageShown(), QString());
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("formulas/NDVI2")),
                 QVariant(QStringLiteral("(IR-R)/(IR+R)")));
    }

    // With no viewer.ini, a fresh install shows the 地理院タイル 標準地図 (not painted here, so
    // nothing is fetched).
    void freshInstallDefaultsToStandardMap()
    {
        TestEnv t;
        Windows windows(t.env, t.state);
        t.prompts.allowAnyMessage();
        const QByteArray saved = qgetenv("TEVRA3_MAP_TILES");
        qunsetenv("TEVRA3_MAP_TILES");
        windows.openViewer(QString());
        qputenv("TEVRA3_MAP_TILES", saved);
        ViewerWindow *viewer = viewerOf(windows);
        QCOMPARE(viewer->map()->tilesShown(), MapTiles::gsiStandard());
        QCOMPARE(viewer->findChild<QComboBox *>(QStringLiteral("mapBackground"))->currentText(),
                 QStringLiteral("地理院タイル 標準地図"));
        viewer->close();
    }

    // The saved PNG is the map tab with its background: here the GeoTIFF alone, fitted.
    // The mouse as in web maps: a drag pans and picks nothing, a click picks the nearest point,
    // Shift and a drag picks the points in the rectangle.
    void dragPansClickAndShiftDragPick()
    {
        ViewerMap map;
        map.resize(600, 400);
        const double east = 1 / (111195.08 * std::cos(kLat * std::numbers::pi / 180));
        map.setPoints({{0, kLat, kLon, std::nullopt},
                       {1, kLat, kLon + 50 * east, std::nullopt},
                       {2, kLat + 50 / 111195.08, kLon + 100 * east, std::nullopt}},
                      {});
        map.grab();
        QSignalSpy picked(&map, &ViewerMap::recordsPicked);
        auto drag = [&map](QPoint from, QPoint to, Qt::KeyboardModifiers modifiers) {
            QTest::mousePress(&map, Qt::LeftButton, modifiers, from);
            for (int step = 1; step <= 4; ++step) {
                const QPoint at = from + (to - from) * step / 4;
                QMouseEvent move(QEvent::MouseMove, at, map.mapToGlobal(at), Qt::NoButton,
                                 Qt::LeftButton, modifiers);
                QApplication::sendEvent(&map, &move);
            }
            QTest::mouseRelease(&map, Qt::LeftButton, modifiers, to);
        };

        const QPoint first = *map.positionOf(0);
        const QPoint second = *map.positionOf(1);
        drag(first + QPoint(5, 5), first + QPoint(65, 45), {});
        QCOMPARE(*map.positionOf(0), first + QPoint(60, 40));
        QCOMPARE(picked.count(), 0);

        QTest::mouseClick(&map, Qt::LeftButton, {}, *map.positionOf(1));
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.takeFirst().at(0).value<QList<int>>(), QList<int>{1});

        // A rectangle around the first two, which lie on one line, and not the third above.
        const QPoint a = *map.positionOf(0);
        const QPoint b = *map.positionOf(1);
        QVERIFY(b.x() - a.x() == second.x() - first.x());
        drag(a - QPoint(10, 10), b + QPoint(10, 10), Qt::ShiftModifier);
        QCOMPARE(picked.count(), 1);
        QList<int> records = picked.takeFirst().at(0).value<QList<int>>();
        std::sort(records.begin(), records.end());
        QCOMPARE(records, (QList<int>{0, 1}));
        QCOMPARE(*map.positionOf(0), a);
    }

    void mapIsSavedWithItsBackground()
    {
        TestEnv t;
        Windows windows(t.env, t.state);
        t.prompts.allowAnyMessage();
        const QString tif = t.path(QStringLiteral("field.tif"));
        writeGeoTiff(tif, kLat, kLon);
        windows.openViewer(QString());
        ViewerWindow *viewer = viewerOf(windows);
        QVERIFY(viewer->useMapImage(tif));
        const QString out = t.path(QStringLiteral("map.png"));
        t.files.answers.push_back(out);
        viewer->saveMap();
        QVERIFY(t.files.calls.last().save);
        QImage saved(out);
        QVERIFY(!saved.isNull());
        QCOMPARE(saved.size(), viewer->map()->size());
        // The plot area's middle, where the image's red square is; its corner blue.
        const QRect area = QRect(QPoint(), saved.size()).adjusted(12, 12, -80, -44);
        QVERIFY(reddish(saved.pixelColor(area.center())));
        const double half = std::min(area.width(), area.height()) / 2.0 * 0.95;
        QVERIFY(bluish(saved.pixelColor(area.center() + QPoint(int(half * 0.8), int(half * 0.8)))));
        viewer->close();
    }
};

QTEST_MAIN(TstViewerMap)
#include "tst_viewer_map.moc"
