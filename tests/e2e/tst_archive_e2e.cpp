// The archive end to end: the program run as a process against the simulated instrument, with
// the archive failing in the ways a station meets (locked, read-only, corrupted, a full disk), the
// clear that a download has to earn, and the instrument named by the windows' GET CFG.

#include "archive/archive.h"
#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "filesizelimit.h"
#include "link/qtserialcontrol.h"
#include "pgcluster.h"
#include "programcopy.h"
#include "scriptedprompts.h"
#include "simprocess.h"
#include "testdata.h"
#include "ui/settingslayout.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRecords = 50;
const QString kArchive = QStringLiteral("archive.gpkg");
using SettingsLayout::Command;

// What the archive can meet between two downloads.
enum class Fault {
    LockedForWriting, // another program's write transaction (BEGIN IMMEDIATE)
    LockedExclusive,  // another program writing its pages (BEGIN EXCLUSIVE)
    ReadOnlyFile,
    ReadOnlyFolder,
    Garbage,
    Truncated,
    DiskFull,
};

// Another program's transaction on the archive, held until the object goes.
class ArchiveLock
{
  public:
    ArchiveLock(const QString &path, const char *begin)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        m_ok = db.open() && QSqlQuery(db).exec(QString::fromLatin1(begin));
    }
    ~ArchiveLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(kName, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;
    bool ok() const { return m_ok; }

  private:
    inline static const QString kName = QStringLiteral("other program");
    bool m_ok = false;
};

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The records the instrument sent in an answer to "gd" (the last by default), as its log has
// them: the lines after the count line and the column line.
QList<QByteArray> recordLinesSent(const SimProcess &sim, int occurrence = -1)
{
    const QList<QByteArray> lines = expectedDownload(sim.reply("gd", occurrence));
    qsizetype count = 0;
    while (count < lines.size() && !lines[count].startsWith("DATA  "))
        ++count;
    return lines.mid(count + 2);
}

int recordsSent(const SimProcess &sim)
{
    return int(recordLinesSent(sim).size());
}

QString joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TstArchiveE2e : public QObject
{
    Q_OBJECT

  private slots:
    void archiveFailureKeepsTheDownload_data();
    void archiveFailureKeepsTheDownload();
    void clearIsRefused_data();
    void clearIsRefused();
    void clearIsRefusedAfterAStop();
    void clearAfterAVerifiedDownload();
    void teamArchiveOnAServer();
    void windowsNameTheInstrument_data();
    void windowsNameTheInstrument();
};

void TstArchiveE2e::archiveFailureKeepsTheDownload_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("earlier");      // the archive holds an earlier download
    QTest::addColumn<QString>("reason");    // what the database says
    QTest::addColumn<bool>("keepsWorking"); // a later download archives again
    QTest::newRow("locked for writing")
        << Fault::LockedForWriting << true << "database is locked" << true;
    QTest::newRow("locked exclusively")
        << Fault::LockedExclusive << true << "database is locked" << true;
    QTest::newRow("read-only file") << Fault::ReadOnlyFile << true << "readonly" << true;
    QTest::newRow("read-only folder, no archive yet")
        << Fault::ReadOnlyFolder << false << "unable to open" << true;
    QTest::newRow("garbage") << Fault::Garbage << false << "not a database" << false;
    QTest::newRow("truncated archive") << Fault::Truncated << true << "malformed" << false;
    // The file-size limit stands in for a full disk; SQLite reports its refused write as an I/O
    // error, where a full disk would read "database or disk is full".
    QTest::newRow("disk full, new archive") << Fault::DiskFull << false << "disk I/O error" << true;
    QTest::newRow("disk full, mid-append") << Fault::DiskFull << true << "disk I/O error" << true;
}

