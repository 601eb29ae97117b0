// The download keeps every byte the instrument sends: control characters, bytes that code page
// 932 leaves undefined and lead bytes without a partner reach DL.dat unchanged.

#include "linkrig.h"

#include "files/cp932.h"

#include <QFile>
#include <QTest>

class TstDownloadBytes : public QObject
{
    Q_OBJECT

  private slots:
    void everyByteReachesTheFile();
};

void TstDownloadBytes::everyByteReachesTheFile()
{
    QFile fixture(QStringLiteral(TEVRA_TEST_DATA "/export/data/bytes.dat"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();

    LinkRig r;
    // The serial control hands the download characters, each decoded from the bytes on the line.
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer(QStringLiteral("gd"), QString()) +
                                                 Cp932::decode(bytes) + QStringLiteral("O\r\n"));
    Outcome downloaded = r.link.download();

    QVERIFY(r.t.state.dataAcquired);
    QVERIFY(downloaded.succeeded());
    QCOMPARE(r.t.readFile(QStringLiteral("DL.dat")), bytes);
}

QTEST_MAIN(TstDownloadBytes)
#include "tst_download_bytes.moc"
