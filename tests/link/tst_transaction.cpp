// The command transaction (echo, verdict), the four simple commands, and the port operations,
// against the scripted serial control in virtual time.

#include "linkrig.h"

#include <QTest>

using Operation = Outcome (InstrumentLink::*)();
// Lets QTest carry pointers to InstrumentLink member functions as a data column, so one test body
// can run each of the four simple commands.
Q_DECLARE_METATYPE(Operation)
using SetterErrors = QMap<QString, int>;

class TstTransaction : public QObject
{
    Q_OBJECT

  private slots:
    void echoCheck_data();
    void echoCheck();
    void getAck_data();
    void getAck();
    void getAckDotCadence_data();
    void getAckDotCadence();
    void simpleCommand_data();
    void simpleCommand();
    void failureBoxComesBeforeTrace();
    void wrongEchoAloneSucceeds();
    void closedPortEndsAtOnce();
    void portGoneMidWaitEndsAtOnce();
    void commOpenOrder();
    void commOpenFailure_data();
    void commOpenFailure();
    void commClose();
    void lineErrorTable_data();
    void lineErrorTable();
    void lineErrorInsideWait();
    void proxyForwardsToTheScriptedControl();
};

void TstTransaction::echoCheck_data()
{
    // Each reply is fed at time 0 while checkEcho("ms") reads it. The rows give what the read
    // traces, what it leaves in the input buffer, and the virtual time it takes.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("traced");
    QTest::addColumn<QString>("left");
    QTest::addColumn<qint64>("elapsed");

    // One character per 10 ms poll; the first poll finds nothing, the reply arriving in its events.
    QTest::newRow("exact echo leaves LF and verdict") << "ms\r\nO\r\n"
                                                      << QStringList() << "\nO\r\n"
                                                      << qint64(30);
    // An echo other than the command is traced as "Echo ?" plus what was read; reading still stops
    // at the CR, so the verdict is kept.
    QTest::newRow("wrong echo traced, verdict kept")
        << "mx\r\nO" << QStringList{"Echo ?mx"} << "\nO" << qint64(30);
    // Only a CR ends the echo, so a verdict sent before it is read as part of the echo. That is
    // four characters, or 40 ms, and it leaves just the LF.
    QTest::newRow("verdict before CR joins the echo") << "msO\r\n"
                                                      << QStringList{"Echo ?msO"} << "\n"
                                                      << qint64(40);
    // With no CR within 30 s the echo wait gives up and traces nothing.
    QTest::newRow("silence ends after 30 s, untraced")
        << "" << QStringList() << "" << qint64(30000);
}

void TstTransaction::echoCheck()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, traced);
    QFETCH(QString, left);
    QFETCH(qint64, elapsed);

    LinkRig r;
    r.serial.feedAt(0, reply);
    r.link.checkEcho(QStringLiteral("ms"));

    QCOMPARE(r.traced, traced);
    QCOMPARE(r.elapsed(), elapsed);
    QString rest;
    // Drains the buffer to see exactly what checkEcho left behind.
    while (r.serial.inBufferCount() > 0)
        rest += r.serial.input();
    QCOMPARE(rest, left);
    // Every sleep taken is a 10 ms poll, so the echo check adds no other pause.
    QVERIFY(r.t.clock.sleeps.count(10) == r.t.clock.sleeps.size());
}

void TstTransaction::getAck_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("dots");

    // waitForAck returns 0 for "O", 2 for "?" and 1 after 30 s. The first poll at 0 ms finds
    // nothing, so a waiting "O" is read at 50 ms.
    QTest::newRow("O accepted") << "O" << 0 << qint64(50) << 0;
    QTest::newRow("? rejected") << "?" << 2 << qint64(50) << 0;
    // LF, blank, small o, digit zero, blank: dropped one per 50 ms poll.
    QTest::newRow("noise before O") << "\n o0 O" << 0 << qint64(300) << 0;
    // Noise without a verdict keeps the wait going for the full 30 s. Dots after polls 22, 43, …
    // 589 make the 28 dots expected.
    QTest::newRow("noise only times out") << "\n o0 " << 1 << qint64(30000) << 28;
    QTest::newRow("silence times out") << "" << 1 << qint64(30000) << 28;
}

