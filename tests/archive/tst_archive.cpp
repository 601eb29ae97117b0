#include "archive/archive.h"
#include "pgcluster.h"
#include "testdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <thread>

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

// The outcome's success; its words in the log when it failed.
bool ok(const Outcome &outcome)
{
    if (!outcome.succeeded())
        qWarning("%s", qPrintable(outcome.text));
    return outcome.succeeded();
}

DownloadMeta meta(bool complete = true)
{
    return {QDateTime(QDate(2026, 4, 1), QTime(18, 0)), QStringLiteral("COM1"), QString(),
            complete};
}

// Where the suite's archives live: a GeoPackage file, or a database on the test's own
// PostgreSQL cluster as its superuser (PostGIS where installed) or as a user who may not enable
// PostGIS (plain latitude and longitude).
enum class Backend {
    File,
    Server,
    ServerWithoutPostgis,
};

PgCluster *g_cluster = nullptr;

struct Fixture
{
    explicit Fixture(Backend backend)
    {
        if (backend == Backend::File) {
            target = dir.filePath(QStringLiteral("archive.gpkg"));
        } else {
            const QString user =
                backend == Backend::Server ? QStringLiteral("tevra") : QStringLiteral("plain");
            database = g_cluster->createDatabase(user);
            target = g_cluster->address(database, user);
        }
        QVERIFY(ok(archive.open(target)));
    }
    QString path() const { return target; }

    QTemporaryDir dir;
    QString target;
    QString database;
    Archive archive;
};

} // namespace

// The suite that every kind of archive passes alike.
class TstArchive : public QObject
{
    Q_OBJECT

  public:
    explicit TstArchive(Backend backend) : m_backend(backend) {}

  private slots:
    // A record is stored once per instrument, whatever preamble brought it; each download is a
    // row that says how many records it delivered and how many were new.
    void storesEachRecordOnce()
    {
        Fixture f(m_backend);
        const QByteArray day = fixture(QStringLiteral("gis.dat"));
        int added = -1, delivered = -1;
        QVERIFY(ok(f.archive.append(day, meta(), &added, &delivered)));
        QCOMPARE(added, 6);
        QCOMPARE(delivered, 6);

        // The same log again, under another preamble, with one record more at the end.
        QByteArray again = day;
        again.replace("SN\t1234567890-01\r\n", "Tevra\r\nSN=1234567890-01\r\n");
        again += "7\t00007\t2026/04/01\t09:03:00\r\n";
        QVERIFY(ok(f.archive.append(again, meta(false), &added, &delivered)));
        QCOMPARE(added, 1);
        QCOMPARE(delivered, 7);

        // Another instrument's byte-identical records are its own.
        QByteArray other = day;
        other.replace("SN\t1234567890-01", "SN=OTHER-2");
        QVERIFY(ok(f.archive.append(other, meta(), &added)));
        QCOMPARE(added, 6);

        std::vector<ArchivedDownload> list;
        QVERIFY(ok(f.archive.downloads(list)));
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
        Fixture f(m_backend);
        QByteArray day = fixture(QStringLiteral("gis.dat"));
        day.replace("SN\t1234567890-01\r\n", "");
        DownloadMeta named = meta();
        named.serialHint = QStringLiteral(" 42 ");
        int added = 0;
        QVERIFY(ok(f.archive.append(day, named, &added)));
        QVERIFY(ok(f.archive.append(day, meta(), &added)));
        QCOMPARE(added, 6);
        std::vector<ArchivedDownload> list;
        QVERIFY(ok(f.archive.downloads(list)));
        QCOMPARE(list[0].instrument, QStringLiteral("42"));
        QCOMPARE(list[1].instrument, QStringLiteral("unknown"));
    }

    // An extract is a download file: its records exactly as received, by instrument, time and
    // number; the filters narrow it.
    void extractsRecordsAsReceived()
    {
        Fixture f(m_backend);
        const QByteArray day = fixture(QStringLiteral("gis.dat"));
        QVERIFY(ok(f.archive.append(day, meta())));
        const QList<QByteArray> records = recordLines(day);

        QByteArray all;
        QVERIFY(ok(f.archive.extract({}, all)));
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
        QVERIFY(ok(f.archive.extract(one, chosen)));
        QCOMPARE(chosen, "ARCHIVE EXTRACT since=2026/04/01 until=2026/04/01 id=00004\r\n"
                         "DATA  1\r\nNo.\tID\r\n" +
                             records[3] + "\r\n");

        // A filter is a value, never part of the query.
        ArchiveSelection odd;
        odd.instrument = QStringLiteral("x' OR '1'='1");
        QVERIFY(ok(f.archive.extract(odd, chosen)));
        QVERIFY(chosen.contains("DATA  0\r\n"));
    }

