// The data download: count handling, progress, what reaches DL.dat, and how failures end.

#include "linkrig.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString kErrorText = QStringLiteral("測定器設定の受信 通信エラー");
const QString kTimeoutText = QStringLiteral("測定器設定の受信 通信タイムアウト");
const QString kDone = QStringLiteral("計測データ受信...完了");

QString crlf(const QStringList &lines)
{
    QString out;
    for (const QString &l : lines)
        out += l + QStringLiteral("\r\n");
    return out;
}

// DL.dat as lines; its bytes are ASCII in these cases.
QStringList fileLines(const QByteArray &bytes)
{
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TstDownload : public QObject
{
    Q_OBJECT

  private slots:
    void example();
    void countHandling_data();
    void countHandling();
    void failureIsReportedToTheCaller();
    void closedPortEndsAtOnce();
    void fileIsEmptiedOnlyAfterTheEcho();
    void portGoneBeforeTheEchoKeepsTheFile();
    void portGoneKeepsCompleteLines();
    void deliveringTransferOutlivesTheDeadline();
    void silenceLimitCountsFromTheLastCharacter();
    void lastDownloadSurvivesUntilTheFirstLine_data();
    void lastDownloadSurvivesUntilTheFirstLine();
    void shortDownloadSaysHowManyCame();
    void endConfirmedOnlyByTheClosingO_data();
    void endConfirmedOnlyByTheClosingO();
    void fileCannotBeCreated();
    void writeFails();
    void endlessLineIsCut();
    void silentWaitDoesNotSpin();
};

void TstDownload::example()
{
    LinkRig r;
    r.t.writeFile(QStringLiteral("DL.dat"), "old content that must go\r\n");
    r.serial.onCommand(QStringLiteral("gd"),
                       FakeSerial::answer("gd", "") +
                           crlf({"測定器データ\u3000一覧", "VER=2.10", "DATA  2",
                                 "No.\tID\t日付\t時刻", "1\t001\t2013/04/01\t09:05:03"}));
    r.serial.feedAt(1000, QStringLiteral("2\t002\t2013/04/01\t09:15:03\r\nO\r\n"));

    struct
    {
        bool visible = false;
        QString caption;
        int max = -1, value = -1;
        QString label;
        bool acquired = false;
    } mid;
    r.t.clock.at(500, [&] {
        mid = {r.progress.exists, r.progress.caption,  r.progress.max,
               r.progress.value,  r.status.onScreen(), r.t.state.dataAcquired};
    });

    Outcome downloaded = r.link.download();

    QFile golden(QStringLiteral(TEVRA_TEST_DATA "/link/golden/download_example.dat"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(r.t.readFile(QStringLiteral("DL.dat")), golden.readAll());

    QVERIFY(mid.visible);
    QCOMPARE(mid.caption, QStringLiteral("計測データ受信中..."));
    QCOMPARE(mid.max, 2);
    QCOMPARE(mid.value, 1);
    QCOMPARE(mid.label, QStringLiteral("計測データ受信中...1 / 2"));
    QVERIFY(mid.acquired);

    QCOMPARE(r.serial.log.mid(0, 2), (QStringList{"clear", "out:gd\r"}));
    QCOMPARE(r.status.screens,
             (QStringList{"計測データ受信中...", "計測データ受信中...0 / 2",
                          "計測データ受信中...1 / 2", "計測データ受信中...2 / 2", kDone}));
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{kDone, 100}}));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
    QVERIFY(r.t.state.dataAcquired);
    QVERIFY(!r.progress.exists);
    QVERIFY(downloaded.succeeded());
    // The verdict after the last record is left for the next command to discard.
    QVERIFY(r.serial.inBufferCount() > 0);
}

