// The port lock against another serial program on a real pseudo-terminal: picocom, which locks
// the device with flock, and the customary lock file in the system's lock folder, which such
// programs have compiled in (so this test uses the real folder, not one of its own).

#include "link/qtserialcontrol.h"
#include "ptypeer.h"
#include "testdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A pseudo-terminal whose far end stays open, linked as COM1 in a program folder, with the
// places other programs look for its lock.
class Pty : public PtyPeer
{
  public:
    using PtyPeer::PtyPeer;

    // The lock file the customary convention gives this device: /dev/pts/3 is LCK..pts_3.
    QString lockFile() const
    {
        return QStringLiteral("/run/lock/LCK..") + device().mid(5).replace(u'/', u'_');
    }

    // The name cu gives it: /dev/pts/3 is LCK..3.
    QString cuLockFile() const
    {
        return QStringLiteral("/run/lock/LCK..") + device().section(u'/', -1);
    }

    // Whether process pid holds a flock on the device, as the kernel lists it.
    bool flockedBy(qint64 pid) const
    {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(device()).constData(), &st) != 0)
            return false;
        const QByteArray node =
            QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino))
                .toLatin1();
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : locks.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 5 && f[1] == "FLOCK" && f[4] == QByteArray::number(pid) && f[5] == node)
                return true;
        }
        return false;
    }
};

qint64 pidIn(const QString &lockFile)
{
    return readFileBytes(lockFile).trimmed().toLongLong();
}

} // namespace