    // Two programs appending at once, the same records and some of their own, lose and double
    // nothing: the database's transactions and unique key decide.
    void concurrentAppends()
    {
        Fixture f(m_backend);
        const QByteArray day = fixture(QStringLiteral("gis.dat"));
        auto run = [&](const QByteArray &extra, int *added, bool *ok) {
            Archive archive;
            *ok = archive.open(f.target).succeeded();
            for (int i = 0; *ok && i < 20; ++i) {
                QByteArray download = day;
                download += extra + QByteArray::number(i) + "\t2026/04/02\t10:00:00\r\n";
                int n = 0;
                *ok = archive.append(download, meta(), &n).succeeded();
                *added += n;
            }
        };
        int addedA = 0, addedB = 0;
        bool okA = false, okB = false;
        std::thread a(run, QByteArray("100\tA"), &addedA, &okA);
        std::thread b(run, QByteArray("100\tB"), &addedB, &okB);
        a.join();
        b.join();
        QVERIFY(okA && okB);
        // The six shared records once, and each side's twenty.
        QCOMPARE(addedA + addedB, 6 + 40);
        QByteArray all;
        QVERIFY(ok(f.archive.extract({}, all)));
        QVERIFY(all.contains("DATA  46\r\n"));
        std::vector<ArchivedDownload> list;
        QVERIFY(ok(f.archive.downloads(list)));
        QCOMPARE(list.size(), std::size_t(40));
    }

    // An archive kept open holds nothing between its operations: after its append, its listing
    // and its extract, another program's append goes through (a read left open would keep the
    // file locked, and the other's commit would fail once the busy wait ran out).
    void holdsNothingBetweenOperations()
    {
        Fixture f(m_backend);
        const QByteArray day = fixture(QStringLiteral("gis.dat"));
        QVERIFY(ok(f.archive.append(day, meta())));
        std::vector<ArchivedDownload> list;
        QVERIFY(ok(f.archive.downloads(list)));
        QByteArray all;
        QVERIFY(ok(f.archive.extract({}, all)));
        Archive other;
        QVERIFY(ok(other.open(f.target)));
        int added = -1;
        QVERIFY(ok(other.append(day + "100\tB\t2026/04/02\t10:00:00\r\n", meta(), &added)));
        QCOMPARE(added, 1);
        // And the first one, still open, sees it and goes on appending.
        QVERIFY(ok(f.archive.extract({}, all)));
        QVERIFY(all.contains("DATA  7\r\n"));
        QVERIFY(ok(f.archive.append(day + "101\tB\t2026/04/02\t10:00:01\r\n", meta(), &added)));
        QCOMPARE(added, 1);
    }

  private:
    Backend m_backend;
};

// What only the GeoPackage file has to show.
class TstGeoPackage : public QObject
{
    Q_OBJECT

  private slots:
    // A download is read in one notation: a record at 0°30'N 0°30'E, which alone reads as
    // 30°N 30°E, is stored at 0.5°E as the rest of its download says.
    void positionsReadOncePerDownload()
    {
        Fixture f(Backend::File);
        auto line = [](const char *no, const char *lat, const char *lon) {
            return QByteArray(no) + "\tA\t2026/04/01\t09:00:00\t1\t1\t1\t1\t1\t1\t1\t1\t1\t" + lat +
                   "\tN\t" + lon + "\tE\t40\r\n";
        };
        QVERIFY(ok(f.archive.append("SN\t1\r\nDATA  2\r\nNo.\tID\r\n" +
                                        line("1", "0030.0000", "0030.0000") +
                                        line("2", "5130.0000", "0030.5000"),
                                    meta())));
        QList<double> longitudes;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(f.path());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT geom FROM records ORDER BY fid")));
            // A GeoPackage header of 8 bytes, then a little-endian WKB point: x at byte 13.
            while (q.next())
                longitudes << qFromLittleEndian<double>(q.value(0).toByteArray().constData() + 13);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        QCOMPARE(longitudes.size(), 2);
        QVERIFY2(std::abs(longitudes[0] - 0.5) < 1e-9, qPrintable(QString::number(longitudes[0])));
        QVERIFY2(std::abs(longitudes[1] - (0.5 + 0.5 / 60)) < 1e-9,
                 qPrintable(QString::number(longitudes[1])));
    }

    // GDAL reads the file as a GeoPackage: a layer of points in WGS 84, one per record, the
    // records without a position as empty points.
    void gdalReadsTheGeoPackage()
    {
        const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
        if (ogrinfo.isEmpty())
            QSKIP("ogrinfo (gdal-bin) is not installed");
        Fixture f(Backend::File);
        QVERIFY(ok(f.archive.append(fixture(QStringLiteral("gis.dat")), meta())));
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
        // 35.6811967 N, 139.7671 E, written with seven decimals.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("POINT \\(139\\.7671 35\\.6811"))),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("POINT EMPTY")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("生育量G (Real) = 45")), qPrintable(out));
    }