void TstTransaction::getAck()
{
    QFETCH(QString, reply);
    QFETCH(int, code);
    QFETCH(qint64, elapsed);
    QFETCH(int, dots);

    LinkRig r;
    // The dots are appended to whatever the status shows, here "X".
    r.status.show(QStringLiteral("X"));
    r.serial.feedAt(0, reply);
    QCOMPARE(r.link.waitForAck(), code);
    QCOMPARE(r.elapsed(), elapsed);
    QCOMPARE(r.status.text(), "X" + ::dots(dots));
    // The verdict wait traces nothing, whatever it returns.
    QVERIFY(r.traced.isEmpty());
}

void TstTransaction::getAckDotCadence_data()
{
    QTest::addColumn<qint64>("arrival");
    QTest::addColumn<int>("dots");

    // Poll k runs at 50(k-1) ms; the first dot follows the 22nd poll, the next the 43rd.
    QTest::newRow("read at poll 22") << qint64(1000) << 0;
    // Data arriving at 1050 ms misses the 22nd poll and is read at the 23rd, after the first dot
    // has been drawn.
    QTest::newRow("read at poll 23") << qint64(1050) << 1;
    QTest::newRow("read at poll 43") << qint64(2050) << 1;
    QTest::newRow("read at poll 44") << qint64(2100) << 2;
}

void TstTransaction::getAckDotCadence()
{
    QFETCH(qint64, arrival);
    QFETCH(int, dots);

    LinkRig r;
    r.status.show(QStringLiteral("X"));
    r.serial.feedAt(arrival, QStringLiteral("O"));
    QCOMPARE(r.link.waitForAck(), 0);
    QCOMPARE(r.status.text(), "X" + ::dots(dots));
}

void TstTransaction::simpleCommand_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("verdict"); // "" = silent instrument
    QTest::addColumn<QString>("failure"); // "" = success

    // Ties each row tag to the member function to call, the command word it sends, and the name it
    // shows while waiting.
    const struct
    {
        const char *tag;
        Operation op;
        const char *word;
        const char *name;
    } commands[] = {
        {"meas_start", &InstrumentLink::startMeasurement, "ms", "計測スタート"},
        {"Dat_clear", &InstrumentLink::clearData, "cc", "データクリア"},
        {"ms_offset", &InstrumentLink::measureOffset, "of", "オフセット測定"},
        {"init", &InstrumentLink::resetSettings, "ac", "設定初期化"},
    };
    for (const auto &c : commands) {
        const QString name = QString::fromUtf8(c.name);
        // Three rows per command: accepted; rejected, with " 通信エラー" after the name; and silent,
        // with " 通信タイムアウト".
        QTest::addRow("%s accepted", c.tag) << c.op << c.word << name << "O"
                                            << "";
        QTest::addRow("%s rejected", c.tag)
            << c.op << c.word << name << "?" << name + QStringLiteral(" 通信エラー");
        QTest::addRow("%s silent", c.tag)
            << c.op << c.word << name << "" << name + QStringLiteral(" 通信タイムアウト");
    }
}