// Whatever happens to the archive, the download ends as it does without one: DL.dat the same
// bytes, the conversion written, a message naming the archive and its error, and status 3. What
// the archive held before is still there, byte for byte.
void TstArchiveE2e::archiveFailureKeepsTheDownload()
{
    QFETCH(Fault, fault);
    QFETCH(bool, earlier);
    QFETCH(QString, reason);
    QFETCH(bool, keepsWorking);

    Program program;
    QVERIFY(program.ok);
    SimProcess sim;
    SIM_START_OR_SKIP(sim, program.dir.path(), 1,
                      {"--records", QString::number(kRecords), "--seed", "1"});
    const QString archive = program.path(kArchive);
    QTemporaryDir outbox;
    QVERIFY(setMode(outbox.path(), 0777));
    const QString csv = QDir(outbox.path()).filePath(QStringLiteral("out.csv"));

    // What a run without the archive leaves.
    QCOMPARE(program.run({"--download", "--no-archive", "--dl", "reference.dat"}).code, 0);
    const QByteArray reference = readFileBytes(program.path(QStringLiteral("reference.dat")));
    QVERIFY(reference.contains("DATA  50\r\n"));

    // An earlier download, of other records, from a second instrument.
    std::optional<SimProcess> other;
    if (earlier) {
        other.emplace();
        SIM_START_OR_SKIP(*other, program.dir.path(), 2, {"--records", "5", "--seed", "2"});
        QCOMPARE(program.run({"--download", "--port", "2", "--dl", "earlier.dat"}).code, 0);
    }
    const QByteArray before = readFileBytes(archive);
    QCOMPARE(before.isEmpty(), !earlier);

    std::optional<ArchiveLock> lock;
    std::optional<FileSizeLimit> full;
    bool unprivileged = false;
    switch (fault) {
    case Fault::LockedForWriting:
    case Fault::LockedExclusive:
        break;
    case Fault::ReadOnlyFile:
        QVERIFY(setMode(archive, 0444) && setMode(program.dir.path(), 0777));
        unprivileged = true;
        break;
    case Fault::ReadOnlyFolder:
        // Only DL.dat may be written there, in place.
        QVERIFY(writeFileBytes(program.path(QStringLiteral("DL.dat")), {}));
        QVERIFY(setMode(program.path(QStringLiteral("DL.dat")), 0666) &&
                setMode(program.dir.path(), 0555));
        unprivileged = true;
        break;
    case Fault::Garbage: {
        QByteArray garbage;
        QRandomGenerator random(7);
        while (garbage.size() < 8192)
            garbage += char(random.bounded(256));
        QVERIFY(writeFileBytes(archive, garbage));
        break;
    }
    case Fault::Truncated:
        QVERIFY(writeFileBytes(archive, before.left(before.size() / 2)));
        break;
    case Fault::DiskFull:
        // Room for DL.dat and the conversion, none for the archive to grow.
        full.emplace(qMax<qint64>(before.size(), 2 * reference.size()));
        if (!full->ok())
            QSKIP("needs a file size limit");
        break;
    }
    if (unprivileged) {
        program.asNobody = true;
        QVERIFY(setMode(program.path(QStringLiteral("Tevra.cfg")), 0644));
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(sim.ptyPath()).constData(), Program::kNobody,
                            Program::kNobody) == 0);
    }
    const QByteArray damaged = readFileBytes(archive);
    // Taken last: this process closing any descriptor of the file would release it.
    if (fault == Fault::LockedForWriting || fault == Fault::LockedExclusive) {
        lock.emplace(archive,
                     fault == Fault::LockedForWriting ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE");
        QVERIFY(lock->ok());
    }

    QElapsedTimer waited;
    waited.start();
    const Program::Result r = program.run({"--download", "--csv", csv});
    const qint64 runMs = waited.elapsed();
    full.reset();
    lock.reset();
    setMode(program.dir.path(), 0700);
    setMode(archive, 0644);
    program.asNobody = false;
    if (unprivileged && r.code == 126)
        QSKIP("cannot run the program as an ordinary user");

    QCOMPARE(r.code, 3);
    // A locked archive costs the run one busy time-out of 10 seconds, not one for each statement
    // of the open: an exclusive lock once made it wait twice.
    if (fault == Fault::LockedForWriting || fault == Fault::LockedExclusive)
        QVERIFY2(runMs < 17000, qPrintable(QString::number(runMs)));
    QVERIFY2(r.err.contains(QStringLiteral("計測データ受信...完了")), qPrintable(joined(r.err)));
    // The archive's failure is the run's: its message comes last.
    const QString message = r.err.last();
    QVERIFY2(message.startsWith(QStringLiteral("蓄積ファイルのエラー: ") + archive + " ("),
             qPrintable(joined(r.err)));
    // The database's words tell a locked archive from a full disk, also where the failing
    // statement is the header's read or the transaction's begin or commit.
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(readFileBytes(program.path(QStringLiteral("DL.dat"))), reference);
    QVERIFY(readFileBytes(csv).contains("\r\n50,"));
    // Not a byte of the archive changed: not the earlier download, nor another program's file.
    QCOMPARE(readFileBytes(archive), damaged);

    if (keepsWorking) {
        const Program::Result again = program.run({"--download"});
        QVERIFY2(again.code == 0, qPrintable(joined(again.err)));
        const Program::Result list = program.run({"--archive-list"});
        QCOMPARE(list.code, 0);
        const QList<QByteArray> rows = list.out.trimmed().split('\n');
        QCOMPARE(rows.size(), earlier ? 2 : 1);
        QVERIFY2(rows.last().endsWith("\t50\t50\tcomplete"), rows.last().constData());
    }
}