class TstPortLockInterop : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        m_picocom = QStandardPaths::findExecutable(QStringLiteral("picocom"));
        m_cu = QStandardPaths::findExecutable(QStringLiteral("cu"));
        if (!QFileInfo(QStringLiteral("/run/lock")).isDir())
            QSKIP("no /run/lock on this system");
    }

    // picocom holds the port: the open is refused with the holder's name, leaves no lock file
    // behind, and succeeds once picocom has gone.
    void picocomHolds()
    {
        if (m_picocom.isEmpty())
            QSKIP("picocom is not installed");
        QTemporaryDir dir;
        Pty pty(dir.path());
        QVERIFY(pty.ok());
        QProcess picocom;
        // picocom passes a signal it gets on to its whole process group.
        picocom.setChildProcessModifier([] { ::setsid(); });
        picocom.setStandardInputFile(QProcess::nullDevice());
        picocom.setProcessChannelMode(QProcess::MergedChannels);
        // Quiet, leaving the line as it is, and idle for far longer than the test runs.
        picocom.start(m_picocom, {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-x"),
                                  QStringLiteral("600000"), pty.device()});
        if (!picocom.waitForStarted(10000))
            QSKIP("picocom does not start");
        QTRY_VERIFY2_WITH_TIMEOUT(pty.flockedBy(picocom.processId()) ||
                                      picocom.state() == QProcess::NotRunning,
                                  "picocom never locked the port", 10000);
        if (picocom.state() == QProcess::NotRunning)
            QSKIP(qPrintable(QStringLiteral("picocom cannot run here: ") +
                             QString::fromLocal8Bit(picocom.readAll())));

        QtSerialControl ours(dir.path());
        QCOMPARE(ours.setPortOpen(true), 8010);
        QCOMPARE(ours.openFailureDetail(),
                 QStringLiteral("使用中: picocom (プロセス %1)").arg(picocom.processId()));
        QVERIFY(!QFile::exists(pty.lockFile()));

        picocom.kill();
        QVERIFY(picocom.waitForFinished(10000));
        QCOMPARE(ours.setPortOpen(true), 0);
        ours.setPortOpen(false);
        QVERIFY(!QFile::exists(pty.lockFile()));
    }

    // This program holds the port: the customary lock file names it, picocom is refused, and
    // picocom leaves that file as it was.
    void weHold()
    {
        QTemporaryDir dir;
        Pty pty(dir.path());
        QVERIFY(pty.ok());
        if (m_picocom.isEmpty())
            QSKIP("picocom is not installed");
        QtSerialControl ours(dir.path());
        QCOMPARE(ours.setPortOpen(true), 0);
        const QByteArray mine =
            QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10, ' ') + '\n';
        QCOMPARE(readFileBytes(pty.lockFile()), mine);

        QProcess picocom;
        // picocom passes a signal it gets on to its whole process group.
        picocom.setChildProcessModifier([] { ::setsid(); });
        picocom.setStandardInputFile(QProcess::nullDevice());
        picocom.setProcessChannelMode(QProcess::MergedChannels);
        // Open, set up the line and leave at once: that is, unless the port is taken.
        picocom.start(m_picocom, {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-X"),
                                  pty.device()});
        if (!picocom.waitForFinished(10000)) {
            picocom.kill();
            picocom.waitForFinished(5000);
            QFAIL("picocom did not end");
        }
        const QString said = QString::fromLocal8Bit(picocom.readAll());
        QVERIFY2(picocom.exitStatus() == QProcess::NormalExit && picocom.exitCode() != 0,
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("cannot lock")), qPrintable(said));
        QCOMPARE(readFileBytes(pty.lockFile()), mine);

        ours.setPortOpen(false);
        QVERIFY(!QFile::exists(pty.lockFile()));
    }

    // cu holds the port by its lock file alone: the open is refused with cu's name, and once cu
    // has been killed, the lock it left behind is taken over.
    void cuHolds()
    {
        if (m_cu.isEmpty())
            QSKIP("cu is not installed");
        QTemporaryDir dir;
        Pty pty(dir.path());
        QVERIFY(pty.ok());
        QProcess cu;
        startCu(cu, pty);
        auto stop = qScopeGuard([&] { endCu(cu); });
        QTRY_VERIFY_WITH_TIMEOUT(pidIn(pty.cuLockFile()) > 0 || cu.state() == QProcess::NotRunning,
                                 10000);
        if (cu.state() == QProcess::NotRunning)
            QSKIP(qPrintable(QStringLiteral("cu cannot run here: ") +
                             QString::fromLocal8Bit(cu.readAll())));
        const QByteArray theirs = readFileBytes(pty.cuLockFile());

        QtSerialControl ours(dir.path());
        QCOMPARE(ours.setPortOpen(true), 8010);
        QCOMPARE(ours.openFailureDetail(),
                 QStringLiteral("使用中: cu (プロセス %1)").arg(pidIn(pty.cuLockFile())));
        QCOMPARE(readFileBytes(pty.cuLockFile()), theirs);
        QVERIFY(!QFile::exists(pty.lockFile()));

        endCu(cu);
        QCOMPARE(readFileBytes(pty.cuLockFile()), theirs);
        QCOMPARE(ours.setPortOpen(true), 0);
        QCOMPARE(pidIn(pty.cuLockFile()), QCoreApplication::applicationPid());
        ours.setPortOpen(false);
        QVERIFY(!QFile::exists(pty.cuLockFile()));
    }

    // This program holds the port: cu finds the line in use.
    void weHoldAgainstCu()
    {
        if (m_cu.isEmpty())
            QSKIP("cu is not installed");
        QTemporaryDir dir;
        Pty pty(dir.path());
        QVERIFY(pty.ok());
        QtSerialControl ours(dir.path());
        QCOMPARE(ours.setPortOpen(true), 0);
        const QByteArray mine =
            QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10, ' ') + '\n';
        QCOMPARE(readFileBytes(pty.cuLockFile()), mine);

        QProcess cu;
        startCu(cu, pty);
        auto stop = qScopeGuard([&] { endCu(cu); });
        QVERIFY(cu.waitForFinished(10000));
        const QString said = QString::fromLocal8Bit(cu.readAll());
        QVERIFY2(cu.exitCode() != 0 && said.contains(QStringLiteral("Line in use")),
                 qPrintable(said));
        QCOMPARE(readFileBytes(pty.cuLockFile()), mine);
        ours.setPortOpen(false);
        QVERIFY(!QFile::exists(pty.cuLockFile()));
    }

    // A lock file another program left in the real folder, in the customary format: a live
    // holder is honoured and named and its file kept as it was; a gone one is taken over.
    void otherProgramsLockFile_data()
    {
        QTest::addColumn<bool>("alive");
        QTest::newRow("live holder") << true;
        QTest::newRow("holder gone") << false;
    }
    void otherProgramsLockFile()
    {
        QFETCH(bool, alive);
        QTemporaryDir dir;
        Pty pty(dir.path());
        QVERIFY(pty.ok());
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(sleeper.waitForStarted());
        const qint64 pid = sleeper.processId();
        if (!alive) {
            sleeper.kill();
            QVERIFY(sleeper.waitForFinished());
        }
        const QByteArray theirs = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
        QFile file(pty.lockFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(theirs);
        file.close();
        auto tidy = qScopeGuard([&] {
            sleeper.kill();
            sleeper.waitForFinished();
            if (readFileBytes(pty.lockFile()) == theirs)
                QFile::remove(pty.lockFile());
        });

        QtSerialControl ours(dir.path());
        if (alive) {
            QCOMPARE(ours.setPortOpen(true), 8010);
            QCOMPARE(ours.openFailureDetail(),
                     QStringLiteral("使用中: sleep (プロセス %1)").arg(pid));
            QCOMPARE(readFileBytes(pty.lockFile()), theirs);
        } else {
            QCOMPARE(ours.setPortOpen(true), 0);
            QCOMPARE(readFileBytes(pty.lockFile()).trimmed(),
                     QByteArray::number(QCoreApplication::applicationPid()));
            ours.setPortOpen(false);
            QVERIFY(!QFile::exists(pty.lockFile()));
        }
    }

    // A lock file QSerialPort would not get past (another user's, left by a crash, which this
    // user may not remove; here one of a running process, which QLockFile does not remove
    // either) does not keep the port shut.
    void serialPortsOwnLeftover()
    {
        QTemporaryDir dir;
        Pty pty(dir.path());
        QVERIFY(pty.ok());
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(sleeper.waitForStarted());
        const QString leftover =
            QStringLiteral("/run/lock/LCK.._") + pty.device().mid(5).replace(u'/', u'_');
        const QByteArray content = QByteArray::number(sleeper.processId()) + "\nsleep\n" +
                                   QSysInfo::machineHostName().toUtf8() + '\n';
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        auto tidy = qScopeGuard([&] {
            sleeper.kill();
            sleeper.waitForFinished();
            QFile::remove(leftover);
        });

        QtSerialControl ours(dir.path());
        QCOMPARE(ours.setPortOpen(true), 0);
        QCOMPARE(pidIn(pty.lockFile()), QCoreApplication::applicationPid());
        QCOMPARE(readFileBytes(leftover), content);
        ours.setPortOpen(false);
    }

  private:
    // cu runs as its own user (uucp), so the device must be open to it.
    void startCu(QProcess &cu, const Pty &pty)
    {
        QVERIFY(::chmod(QFile::encodeName(pty.device()).constData(), 0666) == 0);
        // Its own process group, so that all of it can be killed (it forks in two).
        cu.setChildProcessModifier([] { ::setsid(); });
        cu.setStandardInputFile(QProcess::nullDevice());
        cu.setProcessChannelMode(QProcess::MergedChannels);
        cu.start(m_cu, {QStringLiteral("-l"), pty.device(), QStringLiteral("-s"),
                        QStringLiteral("9600")});
        QVERIFY(cu.waitForStarted(10000));
    }
    // Killed outright: it leaves its lock file behind, as a crashed cu would.
    static void endCu(QProcess &cu)
    {
        if (cu.state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(cu.processId()), SIGKILL);
        cu.waitForFinished(10000);
    }

    QString m_picocom;
    QString m_cu;
};

QTEST_MAIN(TstPortLockInterop)
#include "tst_portlock_interop.moc"
