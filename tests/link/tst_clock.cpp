// Setting the instrument's clock: which texts are sent, when the computer's clock is used, and
// how failures and unreadable values are reported.

#include "linkrig.h"

#include <QTest>

// Drives InstrumentLink::setClock through a LinkRig on a virtual clock, checking the "sd" and "st"
// texts sent, when the computer's clock is used and which boxes, traces and pauses follow
// failures.
class TstClock : public QObject
{
    Q_OBJECT

  private slots:
    void emptyBoxesTakeTheComputerClock();
    void timeIsTakenAfterTheDateBoxIsClosed();
    void recordValues_data();
    void recordValues();
    void failures_data();
    void failures();
};

void TstClock::emptyBoxesTakeTheComputerClock()
{
    LinkRig r;
    r.t.clock.setNow(QDateTime(QDate(2013, 4, 1), QTime(9, 5, 3)));
    // The date command takes a second: the time is read only after it has ended.
    r.serial.onCommand(QStringLiteral("sd 2013,04,01"), FakeSerial::answer("sd 2013,04,01"), 1000);
    // Every command not scripted is accepted, so "st" succeeds.
    r.serial.defaultReply = FakeSerial::Default::Accept;

    r.link.setClock();

    // Now is 09:05:03 and the date reply takes 1000 ms, so the time sent is 09:05:04; each text
    // ends with CR.
    QCOMPARE(r.serial.outputs, (QStringList{"sd 2013,04,01\r", "st 09,05,04\r"}));
    // Kept in the record in a form that reads back as the same date and time.
    QVERIFY(!r.t.state.cond.SD.isEmpty());
    QCOMPARE(r.t.state.cond.ST, QStringLiteral("09:05:04"));
    QCOMPARE(r.status.screens.first(), QStringLiteral("測定器時刻合わせ"));
    // The success text is held for 500 ms, after which the status line shows "Ready" again.
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{"測定器時刻合わせ...完了", 500}}));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
}

void TstClock::timeIsTakenAfterTheDateBoxIsClosed()
{
    LinkRig r;
    r.t.clock.setNow(QDateTime(QDate(2013, 4, 1), QTime(9, 5, 3)));
    r.serial.defaultReply = FakeSerial::Default::Accept;
    // Rejecting "sd" opens the communication error box, which must be the one expected.
    r.serial.rejectWords = QStringList{QStringLiteral("sd")};
    r.t.prompts.expectMessage(QStringLiteral("測定器時刻合わせ 通信エラー"));
    // The user reads the date failure for half a minute before closing its box.
    r.t.prompts.whileOpen = [&] { r.t.clock.advance(30 * 1000); };

    r.link.setClock();

    QVERIFY(r.t.prompts.allAnswered());
    QCOMPARE(r.serial.outputs.size(), 2);
    // 09:05:03 plus the 30 s the box was open gives 09:05:33, so the time is read only after the
    // box closes.
    QCOMPARE(r.serial.outputs.at(1), QStringLiteral("st 09,05,33\r"));
}

void TstClock::recordValues_data()
{
    QTest::addColumn<QString>("dateBox");
    QTest::addColumn<QString>("sd");
    QTest::addColumn<QString>("timeBox");
    QTest::addColumn<QString>("st");
    QTest::addColumn<QStringList>("sent");

    // Non-empty boxes make setClock send the record's values, padded to two digits: "2013/4/1"
    // becomes 2013,04,01 and "9:05:03" becomes 09,05,03.
    QTest::newRow("padded") << "x"
                            << "2013/04/01"
                            << "x"
                            << "09:05:03" << QStringList{"sd 2013,04,01\r", "st 09,05,03\r"};
    QTest::newRow("unpadded") << "x"
                              << "2013/4/1"
                              << "x"
                              << "9:05:03" << QStringList{"sd 2013,04,01\r", "st 09,05,03\r"};
    QTest::newRow("afternoon") << "x"
                               << "2013/12/31"
                               << "x"
                               << "15:04:05" << QStringList{"sd 2013,12,31\r", "st 15,04,05\r"};
    // The box is only tested for emptiness; what it shows is not what is sent.
    QTest::newRow("box text not read")
        << "2014/01/01"
        << "2013/12/31"
        << "10:00:00"
        << "11:12:13" << QStringList{"sd 2013,12,31\r", "st 11,12,13\r"};
    // A single space counts as non-empty, so the record's values are used, not the computer's
    // clock.
    QTest::newRow("blanks are not empty")
        << " "
        << "2013/04/01"
        << " "
        << "23:59:59" << QStringList{"sd 2013,04,01\r", "st 23,59,59\r"};
}