void TstTransaction::simpleCommand()
{
    QFETCH(Operation, op);
    QFETCH(QString, word);
    QFETCH(QString, name);
    QFETCH(QString, verdict);
    QFETCH(QString, failure);

    LinkRig r;
    // A late verdict of an earlier command must be discarded, not read as this one's.
    r.serial.feed(QStringLiteral("O\r\n"));
    // The scripted control answers the word with its echo and the verdict 20 ms after the send;
    // with no verdict nothing is scripted, so the instrument stays silent.
    if (!verdict.isEmpty())
        r.serial.onCommand(word, FakeSerial::answer(word, verdict), 20);
    if (!failure.isEmpty())
        r.t.prompts.expectMessage(failure);

    const Outcome outcome = (r.link.*op)();

    // The stale "O\r\n" is dropped by the "clear" before the send, which is why it is never taken
    // as this command's verdict.
    QCOMPARE(r.serial.log, (QStringList{"clear", "out:" + word + "\r"}));
    QVERIFY(r.t.prompts.allAnswered());
    // What the user reads: the name while the command waits; for the 500-ms pause the success
    // text, or after a failure the name and its dots, over which the box was shown.
    QCOMPARE(r.status.screens.first(), name);
    // After the single 500 ms pause, the status returns to "Ready" in every row.
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
    const QList<ScreenStatus::Pause> pauses = r.status.pauses();
    QCOMPARE(pauses.size(), 1);
    QCOMPARE(pauses[0].ms, 500);
    if (failure.isEmpty()) {
        QCOMPARE(pauses[0].screen, name + "...完了");
        QVERIFY(r.status.atBoxes.isEmpty());
        QVERIFY(outcome.succeeded());
        QVERIFY(r.traced.isEmpty());
    } else {
        QVERIFY(pauses[0].screen.startsWith(name));
        QVERIFY(!r.status.shown.contains(name + "...完了"));
        QCOMPARE(r.status.atBoxes, QStringList{pauses[0].screen});
        QCOMPARE(outcome.text, failure);
        // Silence gives TimedOut, and "?" gives Rejected.
        QCOMPARE(outcome.kind,
                 verdict.isEmpty() ? Outcome::Kind::TimedOut : Outcome::Kind::Rejected);
        QCOMPARE(r.traced, QStringList{failure});
    }
    if (verdict.isEmpty()) // about 30 s for the echo, 30 s for the verdict, then the pause
        QVERIFY(r.elapsed() > 60000 && r.elapsed() < 61000);
}

void TstTransaction::failureBoxComesBeforeTrace()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("ms"), FakeSerial::answer("ms", ""));
    // A "?" at 2 s is read after the first dot, drawn after poll 23, and before the second, so the
    // label under the box shows one dot.
    r.serial.feedAt(2000, QStringLiteral("?"));
    r.t.prompts.expectMessage(QStringLiteral("計測スタート 通信エラー"));
    QString labelWhileOpen;
    int tracedWhileOpen = -1;
    // Runs while the failure box is open and records the label and the number of traced entries at
    // that moment.
    r.t.prompts.whileOpen = [&] {
        labelWhileOpen = r.status.onScreen();
        tracedWhileOpen = static_cast<int>(r.traced.size());
    };
    r.link.startMeasurement();
    QCOMPARE(labelWhileOpen, QStringLiteral("計測スタート") + dots(1));
    // Nothing is traced until the box closes, and then exactly one entry is traced.
    QCOMPARE(tracedWhileOpen, 0);
    QCOMPARE(r.traced.size(), 1);
}

void TstTransaction::wrongEchoAloneSucceeds()
{
    LinkRig r;
    // A wrong echo does not matter: the verdict decides.
    r.serial.onCommand(QStringLiteral("ms"), FakeSerial::answer("mx"));
    const Outcome outcome = r.link.startMeasurement();
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{"計測スタート...完了", 500}}));
    QVERIFY(outcome.succeeded());
    QCOMPARE(r.traced, QStringList{"Echo ?mx"});
}

void TstTransaction::closedPortEndsAtOnce()
{
    LinkRig r;
    r.serial.setPortOpen(false);
    r.t.prompts.expectMessage(QStringLiteral("計測スタート 通信タイムアウト"));
    r.link.startMeasurement();
    QVERIFY(r.t.prompts.allAnswered());
    // A closed port ends the command at once as a timeout, so only the 500 ms pause passes.
    QCOMPARE(r.elapsed(), qint64(500));
}

void TstTransaction::portGoneMidWaitEndsAtOnce()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("ms"), QStringLiteral("ms\r\n"));
    r.serial.goneAt(1000);
    r.t.prompts.expectMessage(QStringLiteral("計測スタート 通信タイムアウト"));
    r.link.startMeasurement();
    QVERIFY(r.t.prompts.allAnswered());
    // The wait ends soon after the port is gone at 1 s: a margin of 100 ms for polling, plus the
    // 500 ms pause.
    QVERIFY(r.elapsed() < 1000 + 100 + 500);
}