void TstDownload::countHandling_data()
{
    QTest::addColumn<QString>("reply"); // after the echo
    QTest::addColumn<QStringList>("file");
    QTest::addColumn<QString>("failure"); // "" = a normal end
    QTest::addColumn<QStringList>("progress");

    const QString cols = QStringLiteral("cols");
    QTest::newRow("count 0") << crlf({"DATA  0", cols, "r1", "O"}) << QStringList{"DATA  0", cols}
                             << "" << QStringList{"0 / 0", "0 / 0"};
    QTest::newRow("no count") << crlf({"DATA", cols, "r1", "O"}) << QStringList{"DATA", cols} << ""
                              << QStringList{"0 / ", "0 / "};
    QTest::newRow("count not a number")
        << crlf({"DATA  x1", cols, "r1"}) << QStringList{"DATA  x1", cols} << ""
        << QStringList{"0 / x1", "0 / x1"};
    // Characters 5 and 6 are never looked at.
    QTest::newRow("DATA 12 reads 2")
        << crlf({"DATA 12", cols, "r1", "r2", "r3"}) << QStringList{"DATA 12", cols, "r1", "r2"}
        << "" << QStringList{"0 / 2", "0 / 2", "1 / 2", "2 / 2"};
    QTest::newRow("DATA=12 reads 2")
        << crlf({"DATA=12", cols, "r1", "r2"}) << QStringList{"DATA=12", cols, "r1", "r2"} << ""
        << QStringList{"0 / 2", "0 / 2", "1 / 2", "2 / 2"};
    QTest::newRow("O before the count")
        << crlf({"pre", "O", "DATA  2", cols}) << QStringList{"pre"} << "" << QStringList();
    QTest::newRow("empty lines count only after the count line")
        << crlf({"", "pre", "DATA  2", cols, "", "r2", "r3"})
        << QStringList{"pre", "DATA  2", cols, "r2"} << ""
        << QStringList{"0 / 2", "0 / 2", "1 / 2", "2 / 2"};
    QTest::newRow("LF is never part of a line")
        << "DATA  1\r\nco\nls\r\nr\n1\r\n"
        << QStringList{"DATA  1", cols, "r1"} << "" << QStringList{"0 / 1", "0 / 1", "1 / 1"};
    QTest::newRow("negative count ends at once")
        << crlf({"DATA  -1", cols}) << QStringList{"DATA  -1"} << "" << QStringList{"0 / -1"};
    QTest::newRow("second DATA line restarts the count")
        << crlf({"DATA  1", cols, "DATA  2", "cols2", "r1", "r2", "r3"})
        << QStringList{"DATA  1", cols, "DATA  2", "cols2", "r1", "r2"} << ""
        << QStringList{"0 / 1", "0 / 1", "0 / 2", "0 / 2", "1 / 2", "2 / 2"};
    QTest::newRow("? in a record")
        << crlf({"DATA  2", cols}) + "r1?\r\n"
        << QStringList{"DATA  2", cols} << kErrorText << QStringList{"0 / 2", "0 / 2"};
    QTest::newRow("? before the count") << "pre?\r\n"
                                        << QStringList() << kErrorText << QStringList();
    QTest::newRow("time-out") << crlf({"DATA  2", cols, "r1"}) + "r2"
                              << QStringList{"DATA  2", cols, "r1"} << kTimeoutText
                              << QStringList{"0 / 2", "0 / 2", "1 / 2"};
}

void TstDownload::countHandling()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, file);
    QFETCH(QString, failure);
    QFETCH(QStringList, progress);

    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") + reply);

    r.link.download();

    QCOMPARE(fileLines(r.t.readFile(QStringLiteral("DL.dat"))), file);
    QCOMPARE(r.t.state.dataAcquired, failure.isEmpty());

    // Each line's progress reaches the screen as it comes; a failure's text stays on screen for
    // the 5-second pause and the short one after it, a success shows its own text for that.
    QStringList screens{QStringLiteral("計測データ受信中...")};
    for (const QString &p : progress)
        if (screens.last() != "計測データ受信中..." + p)
            screens << "計測データ受信中..." + p;
    screens << (failure.isEmpty() ? kDone : failure);
    QCOMPARE(r.status.screens, screens);
    using Pauses = QList<ScreenStatus::Pause>;
    const Pauses pauses =
        failure.isEmpty() ? Pauses{{kDone, 100}} : Pauses{{failure, 5000}, {failure, 100}};
    QCOMPARE(r.status.pauses(), pauses);
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
    if (failure == kTimeoutText) // 8 minutes after the echo, then the pause
        QVERIFY(r.elapsed() > 480000 + 5100 && r.elapsed() < 481000 + 5100);
    QVERIFY(!r.progress.exists);
}

void TstDownload::failureIsReportedToTheCaller()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") + "r?");
    Outcome downloaded = r.link.download();
    QCOMPARE(downloaded.kind, Outcome::Kind::Rejected);
    QCOMPARE(downloaded.text, kErrorText);

    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") + "O\r\n");
    downloaded = r.link.download();
    QVERIFY(downloaded.succeeded());
    QVERIFY(downloaded.text.isEmpty());
}

