/*
 * Tests how findProgramFolder picks the folder that holds Tevra.cfg and default.cfg, using layouts
 * built under one scratch folder. Only an installed layout, prefix/bin beside prefix/share/tevra3
 * with both files present as files, sends it to a per-user folder, which it seeds from the shared
 * files. Every other layout keeps the executable's own folder. initTestCase clears XDG_DATA_HOME,
 * and init gives each case a fresh HOME, so the expected user folder comes from HOME alone.
 */
#include "core/programfolder.h"
#include "files/commfile.h"
#include "scriptedprompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The shipped contents; seeded copies are compared against these byte for byte.
const QByteArray kShippedCfg = "PTN = 1\r\nDTV = 9600\r\n";
const QByteArray kShippedDefaults = ";defaults\r\nPTN = 1\r\n";

void write(const QString &path, const QByteArray &bytes)
{
    // Makes the parent folders first, so callers can name nested paths such as
    // odd/share/tevra3/default.cfg/x.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // On failure, QVERIFY and QCOMPARE return from this helper only, but the case is still marked
    // failed.
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray read(const QString &path)
{
    QFile file(path);
    // A marker rather than empty bytes, so a missing file never compares equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Every case gets a fresh temporary home, so the per-user folder is whatever the program makes
// of HOME, exactly as at a user's first start.
class TstProgramFolder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_home;

    QString root(const QString &name) const { return m_root.filePath(name); }
    // The folder expected when XDG_DATA_HOME is unset, built from the HOME that init sets.
    QString userFolder() const { return m_home + QStringLiteral("/.local/share/tevra3"); }

    // An installed layout under the scratch folder: prefix/bin and prefix/share/tevra3.
    QString install(const QString &prefix)
    {
        write(root(prefix + "/share/tevra3/Tevra.cfg"), kShippedCfg);
        write(root(prefix + "/share/tevra3/default.cfg"), kShippedDefaults);
        QDir().mkpath(root(prefix + "/bin"));
        return root(prefix + "/bin");
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QCoreApplication::setApplicationName(QStringLiteral("tevra3"));
        // With this unset, the user folder follows HOME; only xdgDataHomeIsHonoured sets it, and
        // it unsets it straight after the call.
        qunsetenv("XDG_DATA_HOME");
    }

    void init()
    {
        // Each case and each data row gets its own home (home1, home2, and so on), so a user
        // folder seeded by one case cannot affect the next.
        static int run = 0;
        m_home = root(QStringLiteral("home%1").arg(++run));
        QVERIFY(QDir().mkpath(m_home));
        qputenv("HOME", QFile::encodeName(m_home));
    }

    void otherLayoutsKeepTheExecutableFolder_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QStringList>("files"); // created below the scratch folder first

        QTest::newRow("build tree")
            << "src/build/default"
            << QStringList{"src/build/default/Tevra.cfg", "src/build/default/default.cfg"};
        QTest::newRow("executable alone") << "alone" << QStringList{};
        QTest::newRow("executable alone in a bin folder") << "user/bin" << QStringList{};
        // Each row breaks one condition of the installed layout: default.cfg missing, the
        // executable not in bin, or default.cfg being a folder.
        QTest::newRow("shared folder without default.cfg")
            << "partial/bin" << QStringList{"partial/share/tevra3/Tevra.cfg"};
        QTest::newRow("shared folder, executable not in bin")
            << "opt/tevra3" << QStringList{"opt/share/tevra3/default.cfg"};
        QTest::newRow("default.cfg is a folder")
            << "odd/bin" << QStringList{"odd/share/tevra3/default.cfg/x"};
    }
    void otherLayoutsKeepTheExecutableFolder()
    {
        QFETCH(QString, exe);
        QFETCH(QStringList, files);
        for (const QString &file : files)
            write(root(file), "PTN = 2\r\n");
        QVERIFY(QDir().mkpath(root(exe)));
        // Snapshot taken before the call, to prove the lookup writes nothing beside the
        // executable.
        const QStringList before = QDir(root(exe)).entryList(QDir::Files);

        QCOMPARE(findProgramFolder(root(exe)), root(exe));
        QCOMPARE(QDir(root(exe)).entryList(QDir::Files), before);
        // A layout that is not installed must not create the user folder either.
        QVERIFY(!QFileInfo::exists(userFolder()));
    }

    void installedCopySeedsTheUserFolder()
    {
        const QString bin = install(QStringLiteral("usr"));

        QCOMPARE(findProgramFolder(bin), userFolder());
        QCOMPARE(read(userFolder() + "/Tevra.cfg"), kShippedCfg);
        QCOMPARE(read(userFolder() + "/default.cfg"), kShippedDefaults);
        // Seeding copies only into the user folder; the bin folder gets nothing.
        QVERIFY(QDir(bin).isEmpty());

        // The user's copy takes saved settings even when the shipped file is read-only.
        const QString shipped = root("usr/share/tevra3/Tevra.cfg");
        // Removing the seeded copy makes the next call seed it again, this time from a read-only
        // shipped file, and the new copy must still be writable by its owner.
        QFile::remove(userFolder() + "/Tevra.cfg");
        QVERIFY(QFile::setPermissions(shipped, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        QCOMPARE(findProgramFolder(bin), userFolder());
        QVERIFY(QFile::permissions(userFolder() + "/Tevra.cfg") & QFileDevice::WriteOwner);
    }

    void usersOwnFilesAreKept_data()
    {
        QTest::addColumn<bool>("linked"); // the user's Tevra.cfg is a link to a missing file
        QTest::newRow("file") << false;
        QTest::newRow("dangling link") << true;
    }
    void usersOwnFilesAreKept()
    {
        QFETCH(bool, linked);
        const QString bin = install(QStringLiteral("usr"));
        const QByteArray mine = "PTN = 4\r\nDTV = 19200\r\n";
        QVERIFY(QDir().mkpath(userFolder()));
        const QString cfg = userFolder() + "/Tevra.cfg";
        // The link points at a file that does not exist; the checks below show the link was
        // neither replaced nor followed to create its target.
        if (linked)
            QVERIFY(QFile::link(root("elsewhere.cfg"), cfg));
        else
            write(cfg, mine);

        QCOMPARE(findProgramFolder(bin), userFolder());
        if (linked) {
            QVERIFY(QFileInfo(cfg).isSymLink());
            QVERIFY(!QFileInfo::exists(root("elsewhere.cfg")));
        } else {
            QCOMPARE(read(cfg), mine);
        }
        // Only the missing file was seeded.
        QCOMPARE(read(userFolder() + "/default.cfg"), kShippedDefaults);
    }

    void xdgDataHomeIsHonoured()
    {
        const QString bin = install(QStringLiteral("pkg/usr"));
        const QString data = root(QStringLiteral("xdg"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString folder = findProgramFolder(bin);
        // Unset before any comparison, so a failing QCOMPARE cannot leave it set for later cases.
        qunsetenv("XDG_DATA_HOME");

        QCOMPARE(folder, data + "/tevra3");
        QCOMPARE(read(folder + "/default.cfg"), kShippedDefaults);
    }

    // A copy of the executable alone still reads default.cfg from its own folder and reports it
    // missing there.
    void aloneTheDefaultsFileStaysMissing()
    {
        QVERIFY(QDir().mkpath(root("single/bin")));
        const QString folder = findProgramFolder(root("single/bin"));
        ScriptedPrompts prompts;
        // The expected text is the prefix passed to readCommFile with 53 appended.
        prompts.expectMessage(QStringLiteral("設定ファイル(default.cfg)オープンエラー. 53"));
        CommSettings comm;
        readCommFile(comm, prompts, QDir(folder).filePath(QStringLiteral("default.cfg")),
                     QStringLiteral("設定ファイル(default.cfg)オープンエラー. "));
        QVERIFY(prompts.allAnswered());
    }
};

// Needs only QCoreApplication, which also supplies the application name set in initTestCase.
QTEST_GUILESS_MAIN(TstProgramFolder)
#include "tst_programfolder.moc"