void TstArchiveE2e::clearIsRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("garbageArchive");
    QTest::addColumn<QString>("why");
    const QString refused = QStringLiteral("データクリアを送りません: ");
    QTest::newRow("count line announces more")
        << QStringList{"--count-delta", "3"} << false
        << refused + QStringLiteral("受信 50 件が件数の行の 53 件と違います");
    QTest::newRow("count line announces fewer")
        << QStringList{"--count-delta", "-3"} << false << refused;
    QTest::newRow("a ? mid-download") << QStringList{"--question-in-record", "30"} << false
                                      << refused + QStringLiteral("受信が完了していません");
    QTest::newRow("archive failed")
        << QStringList{} << true << refused + QStringLiteral("記録を蓄積できませんでした");
}

// A download that did not deliver, or could not keep, every record the instrument holds leaves
// them there: no Clear Data, the reason told, status 1, and the records come again.
void TstArchiveE2e::clearIsRefused()
{
    QFETCH(QStringList, options);
    QFETCH(bool, garbageArchive);
    QFETCH(QString, why);
    Program program;
    QVERIFY(program.ok);
    SimProcess sim;
    SIM_START_OR_SKIP(sim, program.dir.path(), 1,
                      QStringList{"--records", QString::number(kRecords)} + options);
    if (garbageArchive)
        QVERIFY(writeFileBytes(program.path(kArchive), QByteArray(4096, 'x')));

    const Program::Result r = program.run({"--download", "--clear"});
    // A count line that announces fewer records than the instrument holds: the download stops
    // at the count, and only the closing "O" right after it may clear the rest.
    QCOMPARE(r.code, 1);
    QVERIFY(!sim.commands().contains("cc"));
    QVERIFY2(!r.err.filter(why).isEmpty(), qPrintable(joined(r.err)));
    if (garbageArchive)
        QVERIFY2(!r.err.filter(QStringLiteral("蓄積ファイルのエラー: ")).isEmpty(),
                 qPrintable(joined(r.err)));

    program.run({"--download", "--no-archive", "--dl", "again.dat"});
    QCOMPARE(sim.commands().count("gd"), 2);
    QCOMPARE(recordsSent(sim), kRecords);
}