// Nothing can arrive on a closed port (a failed PORT OPEN still shows the open pattern): the
// last good download stays, nothing is sent, and the user reads why for the whole pause.
void TstDownload::closedPortEndsAtOnce()
{
    LinkRig r;
    r.serial.setPortOpen(false);
    r.t.writeFile(QStringLiteral("DL.dat"), "old\r\n");

    Outcome downloaded = r.link.download();

    QCOMPARE(r.elapsed(), qint64(5000 + 100));
    QVERIFY(r.serial.outputs.isEmpty());
    QCOMPARE(downloaded.text, kTimeoutText);
    QCOMPARE(downloaded.kind, Outcome::Kind::TimedOut);
    QVERIFY(!r.t.state.dataAcquired);
    QCOMPARE(r.t.readFile(QStringLiteral("DL.dat")), QByteArray("old\r\n"));
    QCOMPARE(r.status.pauses(),
             (QList<ScreenStatus::Pause>{{kTimeoutText, 5000}, {kTimeoutText, 100}}));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
}

// A port that goes away before anything of the download arrived leaves the last download too.
void TstDownload::portGoneBeforeTheEchoKeepsTheFile()
{
    LinkRig r;
    r.t.writeFile(QStringLiteral("DL.dat"), "old\r\n");
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") + crlf({"O"}), 3000);
    r.serial.goneAt(1000);

    Outcome downloaded = r.link.download();

    QCOMPARE(r.t.readFile(QStringLiteral("DL.dat")), QByteArray("old\r\n"));
    QCOMPARE(downloaded.text, kTimeoutText);
    QCOMPARE(downloaded.kind, Outcome::Kind::TimedOut);
    QVERIFY(!r.t.state.dataAcquired);
}

// The old download is kept until the instrument has answered; then it is replaced.
void TstDownload::fileIsEmptiedOnlyAfterTheEcho()
{
    LinkRig r;
    r.t.writeFile(QStringLiteral("DL.dat"), "old\r\n");
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") + crlf({"O"}), 3000);
    QByteArray duringEchoWait;
    r.t.clock.at(2000, [&] { duringEchoWait = r.t.readFile(QStringLiteral("DL.dat")); });

    r.link.download();

    QCOMPARE(duringEchoWait, QByteArray("old\r\n"));
    QCOMPARE(r.t.readFile(QStringLiteral("DL.dat")), QByteArray());
    QVERIFY(r.t.state.dataAcquired);
}

void TstDownload::portGoneKeepsCompleteLines()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"),
                       FakeSerial::answer("gd", "") + crlf({"DATA  3", "cols", "r1"}) + "r2 half");
    r.serial.goneAt(2000);

    Outcome downloaded = r.link.download();

    QCOMPARE(fileLines(r.t.readFile(QStringLiteral("DL.dat"))),
             (QStringList{"DATA  3", "cols", "r1"}));
    QCOMPARE(downloaded.text, kTimeoutText);
    QCOMPARE(downloaded.kind, Outcome::Kind::TimedOut);
    QVERIFY(!r.t.state.dataAcquired);
    QVERIFY(r.elapsed() < 2000 + 5100 + 10);
}

// The deadline is only looked at when nothing waits: a line error's pause that carries the clock
// past it while records are still waiting must not cut the transfer off.
void TstDownload::deliveringTransferOutlivesTheDeadline()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", ""));
    r.serial.feedAt(479500, crlf({"DATA  2", "cols", "r1", "r2"}));
    r.serial.eventAt(479500, 1004);

    Outcome downloaded = r.link.download();

    QVERIFY(r.elapsed() > 480000 + 1000);
    QVERIFY(downloaded.succeeded());
    QVERIFY(r.t.state.dataAcquired);
    QCOMPARE(fileLines(r.t.readFile(QStringLiteral("DL.dat"))),
             (QStringList{"DATA  2", "cols", "r1", "r2"}));
}

