// How the serial control over a pseudo-terminal cuts received bytes into characters: control
// characters keep their code points, and a lead byte whose pair code page 932 does not define is
// a character of its own, and so is the byte after it, even where that byte lies in the trail
// range. The read-out and the download take their characters from here.

#include "files/cp932.h"
#include "link/qtserialcontrol.h"
#include "ptypeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TstSerialBytes : public QObject
{
    Q_OBJECT

  private slots:
    void receivedBytesKeepTheirValues();
};

void TstSerialBytes::receivedBytesKeepTheirValues()
{
    QTemporaryDir dir;
    PtyPeer pty(dir.path());
    if (!pty.ok())
        QSKIP("no pseudo-terminal");

    QtSerialControl comm(dir.path());
    QCOMPARE(comm.setCommPort(1), 0);
    QCOMPARE(comm.setSettings(QStringLiteral("9600,N,8,1")), 0);
    QCOMPARE(comm.setPortOpen(true), 0);

    // 0x85 0x40 and 0xEB 0x4F lie in the lead and trail ranges but name no character; SUB, FS
    // and DEL are their own code points next to double-byte text too.
    const QByteArray bytes("\x1a\x1c\x7f\x85\x40\xebO\x82\xa0\x9f\r");
    QCOMPARE(::write(pty.fd(), bytes.constData(), bytes.size()), ssize_t(bytes.size()));
    QTRY_COMPARE(comm.inBufferCount(), 10);
    QStringList got;
    while (comm.inBufferCount() > 0)
        got << comm.input();
    const auto alone = [](const char *byte) { return Cp932::decode(byte); };
    QCOMPARE(got, (QStringList{"\x1a", "\x1c", "\x7f", alone("\x85"), "@", alone("\xeb"), "O", "あ",
                               alone("\x9f"), "\r"}));

    comm.setPortOpen(false);
    pty.hangUp();
}

QTEST_GUILESS_MAIN(TstSerialBytes)
#include "tst_serial_bytes.moc"
