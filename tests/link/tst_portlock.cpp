// The lock that keeps two programs off one port and names the holder to the one refused, in a
// lock folder of the test's own (the real one is the interoperation test's).

#include "link/portlock.h"
#include "testdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/file.h>

namespace {

// The customary content: the process id as ten characters, right-aligned, and a newline.
QByteArray customary(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// A process that runs as long as the test needs it (another program, as far as locks go).
struct Sleeper
{
    Sleeper()
    {
        process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        process.waitForStarted();
    }
    ~Sleeper()
    {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
    QProcess process;
};

// The id of a process that has ended.
qint64 deadPid()
{
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    shell.waitForFinished();
    return shell.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

class TstPortLock : public QObject
{
    Q_OBJECT

  private slots:
    void init()
    {
        QVERIFY(m_folder.isValid() && m_devices.isValid());
        PortLock::setLockFolder(m_folder.path());
        m_device = m_devices.filePath(QStringLiteral("ttyX"));
        QVERIFY(writeFileBytes(m_device, {}));
    }
    void cleanup()
    {
        PortLock::setLockFolder({});
        for (const QString &f : QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(m_folder.filePath(f));
    }

    // Two names for one device (a COM<n> link and the device itself) are one lock, and the
    // lock file holds this process's id in the customary format.
    void oneDeviceOneHolder()
    {
        QVERIFY(QFile::link(m_device, m_devices.filePath(QStringLiteral("COM1"))));
        auto unlink = qScopeGuard([&] { QFile::remove(m_devices.filePath("COM1")); });
        const QStringList files = PortLock::lockFilePaths(m_device);
        QCOMPARE(PortLock::lockFilePaths(m_devices.filePath(QStringLiteral("COM1"))), files);
        QCOMPARE(files.size(), 1);

        PortLock first(m_devices.filePath(QStringLiteral("COM1")));
        QVERIFY(first.tryLock());
        QCOMPARE(readFileBytes(files[0]), customary(QCoreApplication::applicationPid()));
        QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        PortLock second(m_device);
        QVERIFY(!second.tryLock());
        QVERIFY2(second.holder().startsWith(QStringLiteral("使用中: ")) &&
                     second.holder().endsWith(
                         QStringLiteral(" (プロセス %1)").arg(QCoreApplication::applicationPid())),
                 qPrintable(second.holder()));
        QCOMPARE(readFileBytes(files[0]), customary(QCoreApplication::applicationPid()));

        first.unlock();
        QVERIFY(!QFile::exists(files[0]));
        QVERIFY(second.tryLock());
        QVERIFY(second.holder().isEmpty());
    }

    // A lock file already there: one whose process runs is honoured, named and kept as it was,
    // in whatever layout its program wrote the id; one whose process has gone, or that holds no
    // process id, is taken over.
    void existingLockFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // %1 is the process id
        QTest::addColumn<bool>("alive");
        QTest::newRow("live, customary") << QByteArray("%1") << true;
        QTest::newRow("live, left-aligned") << QByteArray("%1\n") << true;
        QTest::newRow("live, QLockFile's lines") << QByteArray("%1\nsleep\nhost\n") << true;
        QTest::newRow("gone, customary") << QByteArray("%1") << false;
        QTest::newRow("gone, QLockFile's lines") << QByteArray("%1\nsleep\nhost\n") << false;
        QTest::newRow("garbage") << QByteArray("not a process\n") << false;
        // An earlier process with this process's id, which is running but holds no port.
        QTest::newRow("this process's id") << QByteArray("this") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("binary") << QByteArray("\x12\x34\x00\x00", 4) << false;
    }
    void existingLockFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, alive);
        Sleeper sleeper;
        const qint64 pid = content == "this" ? QCoreApplication::applicationPid()
                           : alive           ? sleeper.pid()
                                             : deadPid();
        if (content == "this")
            content = "%1";
        QVERIFY(pid > 0);
        if (content == "%1")
            content = customary(pid);
        content.replace("%1", QByteArray::number(pid));
        const QString file = PortLock::lockFilePaths(m_device).first();
        QVERIFY(writeFileBytes(file, content));

        PortLock lock(m_device);
        if (alive) {
            QVERIFY(!lock.tryLock());
            QCOMPARE(lock.holder(), QStringLiteral("使用中: sleep (プロセス %1)").arg(pid));
            QCOMPARE(readFileBytes(file), content);
            lock.unlock();
            QCOMPARE(readFileBytes(file), content);
        } else {
            QVERIFY(lock.tryLock());
            QCOMPARE(readFileBytes(file), customary(QCoreApplication::applicationPid()));
        }
    }

    // Unlocking removes the lock file only while it still names this process.
    void unlockLeavesOthersFile()
    {
        PortLock lock(m_device);
        QVERIFY(lock.tryLock());
        Sleeper other;
        const QString file = PortLock::lockFilePaths(m_device).first();
        QVERIFY(writeFileBytes(file, customary(other.pid())));
        lock.unlock();
        QCOMPARE(readFileBytes(file), customary(other.pid()));
        QVERIFY(!lock.isLocked());
    }

    // A device below /dev is named as the other serial programs name it, in the system's lock
    // folder, whatever the temporary, home and working folders are.
    void systemNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("serial") << "/dev/ttyS0" << QStringList{"LCK..ttyS0"};
        QTest::newRow("USB adapter") << "/dev/ttyUSB0" << QStringList{"LCK..ttyUSB0"};
        // The path's own name as picocom and minicom give it, and cu's (its last part).
        QTest::newRow("pseudo-terminal") << "/dev/pts/93" << QStringList{"LCK..pts_93", "LCK..93"};
    }
    void systemNames()
    {
        QFETCH(QString, device);
        QFETCH(QStringList, names);
        PortLock::setLockFolder({});
        const QString folder = QFileInfo(QStringLiteral("/run/lock")).isDir()
                                   ? QStringLiteral("/run/lock")
                                   : QStringLiteral("/var/lock");
        if (!QFileInfo(folder).isDir())
            QSKIP("no system lock folder here");
        QStringList expected;
        for (const QString &name : names)
            expected << folder + u'/' + name;

        QCOMPARE(PortLock::lockFilePaths(device), expected);
        const QByteArray tmp = qgetenv("TMPDIR");
        const QByteArray home = qgetenv("HOME");
        const QString cwd = QDir::currentPath();
        auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", tmp);
            qputenv("HOME", home);
            QDir::setCurrent(cwd);
        });
        qputenv("TMPDIR", QFile::encodeName(m_devices.path()));
        qputenv("HOME", QFile::encodeName(m_devices.path()));
        QVERIFY(QDir::setCurrent(m_devices.path()));
        QCOMPARE(PortLock::lockFilePaths(device), expected);
        qunsetenv("TMPDIR");
        QCOMPARE(PortLock::lockFilePaths(device), expected);
    }

    // Without a lock folder the port is not refused, and no lock file goes anywhere else.
    void noLockFolder()
    {
        PortLock::setLockFolder(m_folder.filePath(QStringLiteral("missing")));
        PortLock lock(m_device);
        QVERIFY(lock.tryLock());
        QVERIFY(lock.isLocked());
        QVERIFY(QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(QDir(m_devices.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
                QStringList{QStringLiteral("ttyX")});
    }

    // The device's own lock, the one picocom takes: refused while another open of it holds
    // flock, with the holder named from the kernel's list.
    void deviceLock()
    {
        QFile held(m_device);
        QVERIFY(held.open(QIODevice::ReadWrite));
        QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

        QFile mine(m_device);
        QVERIFY(mine.open(QIODevice::ReadWrite));
        PortLock lock(m_device);
        QVERIFY(lock.tryLock());
        QVERIFY(!lock.lockDevice(mine.handle()));
#ifdef Q_OS_LINUX
        QVERIFY2(lock.holder().endsWith(
                     QStringLiteral(" (プロセス %1)").arg(QCoreApplication::applicationPid())),
                 qPrintable(lock.holder()));
#endif
        held.close();
        QVERIFY(lock.lockDevice(mine.handle()));
        QVERIFY(lock.holder().isEmpty());
    }

  private:
    QTemporaryDir m_folder;
    QTemporaryDir m_devices;
    QString m_device;
};

QTEST_MAIN(TstPortLock)
#include "tst_portlock.moc"