// A full instrument at 9,600 baud streams for far longer than eight minutes; only eight minutes
// without a character end the transfer.
void TstDownload::silenceLimitCountsFromTheLastCharacter()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"),
                       FakeSerial::answer("gd", "") + crlf({"DATA  20", "cols"}));
    QStringList expected{"DATA  20", "cols"};
    // A record every 7 minutes: 20 of them span 140 minutes.
    for (int i = 1; i <= 20; ++i) {
        const QString record = QStringLiteral("r%1").arg(i);
        r.serial.feedAt(qint64(i) * 7 * 60000, crlf({record}));
        expected << record;
    }
    Outcome downloaded = r.link.download();
    QVERIFY(downloaded.succeeded());
    QCOMPARE(fileLines(r.t.readFile(QStringLiteral("DL.dat"))), expected);

    // Silence after the third record: the limit runs from its last character.
    LinkRig s;
    s.serial.onCommand(QStringLiteral("gd"),
                       FakeSerial::answer("gd", "") + crlf({"DATA  5", "cols"}));
    for (int i = 1; i <= 3; ++i)
        s.serial.feedAt(qint64(i) * 7 * 60000, QStringLiteral("r%1\r\n").arg(i));
    downloaded = s.link.download();
    QCOMPARE(downloaded.text, kTimeoutText);
    QCOMPARE(downloaded.kind, Outcome::Kind::TimedOut);
    const qint64 limitEnds = 3 * 7 * 60000 + 8 * 60000;
    QVERIFY2(s.elapsed() >= limitEnds + 5100 && s.elapsed() < limitEnds + 5100 + 1000,
             qPrintable(QString::number(s.elapsed())));
    QCOMPARE(fileLines(s.t.readFile(QStringLiteral("DL.dat"))),
             (QStringList{"DATA  5", "cols", "r1", "r2", "r3"}));
}

// An instrument that is switched off, stays silent or rejects "gd" must not cost the user the
// last download; the first line of an answer replaces it.
void TstDownload::lastDownloadSurvivesUntilTheFirstLine_data()
{
    QTest::addColumn<QString>("reply"); // after the echo
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("failed");

    const QByteArray old("old 1\r\nold 2\r\n");
    QTest::newRow("silence") << QString() << old << true;
    QTest::newRow("only empty lines") << QStringLiteral("\r\n\r\n") << old << true;
    QTest::newRow("? at once") << QStringLiteral("?") << old << true;
    QTest::newRow("half a line, then silence") << QStringLiteral("DATA") << old << true;
    QTest::newRow("? after a line") << QStringLiteral("pre\r\n?") << QByteArray("pre\r\n") << true;
    QTest::newRow("O alone") << QStringLiteral("O\r\n") << QByteArray() << false;
    QTest::newRow("first line, then silence")
        << QStringLiteral("DATA  1\r\n") << QByteArray("DATA  1\r\n") << true;
}

void TstDownload::lastDownloadSurvivesUntilTheFirstLine()
{
    QFETCH(QString, reply);
    QFETCH(QByteArray, file);
    QFETCH(bool, failed);

    LinkRig r;
    r.t.writeFile(QStringLiteral("DL.dat"), "old 1\r\nold 2\r\n");
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") + reply);

    Outcome downloaded = r.link.download();

    QCOMPARE(r.t.readFile(QStringLiteral("DL.dat")), file);
    QCOMPARE(!downloaded.succeeded(), failed);
    QCOMPARE(r.t.state.dataAcquired, !failed);
}

// "O" before the count is reached is a normal end, as the instrument decides, but the user and
// the caller learn that fewer records came than were announced.
void TstDownload::shortDownloadSaysHowManyCame()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") +
                                                 crlf({"DATA  3000", "cols", "r1", "r2", "O"}));
    Outcome downloaded = r.link.download();

    const QString text = QStringLiteral("計測データ受信...完了 2 / 3000 件");
    QVERIFY(downloaded.succeeded());
    QVERIFY(r.t.state.dataAcquired);
    const InstrumentLink::DownloadCount count = r.link.lastDownloadCount();
    QVERIFY(count.counted && count.endedShort);
    QCOMPARE(count.announced, qint64(3000));
    QCOMPARE(count.received, 2);
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{text, 2000}}));
    QVERIFY(!r.status.shown.contains(kDone));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));

    // A complete one is not short and keeps the designed text.
    LinkRig full;
    full.serial.onCommand(QStringLiteral("gd"),
                          FakeSerial::answer("gd", "") + crlf({"DATA  2", "cols", "r1", "r2"}));
    downloaded = full.link.download();
    QVERIFY(!full.link.lastDownloadCount().endedShort);
    QCOMPARE(full.link.lastDownloadCount().received, 2);
    QCOMPARE(full.status.pauses(), (QList<ScreenStatus::Pause>{{kDone, 100}}));
}