void TstTransaction::commOpenOrder()
{
    LinkRig r;
    r.serial.setPortOpen(false);
    r.serial.log.clear();
    r.t.state.comm = {"3", "9600", "N", "8", "1", "2"}; // FLO 2: flow control is never set
    QString labelAtEvents;
    // Records the status at the next event processing, which shows that the opening text is
    // painted before the port is set up.
    r.t.clock.onNextEvents([&] { labelAtEvents = r.status.text(); });

    r.link.openPort();

    // The setters run in this order, with PortOpen last.
    QCOMPARE(r.serial.log,
             (QStringList{"CommPort=3", "Settings=9600,N,8,1", "InputLen=1", "DTREnable=1",
                          "RTSEnable=1", "RThreshold=1", "SThreshold=1", "PortOpen=1"}));
    QCOMPARE(labelAtEvents, QStringLiteral("　通信ポートオープン　"));
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{"　通信ポートオープン　", 500}}));
    // This label has full-width spaces around it, unlike the "Ready" left by the commands.
    QCOMPARE(r.status.text(), QStringLiteral("　Ready　"));
    QVERIFY(r.serial.portOpen());
}

void TstTransaction::commOpenFailure_data()
{
    QTest::addColumn<QString>("ptn");
    QTest::addColumn<SetterErrors>("errors");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("commPort");

    using E = SetterErrors;
    // The box reads "Error : <COM" + PTN + "> " + the last failing code. commPort shows the port
    // number the control ends up holding.
    QTest::newRow("no such port") << "3" << E{{"PortOpen", 8002}} << "Error : <COM3> 8002" << false
                                  << 3;
    // The conversion fails, the rest still runs on the port number the control held.
    QTest::newRow("empty PTN, port opens anyway") << "" << E{} << "Error : <COM> 13" << true << 0;
    QTest::newRow("empty PTN, open refused")
        << "" << E{{"PortOpen", 8010}} << "Error : <COM> 8010" << false << 0;
    QTest::newRow("PTN not a number") << "x" << E{} << "Error : <COMx> 13" << true << 0;
    QTest::newRow("PTN too large") << "70000" << E{} << "Error : <COM70000> 6" << true << 0;
    // When two setters fail, only the later code, from PortOpen, reaches the box.
    QTest::newRow("last failure wins")
        << "2" << E{{"Settings", 8015}, {"PortOpen", 8005}} << "Error : <COM2> 8005" << false << 2;
    QTest::newRow("bad settings, port still opens")
        << "2" << E{{"Settings", 8015}} << "Error : <COM2> 8015" << true << 2;
}

void TstTransaction::commOpenFailure()
{
    QFETCH(QString, ptn);
    QFETCH(SetterErrors, errors);
    QFETCH(QString, box);
    QFETCH(bool, open);
    QFETCH(int, commPort);

    LinkRig r;
    r.serial.setPortOpen(false);
    r.serial.log.clear();
    r.serial.setterErrors = errors;
    r.t.state.comm = {ptn, "9600", "X", "8", "1", "0"};
    r.t.prompts.expectMessage(box);

    r.link.openPort();

    QVERIFY(r.t.prompts.allAnswered());
    // Opening the port is attempted last in every row, whatever failed before.
    QCOMPARE(r.serial.log.last(), QStringLiteral("PortOpen=1"));
    QCOMPARE(r.serial.portOpen(), open);
    QCOMPARE(r.serial.commPort, commPort);
    // Only the opening text is shown; the box reports the failure over it.
    QCOMPARE(r.status.shown, QStringList{"　通信ポートオープン　"});
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{"　通信ポートオープン　", 500}}));
}

void TstTransaction::commClose()
{
    {
        LinkRig r;
        r.serial.setPortOpen(false);
        r.serial.log.clear();
        r.link.closePort();
        // A port that is already closed gets no setter call, but the closing text still pauses for
        // 500 ms.
        QVERIFY(r.serial.log.isEmpty());
        QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{"　通信ポートクローズ　", 500}}));
        QCOMPARE(r.status.text(), QStringLiteral("　Ready　"));
    }
    {
        LinkRig r;
        r.link.closePort();
        // An open port is closed with a single PortOpen=0.
        QCOMPARE(r.serial.log, QStringList{"PortOpen=0"});
        QVERIFY(!r.serial.portOpen());
    }
}

