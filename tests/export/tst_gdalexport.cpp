/*
 * Checks the GeoPackage and Shapefile exports by reading their files back through GDAL/OGR.
 * readBack parses download() into a RecordFile, runs exportGis, then opens the result to check the
 * layer, coordinate system, field names, values and null fields, the formula table or text file,
 * and the exact set of files in the folder. shapefileFieldNames checks the 10-byte dBASE naming
 * rule row by row, failureKeepsEarlierFiles checks that a missing folder or a full disk leaves
 * earlier files untouched, and commandLine checks exportGisCommand's output lines and exit status.
 * initTestCase registers the GDAL drivers before any test opens a file.
 */
#include "export/gdalexport.h"
#include "export/gisexport.h"
#include "export/recordfile.h"
#include "files/fileerror.h"
#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>
#include <optional>
#include <set>

// Lets GisFormat be a QTest data column, so addColumn<GisFormat> and QFETCH can carry it.
Q_DECLARE_METATYPE(GisFormat)

// The GeoPackage and Shapefile exports, read back through OGR as a GIS program reads them.
class TstGdalExport : public QObject
{
    Q_OBJECT

  private:
    // Deleter for Dataset: the handle is passed to GDALClose when it leaves scope, so a QVERIFY
    // that returns early still closes the file.
    struct Closer
    {
        void operator()(void *dataset) const { GDALClose(dataset); }
    };
    using Dataset = std::unique_ptr<void, Closer>;
    // Features returned by OGR_L_GetNextFeature belong to the caller and must be freed with
    // OGR_F_Destroy; Feature does that on scope exit.
    struct FeatureDestroyer
    {
        void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
    };
    using Feature = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroyer>;

