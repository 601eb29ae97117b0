#include "archive/archive.h"
#include "testdata.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The records of a download file, as its lines (without CR LF) after the column line.
QList<QByteArray> recordLines(const QByteArray &dlDat)
{
    QList<QByteArray> lines = dlDat.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(line.endsWith('\r') ? 1 : 0);
    const qsizetype count = lines.indexOf(QByteArray("DATA  6"));
    return lines.mid(count + 2);
}

DownloadMeta meta(bool complete = true)
{
    return {QDateTime(QDate(2026, 4, 1), QTime(18, 0)), QStringLiteral("COM1"), QString(),
            complete};
}

struct Fixture
{
    Fixture() { QVERIFY(archive.open(path()).succeeded()); }
    QString path() const { return dir.filePath(QStringLiteral("archive.gpkg")); }

    QTemporaryDir dir;
    Archive archive;
};

} // namespace

class TstArchive : public QObject
{
    Q_OBJECT

  private slots:
    // A record is stored once per instrument, whatever preamble brought it; each download is a
    // row that says how many records it delivered and how many were new.
    void storesEachRecordOnce()
    {
        Fixture f;
        const QByteArray day = fixture(QStringLiteral("gis.dat"));
        int added = -1, delivered = -1;
        QVERIFY(f.archive.append(day, meta(), &added, &delivered).succeeded());
        QCOMPARE(added, 6);
        QCOMPARE(delivered, 6);

        // The same log again, under another preamble, with one record more at the end.
        QByteArray again = day;
        again.replace("SN\t1234567890-01\r\n", "Tevra\r\nSN=1234567890-01\r\n");
        again += "7\t00007\t2026/04/01\t09:03:00\r\n";
        QVERIFY(f.archive.append(again, meta(false), &added, &delivered).succeeded());
        QCOMPARE(added, 1);
        QCOMPARE(delivered, 7);

        // Another instrument's byte-identical records are its own.
        QByteArray other = day;
        other.replace("SN\t1234567890-01", "SN=OTHER-2");
        QVERIFY(f.archive.append(other, meta(), &added).succeeded());
        QCOMPARE(added, 6);

        std::vector<ArchivedDownload> list;
        QVERIFY(f.archive.downloads(list).succeeded());
        QCOMPARE(list.size(), std::size_t(3));
        QCOMPARE(archiveListLine(list[0]),
                 QStringLiteral("1\t2026-04-01T18:00:00\t1234567890-01\tCOM1\t6\t6\tcomplete"));
        QCOMPARE(archiveListLine(list[1]),
                 QStringLiteral("2\t2026-04-01T18:00:00\t1234567890-01\tCOM1\t7\t1\tstopped"));
        QCOMPARE(list[2].instrument, QStringLiteral("OTHER-2"));
    }

    // Without an SN line, the settings record's serial number names the instrument, else
    // "unknown"; the records are kept either way.
    void instrumentWithoutSerialLine()
    {
        Fixture f;
        QByteArray day = fixture(QStringLiteral("gis.dat"));
        day.replace("SN\t1234567890-01\r\n", "");
        DownloadMeta named = meta();
        named.serialHint = QStringLiteral(" 42 ");
        int added = 0;
        QVERIFY(f.archive.append(day, named, &added).succeeded());
        QVERIFY(f.archive.append(day, meta(), &added).succeeded());
        QCOMPARE(added, 6);
        std::vector<ArchivedDownload> list;
        QVERIFY(f.archive.downloads(list).succeeded());
        QCOMPARE(list[0].instrument, QStringLiteral("42"));
        QCOMPARE(list[1].instrument, QStringLiteral("unknown"));
    }

    // An extract is a download file: its records exactly as received, by instrument, time and
    // number; the filters narrow it.
    void extractsRecordsAsReceived()
    {
        Fixture f;
        const QByteArray day = fixture(QStringLiteral("gis.dat"));
        QVERIFY(f.archive.append(day, meta()).succeeded());
        const QList<QByteArray> records = recordLines(day);

        QByteArray all;
        QVERIFY(f.archive.extract({}, all).succeeded());
        // The record of an unreadable date first, then by time.
        const QByteArray expected = "ARCHIVE EXTRACT all\r\nDATA  6\r\nNo.\tID\r\n" + records[2] +
                                    "\r\n" + records[0] + "\r\n" + records[1] + "\r\n" +
                                    records[3] + "\r\n" + records[4] + "\r\n" + records[5] + "\r\n";
        QCOMPARE(all, expected);

        ArchiveSelection one;
        one.id = QStringLiteral("00004");
        one.since = QDate(2026, 4, 1);
        one.until = QDate(2026, 4, 1);
        QByteArray chosen;
        QVERIFY(f.archive.extract(one, chosen).succeeded());
        QCOMPARE(chosen, "ARCHIVE EXTRACT since=2026/04/01 until=2026/04/01 id=00004\r\n"
                         "DATA  1\r\nNo.\tID\r\n" +
                             records[3] + "\r\n");

        // A filter is a value, never part of the query.
        ArchiveSelection odd;
        odd.instrument = QStringLiteral("x' OR '1'='1");
        QVERIFY(f.archive.extract(odd, chosen).succeeded());
        QVERIFY(chosen.contains("DATA  0\r\n"));
    }

    // GDAL reads the file as a GeoPackage: a layer of points in WGS 84, one per record, the
    // records without a position as empty points.
    void gdalReadsTheGeoPackage()
    {
        const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
        if (ogrinfo.isEmpty())
            QSKIP("ogrinfo (gdal-bin) is not installed");
        Fixture f;
        QVERIFY(f.archive.append(fixture(QStringLiteral("gis.dat")), meta()).succeeded());
        QProcess p;
        p.start(ogrinfo, {QStringLiteral("-ro"), QStringLiteral("-al"), f.path(),
                          QStringLiteral("records")});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("ERROR")), qPrintable(err));
        QVERIFY2(out.contains(QStringLiteral("Geometry: Point")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Feature Count: 6")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("ID[\"EPSG\",4326]")) ||
                     out.contains(QStringLiteral("AUTHORITY[\"EPSG\",\"4326\"]")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("POINT (139.7671 35.6812)")), qPrintable(out));
        // 3540.8718 N, 13946.0260 E in degrees and minutes.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("POINT \\(139\\.7671 35\\.6811"))),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("POINT EMPTY")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("生育量G (Real) = 45")), qPrintable(out));
    }

    // A file that is no archive is refused by name, and left as it was.
    void refusesAFileThatIsNoArchive()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.gpkg"));
        QVERIFY(writeFileBytes(path, QByteArray(4096, 'x')));
        Archive archive;
        const Outcome outcome = archive.open(path);
        QCOMPARE(outcome.kind, Outcome::Kind::FileFailed);
        QVERIFY2(outcome.text.contains(path), qPrintable(outcome.text));
        QCOMPARE(readFileBytes(path), QByteArray(4096, 'x'));
    }
};

QTEST_MAIN(TstArchive)
#include "tst_archive.moc"