void TstTransaction::lineErrorTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // "" = the label does not change

    // Codes 1001 to 1011, except 1005, show "Com" + PTN + " : " + the text and pause 2 s. Any
    // other event code leaves the status alone and takes no sleep.
    QTest::newRow("1001") << 1001 << "Com7 : Break signal detected";
    QTest::newRow("1002") << 1002 << "Com7 : CTS timeout detected";
    QTest::newRow("1003") << 1003 << "Com7 : DSR timeout detected";
    QTest::newRow("1004") << 1004 << "Com7 : Framing error detected";
    QTest::newRow("1006") << 1006 << "Com7 : Over run error detected";
    QTest::newRow("1007") << 1007 << "Com7 : CD timeout detected";
    QTest::newRow("1008") << 1008 << "Com7 : Receive buffer overflow detected";
    QTest::newRow("1009") << 1009 << "Com7 : Parity error detected";
    QTest::newRow("1010") << 1010 << "Com7 : Transfer buffer full error detected";
    QTest::newRow("1011") << 1011 << "Com7 : DCB get error detected";
    QTest::newRow("1005 not a line error") << 1005 << "";
    QTest::newRow("received character") << 2 << "";
    QTest::newRow("transmit buffer drained") << 1 << "";
}

void TstTransaction::lineErrorTable()
{
    QFETCH(int, code);
    QFETCH(QString, text);

    LinkRig r;
    r.t.state.comm.PTN = QStringLiteral("7");
    // The event is queued at 0 ms and delivered by the doEvents that follows.
    r.serial.eventAt(0, code);
    r.t.clock.doEvents();
    if (text.isEmpty()) {
        QCOMPARE(r.status.text(), QStringLiteral("Ready"));
        QVERIFY(r.t.clock.sleeps.isEmpty());
    } else {
        QCOMPARE(r.status.text(), text);
        QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{text, 2000}}));
    }
}

void TstTransaction::lineErrorInsideWait()
{
    LinkRig r;
    r.serial.onCommand(QStringLiteral("ms"), QStringLiteral("ms\r\n"));
    // The line error comes 200 ms into the verdict wait, and the "O" is only fed at 4 s.
    r.serial.eventAt(200, 1004);
    r.serial.feedAt(4000, QStringLiteral("O"));
    r.status.show(QStringLiteral("計測スタート"));
    r.serial.output(QStringLiteral("ms\r"));
    r.link.checkEcho(QStringLiteral("ms"));
    QCOMPARE(r.link.waitForAck(), 0);
    // The 2-second pause ran inside the verdict wait and counted against it; the dots that came
    // after it follow the error text, which nothing restores.
    QVERIFY(r.t.clock.sleeps.contains(2000));
    QVERIFY(r.status.text().startsWith(QStringLiteral("Com1 : Framing error detected.")));
    // The verdict at 4 s is read within 200 ms, so the 2 s error pause did not push the wait back.
    QVERIFY(r.elapsed() < 4200);
}

void TstTransaction::proxyForwardsToTheScriptedControl()
{
    // What a window that owns its control (from env.makeSerial) gets in the tests.
    TestEnv t;
    FakeSerial serial(t.clock);
    // Each call hands out a proxy that the link's owner would hold, while the test keeps the
    // scripted control itself.
    t.env.makeSerial = [&] { return serial.proxy(); };
    const std::unique_ptr<SerialControl> owned = t.env.makeSerial();
    ScreenStatus status(t.clock);
    InstrumentLink link(t.env, t.state, status, *owned, PanelAccess{});
    t.state.comm = {"1", "9600", "N", "8", "1", "0"};

    link.openPort();
    QVERIFY(serial.portOpen());
    serial.onCommand(QStringLiteral("ms"), FakeSerial::answer("ms"), 10);
    // The parity event at 20 ms comes during the command's waits and has to pass through the proxy
    // to reach the link.
    serial.eventAt(20, 1009);
    link.startMeasurement();
    QCOMPARE(serial.outputs, QStringList{"ms\r"});
    QVERIFY(t.clock.sleeps.contains(2000)); // the line error reached the link through the proxy
    // After the error pause and the accepted command, the status is back to "Ready".
    QCOMPARE(status.text(), QStringLiteral("Ready"));
}

QTEST_MAIN(TstTransaction)
#include "tst_transaction.moc"
