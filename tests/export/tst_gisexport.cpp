/*
 * Tests the GIS export of downloads to GeoJSON and KML. Each test builds a RecordFile, either by
 * parsing a download assembled in memory by download() or by loading a fixture, and passes it to
 * exportGis with a format and a target path in a temporary folder. It then reads the written file
 * back with Qt's JSON or XML readers, or with ogrinfo, to check coordinates, property values and
 * nulls. Other tests check GisExportResult's ok, written, skipped and errorNumber against
 * unwritable targets, earlier files and size limits, and check exportGisCommand's exit status and
 * its standard output and error text.
 */
#include "export/gisexport.h"
#include "export/recordfile.h"
#include "files/fileerror.h"
#include "filesizelimit.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Registered so that a QTest data column can hold AngleNotation values, which QFETCH in
// notationPerFile needs.
Q_DECLARE_METATYPE(AngleNotation)

// GeoJSON and KML of a small download, compared with files written by hand, and the command
// line's exit status and messages.
class TstGisExport : public QObject
{
    Q_OBJECT

  private:
    static QString data(const QString &name)
    {
        // TEVRA_TEST_DATA is a string literal joined to the folder at compile time, so every
        // fixture name resolves under one data folder.
        return QStringLiteral(TEVRA_TEST_DATA "/export/data/") + name;
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty, so a missing output shows up as a content
        // mismatch in the caller's comparison rather than here.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void compareLines(const QByteArray &actual, const QByteArray &expected)
    {
        const QList<QByteArray> got = actual.split('\n');
        const QList<QByteArray> want = expected.split('\n');
        // Only the lines both sides have are compared one by one, to name the first differing
        // line; a difference in line count alone is left to the whole comparison below.
        for (qsizetype i = 0; i < qMin(got.size(), want.size()); ++i)
            QVERIFY2(got[i] == want[i],
                     qPrintable(QStringLiteral("line %1:\n  got  %2\n  want %3")
                                    .arg(i + 1)
                                    .arg(QString::fromUtf8(got[i]), QString::fromUtf8(want[i]))));
        // Still needed after the loop: it catches extra or missing lines, and differences in line
        // endings that splitting on '\n' hides.
        QCOMPARE(actual, expected);
    }

    // A download of records at the given "latitude longitude" pairs (N, E), with values in the
    // number columns from values where given.
    static QByteArray download(const QStringList &positions,
                               const QStringList &values = QStringList())
    {
        // The header is a preamble line, a count line declaring as many records as positions, and
        // the column line; the record lines follow, each ended by CR LF.
        QByteArray bytes =
            "SN\t1\r\nDATA  " + QByteArray::number(positions.size()) + "\r\nNo.\tID\r\n";
        for (qsizetype i = 0; i < positions.size(); ++i) {
            const QStringList latLon = positions[i].split(u' ');
            // Fields 0 to 3: No. counting from 1, ID "A", date and time.
            QStringList fields{QString::number(i + 1), QStringLiteral("A"),
                               QStringLiteral("2026/04/01"), QStringLiteral("09:00:00")};
            // A missing values entry gives an empty string, which splits to an empty list, so
            // every number column takes its default.
            const QStringList numbers = values.value(i).split(u' ', Qt::SkipEmptyParts);
            // Columns 4 to 12 take values 0 to 8, defaulting to "1"; indices 9 and 10 fill the two
            // columns after the sun elevation (defaults 45.0 and 36.0). For example values "+-5 1
            // 1 1 1 1 1 1 1 ? ?" puts "+-5" in column 4 and "?" in both of those later columns.
            for (int column = 4; column < 13; ++column)
                fields << numbers.value(column - 4, QStringLiteral("1"));
            // Each position must hold a space, since latLon[1] is read without a check;
            // hemispheres are always N and E.
            fields << latLon[0] << QStringLiteral("N") << latLon[1] << QStringLiteral("E")
                   << QStringLiteral("40") << QStringLiteral("52.5")
                   << numbers.value(9, QStringLiteral("45.0"))
                   << numbers.value(10, QStringLiteral("36.0")) << QStringLiteral("c")
                   << QStringLiteral("10") << QStringLiteral("00");
            // Latin-1 is enough because every field built here is ASCII.
            bytes += fields.join(u'\t').toLatin1() + "\r\n";
        }
        return bytes;
    }

    static QJsonArray features(const QString &path)
    {
        // An unreadable file, or one whose top level is not an object, gives an empty array.
        return QJsonDocument::fromJson(read(path)).object().value(u"features").toArray();
    }

    // ogrinfo's summary of a layer, with the drivers in skip left out (GDAL 3.6 has no -if);
    // empty when it fails.
    static QString ogrSummary(const QString &ogrinfo, const QString &skip, const QString &path)
    {
        QStringList arguments;
        // GDAL_SKIP names drivers for GDAL to leave out, so another driver is chosen for the same
        // file.
        if (!skip.isEmpty())
            arguments << QStringLiteral("--config") << QStringLiteral("GDAL_SKIP") << skip;
        // -ro opens read-only, -so prints only the summary, and -al covers all layers; the summary
        // holds the driver line, the feature count and one "name: Type" line per field.
        arguments << QStringLiteral("-ro") << QStringLiteral("-so") << QStringLiteral("-al")
                  << path;
        QProcess p;
        p.start(ogrinfo, arguments);
        // A run over 60 s or a nonzero exit gives an empty summary, so the caller's contains
        // checks fail and print it.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

  private slots:
    // The notation is decided once from the whole file; an explicit one is taken as it is.
    void notationPerFile_data()
    {
        QTest::addColumn<QStringList>("positions");
        QTest::addColumn<AngleNotation>("notation");
        // picked holds record indices handed to exportGis; an empty vector is passed as nullptr,
        // which exports every record.
        QTest::addColumn<std::vector<int>>("picked"); // empty: all
        QTest::addColumn<QList<double>>("longitudes");
        const auto guess = AngleNotation::Guess;
        // 0°30'E and 0°30.5'E; each longitude alone reads as 30°E.
        QTest::newRow("field at 0°30'E")
            << QStringList{"5130.0000 0030.0000", "5130.0000 0030.5000"} << guess
            << std::vector<int>() << QList<double>{0.5, 0.5083333};
        // 300 m across 2°E: 0159.9 alone was 159.9°E.
        QTest::newRow("strip across 2°E")
            << QStringList{"4850.0000 0159.9000", "4850.0000 0200.1000"} << guess
            << std::vector<int>() << QList<double>{1.9983333, 2.0016667};
        // Decimal positions stay decimal: 0.5083 comes out unchanged.
        QTest::newRow("decimal near Greenwich") << QStringList{"51.5 0.5", "51.5 0.5083"} << guess
                                                << std::vector<int>() << QList<double>{0.5, 0.5083};
        // The forced decimal reading leaves the first record (latitude 4850) without a feature, so
        // only the second record's 0.5 is expected.
        QTest::newRow("override: decimal")
            << QStringList{"4850.0000 0159.9000", "51.5 0.5"} << AngleNotation::Decimal
            << std::vector<int>() << QList<double>{0.5};
        // Forced degrees-and-minutes: 0.5 reads as 0°0.5', 0.5 / 60 = 0.0083333, and 0.3 as 0.3 /
        // 60 = 0.005.
        QTest::newRow("override: ddmm")
            << QStringList{"51.5 0.5", "51.5 0.3"} << AngleNotation::DegreesMinutes
            << std::vector<int>() << QList<double>{0.0083333, 0.005};
        // The record picked reads both ways alone; the file it is in decides.
        QTest::newRow("picked records read as the file")
            << QStringList{"0030.0000 0030.0000", "5130.0000 0030.0000"} << guess
            << std::vector<int>{0} << QList<double>{0.5};
    }

    void notationPerFile()
    {
        QFETCH(QStringList, positions);
        QFETCH(AngleNotation, notation);
        QFETCH(std::vector<int>, picked);
        QFETCH(QList<double>, longitudes);
        RecordFile file;
        file.parse(download(positions));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(
            exportGis(file, GisFormat::GeoJson, out, notation, picked.empty() ? nullptr : &picked)
                .ok);
        QList<double> got;
        // GeoJSON puts longitude first, so coordinate 0 is the value compared.
        for (const QJsonValue feature : features(out))
            got << feature.toObject()
                       .value(u"geometry")
                       .toObject()
                       .value(u"coordinates")
                       .toArray()[0]
                       .toDouble();
        QCOMPARE(got.size(), longitudes.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(std::abs(got[i] - longitudes[i]) < 1e-7, qPrintable(QString::number(got[i])));
    }

    // A number column carries numbers or null; what did not read is kept in raw_fields.
    void numberColumnsCarryNumbers()
    {
        RecordFile file;
        // 上1 "+-5", 生育量G and 葉色値L "?"; the second record reads whole. In the third, 上1
        // has 65 digits, more than a number is read from, and 下1 64.
        const QString digits64(64, u'7');
        // The second record has no values and takes all defaults; the third sets only 上1 (65
        // sevens) and 下1 (64 sevens).
        file.parse(download({"35.6812 139.7671", "35.6812 139.7671", "35.6812 139.7671"},
                            {"+-5 1 1 1 1 1 1 1 1 ? ?", "", u'7' + digits64 + u' ' + digits64}));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(exportGis(file, GisFormat::GeoJson, out).ok);
        const QJsonArray all = features(out);
        QCOMPARE(all.size(), 3);
        const QJsonObject longNumbers = all[2].toObject().value(u"properties").toObject();
        // The 65-digit field is not read as a number: null in its column and its text in
        // raw_fields, while 64 digits still read.
        QVERIFY(longNumbers.value(u"上1").isNull());
        QCOMPARE(longNumbers.value(u"raw_fields").toString(), QStringLiteral("上1=7") + digits64);
        QCOMPARE(longNumbers.value(u"下1").toDouble(), digits64.toDouble());
        const QJsonObject faulty = all[0].toObject().value(u"properties").toObject();
        for (const char16_t *name : {u"上1", u"生育量G", u"葉色値L"}) {
            QVERIFY2(faulty.contains(QStringView(name)), qPrintable(QString::fromUtf16(name)));
            QVERIFY(faulty.value(QStringView(name)).isNull());
        }
        // raw_fields joins the unread fields as name=text, separated by "; ", in column order.
        QCOMPARE(faulty.value(u"raw_fields").toString(),
                 QStringLiteral("上1=+-5; 生育量G=?; 葉色値L=?"));
        const QJsonObject whole = all[1].toObject().value(u"properties").toObject();
        QCOMPARE(whole.value(u"生育量G").toDouble(), 45.0);
        // raw_fields is present as null when every number column read, so every feature has the
        // key.
        QVERIFY(whole.contains(u"raw_fields") && whole.value(u"raw_fields").isNull());
    }

    // The six indices: a number, or null (KML: no value) where a denominator is 0, an operand
    // is not a number or the result overflows; never 0, NaN or "inf" in their place.
    void indices_data()
    {
        // outputs fills the last three number columns, read as G, R and IR after six "1"s.
        QTest::addColumn<QString>("outputs");        // G R IR
        QTest::addColumn<QList<double>>("expected"); // NDVI GNDVI RVI GRVI SAVI WDRVI; NaN: empty
        // NaN in an expected list means the index must be null in GeoJSON and left out of KML.
        const double e = std::nan("");
        // With G 0.5, R 1, IR 3: NDVI (3−1)/(3+1) = 0.5, GNDVI (3−0.5)/(3+0.5) = 5/7, RVI 3/1 = 3,
        // GRVI (0.5−1)/(0.5+1) = −1/3, SAVI 1.5·2/4.5, and WDRVI (0.6−1)/(0.6+1) with 0.2·IR.
        QTest::newRow("numbers") << "0.5 1 3" << QList<double>{0.5,      5.0 / 7,       3,
                                                               -1.0 / 3, 1.5 * 2 / 4.5, -0.4 / 1.6};
        // G 1, R 0, IR 0: NDVI, RVI and WDRVI divide 0 by 0 and are null; GNDVI (0−1)/(0+1) = −1,
        // GRVI (1−0)/(1+0) = 1, and SAVI's 0.5 term keeps its denominator nonzero, giving 0.
        QTest::newRow("zero denominators") << "1 0 0" << QList<double>{e, -1, e, 1, 0, e};
        QTest::newRow("operand not a number") << "1 ? 3" << QList<double>{e, e, e, e, e, e};
        QTest::newRow("operand empty") << "1 1 _" << QList<double>{e, e, e, e, e, e};
        // IR/R = 1e300/1e-300 overflows a double, so RVI alone is null; the normalised indices
        // stay finite, close to 1.
        QTest::newRow("overflow") << "1 1e-300 1e300" << QList<double>{1, 1, e, 1, 1.5, 1};
    }

    void indices()
    {
        QFETCH(QString, outputs);
        QFETCH(QList<double>, expected);
        const QStringList names{"NDVI", "GNDVI", "RVI", "GRVI", "SAVI", "WDRVI"};
        RecordFile file;
        // "_" stands for an empty field.
        file.parse(download({"35.6812 139.7671"}, {QStringLiteral("1 1 1 1 1 1 ") + outputs})
                       .replace("\t_\t", "\t\t"));
        QTemporaryDir dir;
        const QString json = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(exportGis(file, GisFormat::GeoJson, json).ok);
        const QByteArray bytes = read(json);
        // JSON has no NaN or infinity, so neither word may appear where a null belongs.
        QVERIFY(!bytes.contains("NaN") && !bytes.contains("inf"));
        const QJsonObject properties = features(json)[0].toObject().value(u"properties").toObject();
        const QString kml = dir.filePath(QStringLiteral("x.kml"));
        QVERIFY(exportGis(file, GisFormat::Kml, kml).ok);
        QFile kmlFile(kml);
        QVERIFY(kmlFile.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&kmlFile);
        QMap<QString, QString> kmlValues;
        // Every SimpleData in the file is collected by name; with a single record each name occurs
        // once.
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"SimpleData") {
                const QString name = xml.attributes().value(QStringLiteral("name")).toString();
                kmlValues.insert(name, xml.readElementText());
            }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        for (int i = 0; i < names.size(); ++i) {
            const QJsonValue value = properties.value(names[i]);
            QVERIFY2(properties.contains(names[i]), qPrintable(names[i]));
            // KML names the indices in lower case.
            const QString kmlName = names[i].toLower();
            if (std::isnan(expected[i])) {
                QVERIFY2(value.isNull(), qPrintable(names[i]));
                // A null index leaves no SimpleData in KML at all, not an empty one.
                QVERIFY2(!kmlValues.contains(kmlName), qPrintable(kmlName));
            } else {
                QVERIFY2(value.isDouble(), qPrintable(names[i]));
                // Adding 1 to both sides keeps qFuzzyCompare usable where the expected value is 0,
                // as for SAVI in the zero-denominator row.
                QVERIFY2(qFuzzyCompare(value.toDouble() + 1, expected[i] + 1),
                         qPrintable(names[i] + u' ' + QString::number(value.toDouble())));
                // The KML text must parse to exactly the double the GeoJSON carries.
                QCOMPARE(kmlValues.value(kmlName).toDouble(), value.toDouble());
            }
        }
    }

    // GDAL, as QGIS uses it: every KML field under its ASCII name (the 24 and a 25th), and the
    // GeoJSON's number columns typed as numbers although one holds "?".
    void gdalReadsTheExports()
    {
        const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
        if (ogrinfo.isEmpty())
            QSKIP("ogrinfo (gdal-bin) is not installed");
        RecordFile file;
        QVERIFY(file.load(data(QStringLiteral("gis.dat"))));
        QTemporaryDir dir;
        const QString kml = dir.filePath(QStringLiteral("x.kml"));
        QVERIFY(exportGis(file, GisFormat::Kml, kml).ok);
        // The older KML driver reads no ExtendedData at all; LIBKML is the one that matters.
        const QString summary = ogrSummary(ogrinfo, QStringLiteral("KML"), kml);
        QVERIFY2(summary.contains(QStringLiteral("using driver `LIBKML'")), qPrintable(summary));
        // Four features, as in the golden test: gis.dat's records without a position are left out.
        QVERIFY2(summary.contains(QStringLiteral("Feature Count: 4")), qPrintable(summary));
        const QStringList names =
            QStringLiteral("no id date time up1 down1 up2 down2 up3 down3 output1 output2 output3 "
                           "lat north_south lon east_west altitude sun_elevation growth_g "
                           "leaf_colour_l formula samples system field25 ndvi gndvi rvi grvi "
                           "savi wdrvi")
                .split(u' ');
        for (const QString &name : names)
            QVERIFY2(summary.contains(u'\n' + name + QStringLiteral(": ")),
                     qPrintable(name + u'\n' + summary));
        QVERIFY2(summary.contains(QStringLiteral("\nndvi: Real")), qPrintable(summary));

        // The second record has no values, so only the first holds "?" in 生育量G and 葉色値L; GDAL must
        // still type those columns Real.
        file.parse(download({"35.6812 139.7671", "35.6812 139.7671"}, {"1 1 1 1 1 1 1 1 1 ? ?"}));
        const QString json = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(exportGis(file, GisFormat::GeoJson, json).ok);
        const QString typed = ogrSummary(ogrinfo, QString(), json);
        for (const QString &field :
             {QStringLiteral("生育量G: Real"), QStringLiteral("葉色値L: Real"),
              QStringLiteral("raw_fields: String"), QStringLiteral("NDVI: Real")})
            QVERIFY2(typed.contains(field), qPrintable(typed));
    }

    // A download's ASCII lines are written from its bytes, other lines from their decoded text:
    // the two give the same feature. Each row is one record's fields; the file holds it twice,
    // the second time with a katakana ID, which sends it the other way.
    void asciiAndDecodedRecordsAlike_data()
    {
        QTest::addColumn<QByteArray>("record");
        // Date, time and the six up/down number fields, shared by the first two rows.
        const QByteArray common = "2026/04/01\t09:00:00\t1\t1\t1\t1\t1\t1\t";
        // Text fields carry control characters, a backslash, double and single quotes, and XML's
        // special characters, which both formats must escape the same way on each path.
        QTest::newRow("escapes in text fields")
            << "7\tID\t" + common +
                   "1.4\t1.45\t1\t35.6812\tN\t139.7671\tE\t40\t52.5\t45.0\t36.0\t"
                   "a\x01\\b\"c<d&e>\x1f\t10\tq\x7f'\textra\"&<";
        // Padded, signed and leading-dot numbers, "?" and an empty field in number columns, and
        // "-0" as an output.
        QTest::newRow("numbers in other forms, text in number fields")
            << " 8 \tID\t" + common +
                   " 1.5 \t+5\t.5\t35.6812\tN\t139.7671\tE\t 007 \t?\t\t1e3\t-0\t?";
        // Lower-case s and w hemispheres with degrees-and-minutes positions, a short date and
        // time, no No., and a record that stops at the east-west field.
        QTest::newRow("other time forms, degrees and minutes, no No.") << QByteArray(
            "\tID\t26-4-1\t9:05\t1\t1\t1\t1\t1\t1\t0\t0\t0\t3540.8718\ts\t13946.0260\tw");
        // Month 13 leaves the record without a time; outputs G 1, R −1, IR 1 give NDVI 2/0. Fields
        // past the standard columns follow.
        QTest::newRow("no time, a zero denominator") << QByteArray(
            "9\tID\t2026/13/01\t09:00:00\t1\t1\t1\t1\t1\t1\t1\t-1\t1\t35.6812\tN\t139."
            "7671\tE\t\t\t\t\t\t\t\tx\ty\tz\tw\tv\tu\tt\ts\tr");
    }

    void asciiAndDecodedRecordsAlike()
    {
        QFETCH(QByteArray, record);
        QByteArray katakana = record;
        // The non-ASCII ID makes the copy's line non-ASCII, so it takes the decoded path while the
        // original takes the byte path.
        katakana.replace("\tID\t", "\t\xB1\t");
        RecordFile file;
        // The count line declares both records; both lines must parse as records of a download.
        file.parse("SN\r\nDATA  2\r\nNo.\tID\r\n" + record + "\r\n" + katakana + "\r\n");
        QCOMPARE(file.size(), 2);
        std::vector<QByteArrayView> views;
        // asciiFields fills views only for the ASCII line and refuses the other, which proves the
        // two records take different paths.
        QVERIFY(file.asciiFields(0, views));
        QVERIFY(!file.asciiFields(1, views));
        QTemporaryDir dir;
        for (const GisFormat format : {GisFormat::GeoJson, GisFormat::Kml}) {
            // One target per format, written over by the next loop pass.
            const QString out = dir.filePath(QStringLiteral("out"));
            const GisExportResult result = exportGis(file, format, out);
            QVERIFY(result.ok);
            QCOMPARE(result.written, 2);
            // GeoJSON: a feature a line; KML: a placemark from its opening to its end.
            const QByteArray text = read(out);
            QByteArray first;
            QByteArray second;
            if (format == GisFormat::GeoJson) {
                const QList<QByteArray> lines = text.split('\n');
                first = lines[1].chopped(1);
                second = lines[2];
            } else {
                const qsizetype a = text.indexOf("<Placemark>");
                const qsizetype b = text.indexOf("<Placemark>", a + 1);
                first = text.mid(a, b - a);
                // 13 is the length of "</Placemark>\n", so the second placemark is cut through its
                // closing tag and line end.
                second = text.mid(b, text.indexOf("</Placemark>\n", b) + 13 - b);
            }
            // Puts "ID" back in place of the katakana's UTF-8 bytes so that only the path taken
            // can make the two differ.
            second.replace("\xEF\xBD\xB1", "ID");
            // The KML placemark's name is its ordinal where the record has no No.
            second.replace("<name>2</name>", "<name>1</name>");
            // Guards against both sides being empty or missing the ID, which would make the
            // comparison below pass without meaning.
            QVERIFY(first.contains("ID"));
            QCOMPARE(second, first);
        }
    }

    void golden_data()
    {
        QTest::addColumn<GisFormat>("format");
        QTest::addColumn<QString>("golden");
        QTest::newRow("GeoJSON") << GisFormat::GeoJson << "gis.geojson";
        QTest::newRow("KML") << GisFormat::Kml << "gis.kml";
    }

    void golden()
    {
        QFETCH(GisFormat, format);
        QFETCH(QString, golden);
        RecordFile file;
        QVERIFY(file.load(data(QStringLiteral("gis.dat"))));
        QTemporaryDir dir;
        const QString out = dir.filePath(golden);
        const GisExportResult result = exportGis(file, format, out);
        QVERIFY(result.ok);
        // gis.dat holds six records: four with a position are written and two without are skipped.
        QCOMPARE(result.written, 4);
        QCOMPARE(result.skipped, 2);
        compareLines(read(out), read(data(golden)));
    }

    // Independent of the golden file's layout: valid JSON, and longitude before latitude.
    void geoJsonIsValid()
    {
        RecordFile file;
        QVERIFY(file.load(data(QStringLiteral("gis.dat"))));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(exportGis(file, GisFormat::GeoJson, out).ok);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(read(out), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc.object().value(u"type").toString(), QStringLiteral("FeatureCollection"));
        const QJsonArray features = doc.object().value(u"features").toArray();
        QCOMPARE(features.size(), 4);
        const QJsonObject last = features.last().toObject();
        const QJsonArray point = last.value(u"geometry").toObject().value(u"coordinates").toArray();
        QCOMPARE(point.size(), 2);
        // Longitude before latitude; both negative, for the southern and western hemispheres.
        QCOMPARE(point[0].toDouble(), -151.2093);
        QCOMPARE(point[1].toDouble(), -33.8688);
        const QJsonObject properties = last.value(u"properties").toObject();
        // The last feature is No. 5, as the second of the skipped records is not exported; its 南北
        // keeps the text S.
        QCOMPARE(properties.value(u"No.").toInt(), 5);
        QCOMPARE(properties.value(u"南北").toString(), QStringLiteral("S"));
        // The last record's 高さ is left out of the properties altogether rather than written as
        // null.
        QVERIFY(!properties.contains(u"高さ"));
    }

    // Altitudes with more digits than a coordinate's fixed form holds still come out as the
    // same numbers, in a file that parses.
    void hugeAltitudes()
    {
        RecordFile file;
        QVERIFY(file.load(data(QStringLiteral("gisaltitude.dat"))));
        // In gisaltitude.dat's record order; the third is the most negative finite double.
        const QList<double> altitudes{1e56, -1e55, -1.7976931348623157e308, 40.5};
        QTemporaryDir dir;

        const QString json = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(exportGis(file, GisFormat::GeoJson, json).ok);
        const QByteArray bytes = read(json);
        // Decoding and re-encoding must give the same bytes, which holds only if the output is
        // valid UTF-8.
        QVERIFY(QString::fromUtf8(bytes).toUtf8() == bytes);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray features = doc.object().value(u"features").toArray();
        QCOMPARE(features.size(), altitudes.size());
        for (qsizetype i = 0; i < altitudes.size(); ++i) {
            const QJsonArray point = features[i]
                                         .toObject()
                                         .value(u"geometry")
                                         .toObject()
                                         .value(u"coordinates")
                                         .toArray();
            // A present altitude adds a third coordinate to the point.
            QCOMPARE(point.size(), 3);
            QCOMPARE(point[0].toDouble(), 139.7671);
            QCOMPARE(point[1].toDouble(), 35.6812);
            QCOMPARE(point[2].toDouble(), altitudes[i]);
        }

        const QString kml = dir.filePath(QStringLiteral("x.kml"));
        QVERIFY(exportGis(file, GisFormat::Kml, kml).ok);
        QFile kmlFile(kml);
        QVERIFY(kmlFile.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&kmlFile);
        QList<double> written;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"coordinates") {
                const QStringList parts = xml.readElementText().split(u',');
                QCOMPARE(parts.size(), 3);
                bool ok = false;
                written.append(parts[2].toDouble(&ok));
                QVERIFY2(ok, qPrintable(parts[2]));
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Exact comparison: the KML text must round-trip each altitude to the same double, down to
        // the most negative one.
        QCOMPARE(written, altitudes);
    }

    void emptyCollection()
    {
        RecordFile file;
        // A preamble line and no count line: the export succeeds with an empty feature collection.
        file.parse("SN\r\n");
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(exportGis(file, GisFormat::GeoJson, out).ok);
        QCOMPARE(QJsonDocument::fromJson(read(out)).object().value(u"features").toArray().size(),
                 0);
    }

    // A target that cannot be written is reported, and nothing is left half-written.
    void writeFailure()
    {
        RecordFile file;
        QVERIFY(file.load(data(QStringLiteral("gis.dat"))));
        QTemporaryDir dir;
        const GisExportResult noFolder =
            exportGis(file, GisFormat::Kml, dir.filePath(QStringLiteral("none/x.kml")));
        QVERIFY(!noFolder.ok);
        QCOMPARE(noFolder.errorNumber, FileError::PathNotFound);

        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.kml")));
        const GisExportResult folder =
            exportGis(file, GisFormat::Kml, dir.filePath(QStringLiteral("folder.kml")));
        QVERIFY(!folder.ok);
        QCOMPARE(folder.errorNumber, FileError::PathFileAccess);

#ifdef Q_OS_UNIX
        const QString fifo = dir.filePath(QStringLiteral("fifo.kml"));
        // Under POSIX, opening a FIFO for writing with no reader blocks, so the FIFO must be
        // reported as an error; mkfifo returning 0 means it was created.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
        const GisExportResult pipe = exportGis(file, GisFormat::Kml, fifo);
        QVERIFY(!pipe.ok);
        QCOMPARE(pipe.errorNumber, FileError::PathFileAccess);
        struct stat st
        {
        };
        // lstat shows the FIFO is still there and still a FIFO, so the export neither replaced nor
        // removed it.
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
#endif
        // QDir::Files without QDir::System leaves the FIFO out, so an empty list means no file,
        // partial or temporary, remains.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // Over an earlier file, beside it and (where the folder takes no new file) in place; a full
    // disk fails the export either way, and beside the target keeps the earlier file.
    void overAnEarlierFile_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("full");
        QTest::newRow("beside") << false << false;
        QTest::newRow("in place") << true << false;
        QTest::newRow("beside, full disk") << false << true;
        QTest::newRow("in place, full disk") << true << true;
    }
    void overAnEarlierFile()
    {
        QFETCH(bool, inPlace);
        QFETCH(bool, full);
        RecordFile file;
        QVERIFY(file.load(data(QStringLiteral("gis.dat"))));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.kml"));
        {
            QFile earlier(out);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            // The file closes at the end of this block, so the earlier content is on disk before
            // the export.
            earlier.write("earlier");
        }
        std::optional<ClosedFolder> closed;
        if (inPlace) {
            // The in-place rows build ClosedFolder from the folder and the one existing name, for
            // the case the test comment calls a folder that takes no new file; it must report ok
            // before the export runs.
            closed.emplace(dir.path(), QStringList{QStringLiteral("out.kml")});
            QVERIFY(closed->ok());
        }
        GisExportResult result;
        {
            std::optional<UnprivilegedScope> user;
            // emplace inside the condition constructs the scope only for in-place rows; the row is
            // skipped where it does not take effect.
            if (inPlace && !user.emplace().ok())
                QSKIP("cannot act as an ordinary user");
            std::optional<FileSizeLimit> limit;
            // 256 is the limit given to FileSizeLimit for the full-disk rows, which expect the
            // export to fail under it.
            if (full && !limit.emplace(256).ok())
                QSKIP("needs a file size limit");
            result = exportGis(file, GisFormat::Kml, out);
        }
        QCOMPARE(result.ok, !full);
        // A successful export reports error number 0.
        QCOMPARE(result.errorNumber, full ? FileError::PathFileAccess : 0);
        if (!full)
            compareLines(read(out), read(data(QStringLiteral("gis.kml"))));
        else if (!inPlace)
            QCOMPARE(read(out), QByteArray("earlier"));
        // Whatever the row, only out.kml is left: no temporary file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.kml"});
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdOut");
        QTest::addColumn<QString>("stdErr");
        // Exit status 0; the summary line gives the written and excluded counts on standard
        // output, and standard error stays empty.
        QTest::newRow("written") << "gis.dat"
                                 << "x.kml" << 0
                                 << "x.kml: 4 件を書き出しました（位置のない 2 件は除外）\n"
                                 << "";
        // Failing rows exit with status 3, write nothing to standard output, and put the program
        // name, the path and a message on standard error.
        QTest::newRow("input missing") << "missing.dat"
                                       << "x.kml" << 3 << ""
                                       << "tevra3: missing.dat: ファイルが見つかりません (53)\n";
        QTest::newRow("output folder missing")
            << "gis.dat"
            << "none/x.kml" << 3 << ""
            << "tevra3: none/x.kml: フォルダーが見つかりません、書き出せません (76)\n";
        // Neither a download (no count line) nor a CSV export: not "0 件" and success.
        QTest::newRow("text file")
            << "notes.txt"
            << "x.kml" << 3 << ""
            << "tevra3: notes.txt: ダウンロードファイルでも CSV でもありません "
               "(件数の行 DATA がありません)\n";
        // An empty file fails the same way as a text file.
        QTest::newRow("empty file")
            << "empty.dat"
            << "x.kml" << 3 << ""
            << "tevra3: empty.dat: ダウンロードファイルでも CSV でもありません "
               "(件数の行 DATA がありません)\n";
    }

    void commandLine()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QTemporaryDir dir;
        QVERIFY(
            QFile::copy(data(QStringLiteral("gis.dat")), dir.filePath(QStringLiteral("gis.dat"))));
        // Writes the notes.txt and empty.dat inputs the data rows name; gis.dat is copied in
        // beside them.
        for (const auto &[name, bytes] :
             {std::pair<const char *, QByteArray>{"notes.txt", "SN\t1\r\nmemo\r\n"},
              {"empty.dat", QByteArray()}}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            // The write must return the full size; for empty.dat, a write of 0 bytes.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        QString stdOut;
        QString stdErr;
        QTextStream outText(&stdOut);
        QTextStream err(&stdErr);
        // Relative names, so the expected lines do not depend on the temporary folder.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const int status = exportGisCommand(GisFormat::Kml, in, out, outText, err);
        // The working folder is restored before the QTEST checks, since a failing check returns
        // from the test at once.
        QDir::setCurrent(cwd);
        QTEST(status, "status");
        QTEST(stdOut, "stdOut");
        QTEST(stdErr, "stdErr");
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstGisExport)
#include "tst_gisexport.moc"
