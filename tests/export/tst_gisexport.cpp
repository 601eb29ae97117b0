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
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QXmlStreamReader>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// GeoJSON and KML of a small download, compared with files written by hand, and the command
// line's exit status and messages.
class TstGisExport : public QObject
{
    Q_OBJECT

  private:
    static QString data(const QString &name)
    {
        return QStringLiteral(TEVRA_TEST_DATA "/export/data/") + name;
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void compareLines(const QByteArray &actual, const QByteArray &expected)
    {
        const QList<QByteArray> got = actual.split('\n');
        const QList<QByteArray> want = expected.split('\n');
        for (qsizetype i = 0; i < qMin(got.size(), want.size()); ++i)
            QVERIFY2(got[i] == want[i],
                     qPrintable(QStringLiteral("line %1:\n  got  %2\n  want %3")
                                    .arg(i + 1)
                                    .arg(QString::fromUtf8(got[i]), QString::fromUtf8(want[i]))));
        QCOMPARE(actual, expected);
    }

  private slots:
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
        QCOMPARE(point[0].toDouble(), -151.2093);
        QCOMPARE(point[1].toDouble(), -33.8688);
        const QJsonObject properties = last.value(u"properties").toObject();
        QCOMPARE(properties.value(u"No.").toInt(), 5);
        QCOMPARE(properties.value(u"南北").toString(), QStringLiteral("S"));
        QVERIFY(!properties.contains(u"高さ"));
    }

    // Altitudes with more digits than a coordinate's fixed form holds still come out as the
    // same numbers, in a file that parses.
    void hugeAltitudes()
    {
        RecordFile file;
        QVERIFY(file.load(data(QStringLiteral("gisaltitude.dat"))));
        const QList<double> altitudes{1e56, -1e55, -1.7976931348623157e308, 40.5};
        QTemporaryDir dir;

        const QString json = dir.filePath(QStringLiteral("x.geojson"));
        QVERIFY(exportGis(file, GisFormat::GeoJson, json).ok);
        const QByteArray bytes = read(json);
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
        QCOMPARE(written, altitudes);
    }

    void emptyCollection()
    {
        RecordFile file;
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
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
        const GisExportResult pipe = exportGis(file, GisFormat::Kml, fifo);
        QVERIFY(!pipe.ok);
        QCOMPARE(pipe.errorNumber, FileError::PathFileAccess);
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
#endif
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
            earlier.write("earlier");
        }
        std::optional<ClosedFolder> closed;
        if (inPlace) {
            closed.emplace(dir.path(), QStringList{QStringLiteral("out.kml")});
            QVERIFY(closed->ok());
        }
        GisExportResult result;
        {
            std::optional<UnprivilegedScope> user;
            if (inPlace && !user.emplace().ok())
                QSKIP("cannot act as an ordinary user");
            std::optional<FileSizeLimit> limit;
            if (full && !limit.emplace(256).ok())
                QSKIP("needs a file size limit");
            result = exportGis(file, GisFormat::Kml, out);
        }
        QCOMPARE(result.ok, !full);
        QCOMPARE(result.errorNumber, full ? FileError::PathFileAccess : 0);
        if (!full)
            compareLines(read(out), read(data(QStringLiteral("gis.kml"))));
        else if (!inPlace)
            QCOMPARE(read(out), QByteArray("earlier"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.kml"});
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdOut");
        QTest::addColumn<QString>("stdErr");
        QTest::newRow("written") << "gis.dat"
                                 << "x.kml" << 0
                                 << "x.kml: 4 件を書き出しました（位置のない 2 件は除外）\n"
                                 << "";
        QTest::newRow("input missing") << "missing.dat"
                                       << "x.kml" << 3 << ""
                                       << "tevra3: missing.dat: ファイルが見つかりません (53)\n";
        QTest::newRow("output folder missing")
            << "gis.dat"
            << "none/x.kml" << 3 << ""
            << "tevra3: none/x.kml: フォルダーが見つかりません、書き出せません (76)\n";
    }

    void commandLine()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QTemporaryDir dir;
        QVERIFY(
            QFile::copy(data(QStringLiteral("gis.dat")), dir.filePath(QStringLiteral("gis.dat"))));
        QString stdOut;
        QString stdErr;
        QTextStream outText(&stdOut);
        QTextStream err(&stdErr);
        // Relative names, so the expected lines do not depend on the temporary folder.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const int status = exportGisCommand(GisFormat::Kml, in, out, outText, err);
        QDir::setCurrent(cwd);
        QTEST(status, "status");
        QTEST(stdOut, "stdOut");
        QTEST(stdErr, "stdErr");
    }
};

QTEST_GUILESS_MAIN(TstGisExport)
#include "tst_gisexport.moc"
