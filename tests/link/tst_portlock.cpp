// The lock that keeps two programs off one port and names the holder to the one refused.

#include "link/portlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

class TstPortLock : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("tevra3")); }

    // Two names for one device (a COM<n> link and the device itself) are one lock.
    void oneDeviceOneHolder()
    {
        QTemporaryDir dir;
        const QString device = dir.filePath("ttyX");
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device, dir.filePath("COM1")));

        PortLock first(dir.filePath("COM1"));
        QVERIFY(first.tryLock());
        PortLock second(device);
        QVERIFY(!second.tryLock());
        QVERIFY2(second.holder().contains(QString::number(QCoreApplication::applicationPid())),
                 qPrintable(second.holder()));
        QVERIFY(second.holder().startsWith(QStringLiteral("使用中: ")));

        first.unlock();
        QVERIFY(second.tryLock());
        QVERIFY(second.holder().isEmpty());
    }

    // A holder that ended without unlocking (a crash, a kill) does not block the port.
    void holderGone()
    {
        QTemporaryDir dir;
        const QString device = dir.filePath("ttyY");
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        QProcess shell;
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
        QVERIFY(shell.waitForFinished());
        const QByteArray deadPid = shell.readAllStandardOutput().trimmed();
        QVERIFY(!deadPid.isEmpty());
        QFile stale(PortLock::lockFilePath(device));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(deadPid + "\ntevra3\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        stale.close();

        PortLock lock(device);
        QVERIFY(lock.tryLock());
        QVERIFY(lock.isLocked());
    }
};

QTEST_MAIN(TstPortLock)
#include "tst_portlock.moc"