void TstClock::recordValues()
{
    QFETCH(QString, dateBox);
    QFETCH(QString, sd);
    QFETCH(QString, timeBox);
    QFETCH(QString, st);
    QFETCH(QStringList, sent);

    LinkRig r;
    r.dateBox = dateBox;
    r.timeBox = timeBox;
    r.t.state.cond.SD = sd;
    r.t.state.cond.ST = st;
    r.serial.defaultReply = FakeSerial::Default::Accept;

    r.link.setClock();

    // The record's SD and ST are compared after the call too, so sending reformats them without
    // rewriting them.
    QCOMPARE(r.serial.outputs, sent);
    QCOMPARE(r.t.state.cond.SD, sd);
    QCOMPARE(r.t.state.cond.ST, st);
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{"測定器時刻合わせ...完了", 500}}));
}

void TstClock::failures_data()
{
    QTest::addColumn<QString>("sd");
    QTest::addColumn<QString>("st");
    QTest::addColumn<QStringList>("rejected");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("done"); // "...完了" shown

    const QString error = QStringLiteral("測定器時刻合わせ 通信エラー");
    const QString timeout = QStringLiteral("測定器時刻合わせ 通信タイムアウト");
    const QStringList both{"sd 2013,04,01\r", "st 09,05,03\r"};
    // With "sd" rejected but "st" accepted, one error box appears and the success text is still
    // shown; with "st" rejected it is not.
    QTest::newRow("sd rejected, st accepted")
        << "2013/04/01"
        << "09:05:03" << QStringList{"sd"} << false << both << QStringList{error} << true;
    QTest::newRow("st rejected") << "2013/04/01"
                                 << "09:05:03" << QStringList{"st"} << false << both
                                 << QStringList{error} << false;
    // With no reply, each command times out, giving two timeout boxes.
    QTest::newRow("silent") << "2013/04/01"
                            << "09:05:03" << QStringList() << true << both
                            << QStringList{timeout, timeout} << false;
    // A value that does not read is not sent; it counts as a rejected command.
    QTest::newRow("date unreadable") << "tomorrow"
                                     << "09:05:03" << QStringList() << false
                                     << QStringList{"st 09,05,03\r"} << QStringList{error} << true;
    // An impossible date is treated as unreadable: only "st" is sent and one error box appears.
    QTest::newRow("no such date") << "2013/02/30"
                                  << "09:05:03" << QStringList() << false
                                  << QStringList{"st 09,05,03\r"} << QStringList{error} << true;
    // An hour of 25 does not read, so only "sd" goes out and no success text follows.
    QTest::newRow("time unreadable")
        << "2013/04/01"
        << "25:00:00" << QStringList() << false << QStringList{"sd 2013,04,01\r"}
        << QStringList{error} << false;
}

void TstClock::failures()
{
    QFETCH(QString, sd);
    QFETCH(QString, st);
    QFETCH(QStringList, rejected);
    QFETCH(bool, silent);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, boxes);
    QFETCH(bool, done);

    LinkRig r;
    // Non-empty boxes make setClock use the record's values.
    r.dateBox = r.timeBox = QStringLiteral("x");
    r.t.state.cond.SD = sd;
    r.t.state.cond.ST = st;
    r.serial.defaultReply = silent ? FakeSerial::Default::Silent : FakeSerial::Default::Accept;
    r.serial.rejectWords = rejected;
    // The boxes are queued in the order they must appear; allAnswered then proves each was shown.
    for (const QString &box : boxes)
        r.t.prompts.expectMessage(box);
    QStringList tracedWhileOpen;
    // A snapshot is taken while each box is open, so the last one shows what was traced before the
    // final box closed.
    r.t.prompts.whileOpen = [&] { tracedWhileOpen = r.traced; };

    const Outcome outcome = r.link.setClock();

    QVERIFY(r.t.prompts.allAnswered());
    QCOMPARE(r.serial.outputs, sent);
    // The outcome carries the text of the last box shown.
    QCOMPARE(outcome.text, boxes.last());
    QVERIFY(!outcome.succeeded());
    QCOMPARE(r.traced, boxes);
    QCOMPARE(tracedWhileOpen, boxes.mid(0, boxes.size() - 1)); // traced after its box closed
    const QList<ScreenStatus::Pause> pauses = r.status.pauses();
    // However many commands fail, there is exactly one 500 ms pause.
    QCOMPARE(pauses.size(), 1);
    QCOMPARE(pauses[0].ms, 500);
    if (done) {
        QCOMPARE(pauses[0].screen, QStringLiteral("測定器時刻合わせ...完了"));
    } else {
        // The start text with the dots of the failed wait, if any: no success text.
        QVERIFY(pauses[0].screen.startsWith(QStringLiteral("測定器時刻合わせ")));
        QVERIFY(!r.status.shown.contains(QStringLiteral("測定器時刻合わせ...完了")));
    }
    // After every case the status line returns to "Ready".
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
}

QTEST_MAIN(TstClock)
#include "tst_clock.moc"