    // A file that is no archive is refused by name, and left as it was: bytes that are no
    // database, another program's SQLite database, and a listing of an empty file.
    void refusesAFileThatIsNoArchive_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::newRow("not a database") << QByteArray(4096, 'x') << true;
        QTest::newRow("another database") << QByteArray() << true;
        QTest::newRow("empty file, not to be created") << QByteArray("") << false;
    }
    void refusesAFileThatIsNoArchive()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.gpkg"));
        if (content.isNull()) {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE birds (name TEXT)")));
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        } else {
            QVERIFY(writeFileBytes(path, content));
        }
        const QByteArray before = readFileBytes(path);
        Archive archive;
        const Outcome outcome = archive.open(path, create);
        QCOMPARE(outcome.kind, Outcome::Kind::FileFailed);
        QVERIFY2(outcome.text.contains(path), qPrintable(outcome.text));
        QCOMPARE(readFileBytes(path), before);
    }
};

// What only the server has to show.
class TstServerArchive : public QObject
{
    Q_OBJECT

  private slots:
    // With PostGIS the records carry a point in WGS 84 that QGIS lists as a layer; without it,
    // plain latitude and longitude; both keep records without a position.
    void positionsOnTheServer_data()
    {
        QTest::addColumn<bool>("postgis");
        QTest::newRow("PostGIS") << true;
        QTest::newRow("latitude and longitude") << false;
    }
    void positionsOnTheServer()
    {
        QFETCH(bool, postgis);
        if (postgis && !g_cluster->hasPostgis())
            QSKIP("PostGIS is not installed");
        Fixture f(postgis ? Backend::Server : Backend::ServerWithoutPostgis);
        QVERIFY(ok(f.archive.append(fixture(QStringLiteral("gis.dat")), meta())));
        const QString sql =
            postgis ? QStringLiteral("SELECT \"ID\", ST_X(geom), ST_Y(geom), ST_IsEmpty(geom), "
                                     "ST_SRID(geom) FROM records ORDER BY fid")
                    : QStringLiteral("SELECT \"ID\", longitude, latitude, latitude IS NULL, "
                                     "4326 FROM records ORDER BY fid");
        const QSqlDatabase db = g_cluster->connection(f.database);
        QVERIFY(db.isOpen());
        QSqlQuery q(db);
        QVERIFY(q.exec(sql));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toDouble(), 139.7671);
        QCOMPARE(q.value(2).toDouble(), 35.6812);
        QCOMPARE(q.value(4).toInt(), 4326);
        int empty = 0;
        do
            empty += q.value(3).toBool() ? 1 : 0;
        while (q.next());
        // No position, and the instrument's 0/0 of no fix.
        QCOMPARE(empty, 2);
        if (postgis) {
            QVERIFY(q.exec(QStringLiteral("SELECT type, srid FROM geometry_columns WHERE "
                                          "f_table_name = 'records'")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("POINT"));
            QCOMPARE(q.value(1).toInt(), 4326);
        }
    }

    // A password in the address is used, never shown: not in the name the messages use, not in
    // the message of a failed connection.
    void passwordNeverShown()
    {
        const QString address =
            g_cluster->address(QStringLiteral("nowhere")) + QStringLiteral("&password=s3cret");
        QVERIFY(!Archive::shownTarget(address).contains(QStringLiteral("s3cret")));
        QVERIFY(!Archive::shownTarget(QStringLiteral("postgresql://u:s3cret@db.example:5433/t"))
                     .contains(QStringLiteral("s3cret")));
        Archive archive;
        const Outcome outcome = archive.open(address);
        QCOMPARE(outcome.kind, Outcome::Kind::FileFailed);
        QVERIFY2(outcome.text.contains(QStringLiteral("nowhere")), qPrintable(outcome.text));
        QVERIFY2(!outcome.text.contains(QStringLiteral("s3cret")), qPrintable(outcome.text));
    }

    // A server that is not there fails the archive within its connection time-out.
    void unreachableServer()
    {
        QTemporaryDir empty;
        Archive archive;
        const Outcome outcome = archive.open(
            QStringLiteral("postgresql:///t?host=%1&connect_timeout=2").arg(empty.path()));
        QCOMPARE(outcome.kind, Outcome::Kind::FileFailed);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TstArchive file(Backend::File);
        status |= QTest::qExec(&file, argc, argv);
        TstGeoPackage geoPackage;
        status |= QTest::qExec(&geoPackage, argc, argv);
    }
    PgCluster cluster;
    if (!cluster.ok()) {
        qWarning("PostgreSQL suite not run: %s", qPrintable(cluster.why()));
        return status | (PgCluster::required() ? 1 : 0);
    }
    g_cluster = &cluster;
    {
        TstArchive server(Backend::Server);
        status |= QTest::qExec(&server, argc, argv);
        TstArchive plain(Backend::ServerWithoutPostgis);
        status |= QTest::qExec(&plain, argc, argv);
        TstServerArchive serverOnly;
        status |= QTest::qExec(&serverOnly, argc, argv);
    }
    g_cluster = nullptr;
    return status;
}

#include "tst_archive.moc"