    // Opens read-only as a vector dataset; a failed open gives a null Dataset, which
    // QVERIFY(dataset) then reports.
    static Dataset open(const QString &path)
    {
        return Dataset(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                  nullptr, nullptr, nullptr));
    }

    // A file that cannot be opened reads as an empty array, so it never equals the expected
    // contents.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Three records: one whose ID is Japanese (ＡＢ in code page 932), one whose red output is
    // 0 (so RVI is empty) and one without a position.
    static QByteArray download()
    {
        // The second record is S and W, so readBack expects a negative x and y for it; the third
        // has empty latitude and longitude and is the one record that exportGis skips.
        return "SN\t1\r\nDATA  3\r\nNo.\tID\r\n"
               "1\t\x82\x60\x82\x61\t2026/04/01\t09:00:00\t1\t1\t1\t1\t1\t1\t0.5\t1\t3\t35.6812\tN"
               "\t139.7671\tE\t40\t52.5\t45.0\t?\tc\t10\t00\r\n"
               "2\t00002\t2026/04/01\t09:00:30\t1\t1\t1\t1\t1\t1\t1\t0\t0\t33.8688\tS\t151.2093"
               "\tW\t\t52.5\t45.0\t36.0\tc\t10\t00\r\n"
               "3\t00003\t2026/04/01\t09:01:00\t1\t1\t1\t1\t1\t1\t1\t1\t1\t\tN\t\tE\r\n";
    }

    // Looks up a field's index by name; OGR gives -1 for a name the layer does not have.
    static int field(OGRFeatureH feature, const char *name)
    {
        return OGR_F_GetFieldIndex(feature, name);
    }

  private slots:
    // The drivers must be registered before GDALOpenEx can recognise either format.
    void initTestCase() { GDALAllRegister(); }

    void readBack_data()
    {
        QTest::addColumn<GisFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("GeoPackage") << GisFormat::GeoPackage << "x.gpkg";
        QTest::newRow("Shapefile") << GisFormat::Shapefile << "x.shp";
    }

    void readBack()
    {
        QFETCH(GisFormat, format);
        QFETCH(QString, name);
        // The Shapefile's layer is named after the file ("x") and its field names are cut to 10
        // bytes; the GeoPackage layer is "records".
        const bool shp = format == GisFormat::Shapefile;
        RecordFile file;
        file.parse(download());
        QTemporaryDir dir;
        const QString out = dir.filePath(name);
        const GisExportResult result = exportGis(file, format, out);
        QVERIFY2(result.ok, qPrintable(result.detail));
        // Two records carry a position; the third has none and is counted as skipped, not written.
        QCOMPARE(result.written, 2);
        QCOMPARE(result.skipped, 1);

        const Dataset dataset = open(out);
        QVERIFY(dataset);
        OGRLayerH layer = GDALDatasetGetLayerByName(dataset.get(), shp ? "x" : "records");
        QVERIFY(layer);
        // TRUE makes OGR count the features even when the count is costly to compute.
        QCOMPARE(OGR_L_GetFeatureCount(layer, TRUE), 2);
        QCOMPARE(wkbFlatten(OGR_L_GetGeomType(layer)), wkbPoint);

        OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
        QCOMPARE(OSRImportFromEPSG(wgs84, 4326), OGRERR_NONE);
        // As a GIS program reads it: longitude is x.
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        // The layer owns this reference, so only wgs84 is released; it is released before QVERIFY
        // so that a failure does not leak it.
        OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
        QVERIFY(srs);
        const bool same = OSRIsSame(srs, wgs84);
        OSRRelease(wgs84);
        QVERIFY(same);

        // Every name fits a dBASE field and none repeats.
        OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
        std::set<QByteArray> names;
        for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
            const QByteArray fieldName = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i));
            if (shp)
                QVERIFY2(fieldName.size() <= 10, fieldName.constData());
            // Lowercased before insertion, so two names that differ only in case count as a
            // repeat, as the "case" row of shapefileFieldNames expects.
            QVERIFY2(names.insert(fieldName.toLower()).second, fieldName.constData());
        }
        QCOMPARE(OGR_FD_GetFieldCount(definition), 24 + 6 + 2);
        // 太陽高度角 is 15 UTF-8 bytes at 3 per character; whole characters within 10 bytes leave 太陽高
        // at 9 bytes.
        const char *sun = shp ? "太陽高" : "太陽高度角";

        OGR_L_ResetReading(layer);
        const Feature first(OGR_L_GetNextFeature(layer));
        const Feature second(OGR_L_GetNextFeature(layer));
        QVERIFY(first && second);
        OGRGeometryH point = OGR_F_GetGeometryRef(first.get());
        // QCOMPARE on doubles is a fuzzy compare, so the parsed text values match without an exact
        // binary equality.
        QCOMPARE(OGR_G_GetX(point, 0), 139.7671);
        QCOMPARE(OGR_G_GetY(point, 0), 35.6812);
        point = OGR_F_GetGeometryRef(second.get());
        QCOMPARE(OGR_G_GetX(point, 0), -151.2093);
        QCOMPARE(OGR_G_GetY(point, 0), -33.8688);

        QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(first.get(), field(first.get(), "ID"))),
                 QStringLiteral("ＡＢ"));
        QCOMPARE(OGR_F_GetFieldAsDouble(first.get(), field(first.get(), sun)), 52.5);
        QCOMPARE(OGR_F_GetFieldAsDouble(first.get(), field(first.get(), "NDVI")), 0.5);
        QCOMPARE(OGR_F_GetFieldAsDouble(first.get(), field(first.get(), "RVI")), 3.0);
        // 葉色値L "?" is null, and its text is in raw_fields; the second record's empty height
        // and its indices over a zero denominator are null, not 0.
        QVERIFY(!OGR_F_IsFieldSetAndNotNull(first.get(), field(first.get(), "葉色値L")));
        QCOMPARE(QString::fromUtf8(
                     OGR_F_GetFieldAsString(first.get(), field(first.get(), "raw_fields"))),
                 QStringLiteral("葉色値L=?"));
        QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(first.get(), field(first.get(), "time"))),
                 QStringLiteral("2026-04-01T09:00:00"));
        for (const char *empty : {"高さ", "NDVI", "RVI", "WDRVI", "raw_fields"})
            QVERIFY2(!OGR_F_IsFieldSetAndNotNull(second.get(), field(second.get(), empty)), empty);
        // Unlike the null indices, these are computed values; SAVI is checked as set as well, so a
        // real 0 is not confused with null.
        QCOMPARE(OGR_F_GetFieldAsDouble(second.get(), field(second.get(), "GNDVI")), -1.0);
        QCOMPARE(OGR_F_GetFieldAsDouble(second.get(), field(second.get(), "SAVI")), 0.0);
        QVERIFY(OGR_F_IsFieldSetAndNotNull(second.get(), field(second.get(), "SAVI")));

        // The formulas are named: a table of the GeoPackage, a text file beside the Shapefile.
        if (shp) {
            // The .cpg file tells readers which encoding the .dbf text uses.
            QCOMPARE(read(dir.filePath(QStringLiteral("x.cpg"))).trimmed(), QByteArray("UTF-8"));
            const QString formulas = QString::fromUtf8(read(dir.filePath("x.formulas.txt")));
            QVERIFY2(formulas.contains(QStringLiteral("NDVI = (IR − R)/(IR + R)\n")),
                     qPrintable(formulas));
            // Six formulas, each line ending in a newline.
            QCOMPARE(formulas.count(u'\n'), 6);
            // Hidden files and directories are listed too, so any temporary file left beside the
            // output fails the test.
            QCOMPARE(
                QDir(dir.path())
                    .entryList(QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot),
                (QStringList{"x.cpg", "x.dbf", "x.formulas.txt", "x.prj", "x.shp", "x.shx"}));
        } else {
            OGRLayerH formulas = GDALDatasetGetLayerByName(dataset.get(), "formulas");
            QVERIFY(formulas);
            QCOMPARE(OGR_L_GetFeatureCount(formulas, TRUE), 6);
            const Feature ndvi(OGR_L_GetNextFeature(formulas));
            QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(ndvi.get(), 0)), u"NDVI");
            QCOMPARE(QString::fromUtf8(OGR_F_GetFieldAsString(ndvi.get(), 1)),
                     QStringLiteral("(IR − R)/(IR + R)"));
            QCOMPARE(
                QDir(dir.path())
                    .entryList(QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot),
                QStringList{"x.gpkg"});
        }
    }

    void shapefileFieldNames_data()
    {
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("fits") << QStringList{"出力値1", "No.", "NDVI"}
                              << QStringList{"出力値1", "No.", "NDVI"};
        // 15 bytes: whole characters only.
        QTest::newRow("cut") << QStringList{"太陽高度角", "データ数"}
                             << QStringList{"太陽高", "データ"};
        QTest::newRow("ascii cut") << QStringList{"sun_elevation"} << QStringList{"sun_elevat"};
        // Two names that cut alike; the suffix makes room for itself.
        QTest::newRow("collision") << QStringList{"太陽高度角", "太陽高度", "太陽高"}
                                   << QStringList{"太陽高", "太陽_1", "太陽_2"};
        // abcdefghijxx cuts to abcdefghij, which is already taken; the suffix _1 needs 2 bytes, so
        // the stem shrinks to 8 bytes, giving abcdefgh_1 at exactly 10.
        QTest::newRow("ascii collision")
            << QStringList{"abcdefghijkl", "abcdefghijxx", "abcdefghij"}
            << QStringList{"abcdefghij", "abcdefgh_1", "abcdefgh_2"};
        QTest::newRow("case") << QStringList{"ndvi", "NDVI"} << QStringList{"ndvi", "NDVI_1"};
        // Each emoji is 4 UTF-8 bytes: three make 12, over the limit, so two (8 bytes) remain.
        QTest::newRow("four-byte characters") << QStringList{"😀😀😀"} << QStringList{"😀😀"};
        // An empty heading still gets a name, taken from the suffix alone.
        QTest::newRow("empty") << QStringList{""} << QStringList{"_1"};
    }

    void shapefileFieldNames()
    {
        QFETCH(QStringList, headings);
        QFETCH(QStringList, names);
        QStringList got;
        // The leading :: picks the free function, not this slot of the same name.
        for (const QByteArray &name : ::shapefileFieldNames(headings))
            got << QString::fromUtf8(name);
        QCOMPARE(got, names);
    }

    // A failed export leaves the earlier files as they were and nothing beside them: a missing
    // folder, and a disk that fills up while GDAL writes.
    void failureKeepsEarlierFiles_data()
    {
        QTest::addColumn<GisFormat>("format");
        QTest::addColumn<QStringList>("earlier");
        QTest::newRow("GeoPackage") << GisFormat::GeoPackage << QStringList{"x.gpkg"};
        QTest::newRow("Shapefile")
            << GisFormat::Shapefile << QStringList{"x.shp", "x.shx", "x.dbf", "x.cpg"};
    }

    void failureKeepsEarlierFiles()
    {
        QFETCH(GisFormat, format);
        QFETCH(QStringList, earlier);
        RecordFile file;
        QVERIFY(file.load(QStringLiteral(TEVRA_TEST_DATA "/export/data/gis.dat")));
        QTemporaryDir dir;
        const QString out = dir.filePath(earlier.first());

        // The folder "none" does not exist, which must map to PathNotFound.
        const GisExportResult noFolder =
            exportGis(file, format, dir.filePath(QStringLiteral("none/") + earlier.first()));
        QVERIFY(!noFolder.ok);
        QCOMPARE(noFolder.errorNumber, FileError::PathNotFound);

        for (const QString &name : earlier) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        GisExportResult full;
        {
            // Caps file size at 2048 bytes while GDAL writes, so the export fails partway; the
            // scope lifts the cap before the files are read back, and the test is skipped where no
            // cap can be set.
            FileSizeLimit limit(2048);
            if (!limit.ok())
                QSKIP("needs a file size limit");
            full = exportGis(file, format, out);
        }
        QVERIFY(!full.ok);
        // A write that fails partway is reported as PathFileAccess, with GDAL's text in detail.
        QCOMPARE(full.errorNumber, FileError::PathFileAccess);
        QVERIFY(!full.detail.isEmpty());
        for (const QString &name : earlier)
            QCOMPARE(read(dir.filePath(name)), QByteArray("earlier"));
        QStringList sorted = earlier;
        sorted.sort();
        // entryList orders by name, so the expected list is sorted to match; nothing may exist
        // beyond the earlier files.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot),
                 sorted);
    }

    // The command line's form: the figures, or exit status 3 and one line naming the file.
    void commandLine()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.dat"));
        {
            QFile f(in);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(download());
        }
        for (const auto &[format, name] :
             {std::pair{GisFormat::GeoPackage, "x.gpkg"}, {GisFormat::Shapefile, "x.shp"}}) {
            QString stdOut;
            QString stdErr;
            QTextStream outText(&stdOut);
            QTextStream err(&stdErr);
            const QString out = dir.filePath(QString::fromLatin1(name));
            // Exit status 0, and one stdout line with the counts from download(): 2 written, 1
            // excluded for lack of a position.
            QCOMPARE(exportGisCommand(format, in, out, outText, err), 0);
            QCOMPARE(stdOut,
                     out + QStringLiteral(": 2 件を書き出しました（位置のない 1 件は除外）\n"));
            QCOMPARE(stdErr, QString());

            // Cleared so that the failing run's stdout is checked on its own; stdErr is still
            // empty from the successful run.
            stdOut.clear();
            const QString missing = dir.filePath(QStringLiteral("none/") + QLatin1String(name));
            // A missing folder gives exit status 3 and a single stderr line naming the file, with
            // the error number in parentheses.
            QCOMPARE(exportGisCommand(format, in, missing, outText, err), 3);
            QCOMPARE(stdOut, QString());
            QCOMPARE(stdErr,
                     QStringLiteral("tevra3: ") + missing +
                         QStringLiteral(": フォルダーが見つかりません、書き出せません (76)\n"));
        }
    }
};

// The export and GDAL need no GUI, so the test runs without a QApplication.
QTEST_GUILESS_MAIN(TstGdalExport)
#include "tst_gdalexport.moc"