// Ctrl-C mid-download: the run ends as a stopped one does, and nothing is cleared.
void TstArchiveE2e::clearIsRefusedAfterAStop()
{
    Program program;
    QVERIFY(program.ok);
    SimProcess sim;
    SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "500", "--baud", "115200"});
    QProcess run;
    program.start(run, {"--download", "--clear"});
    QVERIFY(waitForLines(program.path(QStringLiteral("DL.dat")), 20));
    ::kill(pid_t(run.processId()), SIGINT);
    QVERIFY(run.waitForFinished(10000));
    const Program::Result r = Program::finished(run);
    QCOMPARE(r.code, 130);
    QCOMPARE(r.err.last(), QStringLiteral("中断 (SIGINT)"));
    // The next command ends the answer still going out; the log then holds every command.
    QCOMPARE(program.run({"--measure"}).code, 0);
    QCOMPARE(sim.commands(), (QList<QByteArray>{"gd", "ms"}));
    // Its complete records are archived, marked as stopped.
    const Program::Result list = program.run({"--archive-list"});
    QVERIFY2(list.out.endsWith("\tstopped\n"), list.out.constData());
}

// A download that delivered what its count line announced and is in the archive is cleared: the
// next download brings nothing.
void TstArchiveE2e::clearAfterAVerifiedDownload()
{
    Program program;
    QVERIFY(program.ok);
    SimProcess sim;
    SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", QString::number(kRecords)});

    const Program::Result r = program.run({"--download", "--clear"});
    QVERIFY2(r.code == 0, qPrintable(joined(r.err)));
    QCOMPARE(sim.commands(), (QList<QByteArray>{"gd", "cc"}));
    QCOMPARE(fileLines(readFileBytes(program.path(QStringLiteral("DL.dat")))),
             expectedDownload(sim.reply("gd")));

    QCOMPARE(program.run({"--download"}).code, 0);
    QCOMPARE(recordsSent(sim), 0);
    QVERIFY(readFileBytes(program.path(QStringLiteral("DL.dat"))).contains("DATA  0\r\n"));
    const Program::Result list = program.run({"--archive-list"});
    QVERIFY2(list.out.split('\n').value(0).endsWith("\t50\t50\tcomplete"), list.out.constData());
}

// Two stations download at once into one PostgreSQL archive: each record once, both downloads
// listed, the extract the union; a station's second download adds nothing; an address's password
// appears nowhere, not even when the server refuses the database.
void TstArchiveE2e::teamArchiveOnAServer()
{
    PgCluster cluster;
    if (!cluster.ok()) {
        if (PgCluster::required())
            QFAIL(qPrintable(cluster.why()));
        QSKIP(qPrintable(cluster.why()));
    }
    const QString address =
        cluster.address(cluster.createDatabase()) + QStringLiteral("&password=s3cret");
    Program one, two;
    QVERIFY(one.ok && two.ok);
    SimProcess simOne, simTwo;
    SIM_START_OR_SKIP(simOne, one.dir.path(), 1, {"--records", "300", "--seed", "1"});
    SIM_START_OR_SKIP(simTwo, two.dir.path(), 1, {"--records", "300", "--seed", "2"});
    QProcess a, b;
    one.start(a, {"--download", "--archive", address});
    two.start(b, {"--download", "--archive", address});
    QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
    const Program::Result ra = Program::finished(a), rb = Program::finished(b);
    QVERIFY2(ra.code == 0, qPrintable(joined(ra.err)));
    QVERIFY2(rb.code == 0, qPrintable(joined(rb.err)));

    QVERIFY2(one.run({"--download", "--archive", address}).code == 0, "second download");
    const Program::Result list = one.run({"--archive-list", "--archive", address});
    QCOMPARE(list.code, 0);
    const QList<QByteArray> rows = list.out.trimmed().split('\n');
    QCOMPARE(rows.size(), 3);
    int added = 0;
    for (const QByteArray &row : rows)
        added += row.split('\t').value(5).toInt();
    QCOMPARE(added, 600);
    QVERIFY2(rows.last().endsWith("\t300\t0\tcomplete"), rows.last().constData());

    QCOMPARE(one.run({"--archive-extract", "all.dat", "--archive", address}).code, 0);
    const QList<QByteArray> all = fileLines(readFileBytes(one.path(QStringLiteral("all.dat"))));
    QCOMPARE(all.value(1), QByteArray("DATA  600"));
    QSet<QByteArray> sent;
    for (SimProcess *sim : {&simOne, &simTwo})
        for (const QByteArray &line : recordLinesSent(*sim, 0))
            sent.insert(line);
    QCOMPARE(QSet<QByteArray>(all.begin() + 3, all.end()), sent);

    const QString missing =
        cluster.address(QStringLiteral("nowhere")) + QStringLiteral("&password=s3cret");
    const Program::Result refused = one.run({"--download", "--archive", missing});
    QCOMPARE(refused.code, 3);
    QVERIFY2(refused.err.last().contains(QStringLiteral("nowhere")),
             qPrintable(joined(refused.err)));
    for (const Program::Result &r : {ra, rb, list, refused})
        QVERIFY2(!(joined(r.err) + QString::fromUtf8(r.out)).contains(QStringLiteral("s3cret")),
                 qPrintable(joined(r.err)));
}