// Before the log may be cleared: the instrument's "O" right after the announced records says it
// holds no more; a further record (the count line announced too few) or silence says otherwise.
void TstDownload::endConfirmedOnlyByTheClosingO_data()
{
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("endedBefore");
    using K = Outcome::Kind;
    QTest::newRow("O next") << QStringList{"", "O"} << int(K::Success) << false;
    QTest::newRow("O before the count") << QStringList{"O"} << int(K::Success) << true;
    QTest::newRow("another record") << QStringList{"r3", "O"} << int(K::Rejected) << false;
    QTest::newRow("silence") << QStringList{} << int(K::TimedOut) << false;
}

void TstDownload::endConfirmedOnlyByTheClosingO()
{
    QFETCH(QStringList, after);
    QFETCH(int, kind);
    QFETCH(bool, endedBefore);
    LinkRig r;
    // "O" before the count: three announced, two sent.
    const QString count = endedBefore ? QStringLiteral("DATA  3") : QStringLiteral("DATA  2");
    QString answer = FakeSerial::answer("gd", "") + crlf({count, "cols", "r1", "r2"});
    for (const QString &line : after)
        answer += line + QStringLiteral("\r\n");
    r.serial.onCommand(QStringLiteral("gd"), answer);
    QVERIFY(r.link.download().succeeded());
    QCOMPARE(r.link.lastDownloadCount().endSeen, endedBefore);
    const qint64 start = r.t.clock.monotonicMs();
    const Outcome end = r.link.confirmDownloadEnd();
    QCOMPARE(int(end.kind), kind);
    QCOMPARE(r.link.lastDownloadCount().endSeen, end.succeeded());
    // Silence is waited out as long as a verdict is, no longer.
    if (end.kind == Outcome::Kind::TimedOut)
        QCOMPARE(r.t.clock.monotonicMs() - start, qint64(30000));
}

// A DL.dat that cannot take the lines stops the download before "gd" goes out: once sent, the
// instrument would stream its whole log into the next command's replies.
void TstDownload::fileCannotBeCreated()
{
    LinkRig r;
    QVERIFY(QDir(r.t.state.programFolder()).mkdir(QStringLiteral("DL.dat")));
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", "") + crlf({"DATA  0", "c"}));
    const QString text = QStringLiteral("データファイル書き込みエラー. 75");
    r.t.prompts.expectMessage(text);

    Outcome downloaded = r.link.download();

    QVERIFY(r.t.prompts.allAnswered());
    QVERIFY(r.serial.outputs.isEmpty());
    QVERIFY(!r.t.state.dataAcquired);
    // The box the user has seen already, as the outcome.
    QCOMPARE(downloaded.kind, Outcome::Kind::FileFailed);
    QCOMPARE(downloaded.text, text);
    QCOMPARE(downloaded.error, 75);
    QVERIFY(!r.status.shown.contains(kDone));
    QCOMPARE(r.status.atBoxes, QStringList{text});
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{text, 5000}, {text, 100}}));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
}

void TstDownload::writeFails()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no device that refuses writes");
    LinkRig r;
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), r.t.path(QStringLiteral("DL.dat"))));
    r.serial.onCommand(QStringLiteral("gd"),
                       FakeSerial::answer("gd", "") + crlf({"DATA  1", "cols", "r1"}));
    r.t.prompts.expectMessage(QStringLiteral("データファイル書き込みエラー. 57"));

    r.link.download();

    QVERIFY(r.t.prompts.allAnswered());
    QVERIFY(!r.t.state.dataAcquired);
    QVERIFY(!r.status.shown.contains(kDone));
}

void TstDownload::endlessLineIsCut()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"),
                       FakeSerial::answer("gd", "") + QString(40000, 'a') + "\r\n" + crlf({"O"}));
    r.link.download();
    QCOMPARE(r.t.readFile(QStringLiteral("DL.dat")), QByteArray(32767, 'a') + "\r\n");
    QVERIFY(r.t.state.dataAcquired);
}

void TstDownload::silentWaitDoesNotSpin()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("gd"), FakeSerial::answer("gd", ""));
    r.t.clock.at(200000, [] {}); // an unrelated event in the middle of the wait
    const int before = r.t.clock.doEventsCalls;
    Outcome downloaded = r.link.download();
    // The echo wait polls every 10 ms for a handful of polls; the 8-minute wait itself wakes only
    // for the event and the deadline.
    QVERIFY2(r.t.clock.doEventsCalls - before < 20,
             qPrintable(QString::number(r.t.clock.doEventsCalls - before)));
    QCOMPARE(downloaded.text, kTimeoutText);
    QCOMPARE(downloaded.kind, Outcome::Kind::TimedOut);
}

QTEST_MAIN(TstDownload)
#include "tst_download.moc"