void TstArchiveE2e::windowsNameTheInstrument_data()
{
    QTest::addColumn<bool>("getCfg");
    QTest::addColumn<QByteArray>("serialLine"); // the preamble's; none when empty
    QTest::addColumn<QString>("instrument");
    QTest::newRow("GET CFG, no serial line") << true << QByteArray() << "SIM0000001-01";
    QTest::newRow("no GET CFG, no serial line") << false << QByteArray() << "unknown";
    QTest::newRow("GET CFG, preamble names another")
        << true << QByteArray("SN=OTHER-01") << "OTHER-01";
}

// The windows' GET DATA is archived under the serial number of its preamble; without one, under
// the one GET CFG read in the same run, and "unknown" without that.
void TstArchiveE2e::windowsNameTheInstrument()
{
    QFETCH(bool, getCfg);
    QFETCH(QByteArray, serialLine);
    QFETCH(QString, instrument);
    QTemporaryDir dir;
    QStringList options{"--records", "5", "--no-serial-line"};
    if (!serialLine.isEmpty()) {
        const QString given = QDir(dir.path()).filePath(QStringLiteral("given.dat"));
        QVERIFY(writeFileBytes(given,
                               "INSTRUMENT\n" + serialLine + "\nDATA  2\nNo.\tID\n1\tA\n2\tB\n"));
        options = QStringList{"--download-file", given};
    }
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, options);
    QVERIFY(QFile::copy(QStringLiteral(TEVRA_TEST_DATA "/../data/Tevra.cfg"),
                        QDir(dir.path()).filePath(QStringLiteral("Tevra.cfg"))));

    RealClock clock;
    ScriptedPrompts prompts;
    AppState state(dir.path());
    const QString folder = dir.path();
    Environment env{clock, prompts, nullptr, [folder] { return makeQtSerial(folder); }};
    Windows windows(env, state);
    windows.start();
    SettingsWindow &settings = windows.ensureSettings();
    auto click = [&settings](Command command) {
        settings
            .findChild<QPushButton *>(QStringLiteral("Command1(%1)").arg(static_cast<int>(command)))
            ->click();
    };
    click(Command::PortOpen);
    if (getCfg)
        click(Command::GetCfg);
    click(Command::GetData);
    click(Command::PortClose);
    QVERIFY(prompts.allAnswered());
    QCOMPARE(fileLines(readFileBytes(QDir(dir.path()).filePath(QStringLiteral("DL.dat")))),
             expectedDownload(sim.reply("gd")));

    Archive archive;
    QVERIFY(archive.open(Archive::defaultPath(dir.path()), false).succeeded());
    std::vector<ArchivedDownload> downloads;
    QVERIFY(archive.downloads(downloads).succeeded());
    QCOMPARE(downloads.size(), std::size_t(1));
    QCOMPARE(downloads[0].instrument, instrument);
    QCOMPARE(downloads[0].delivered, recordsSent(sim));
    QCOMPARE(downloads[0].port, QStringLiteral("COM1"));
}

QTEST_MAIN(TstArchiveE2e)
#include "tst_archive_e2e.moc"
