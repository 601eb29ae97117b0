// The instrument operations end to end: the real serial control over QSerialPort and a
// pseudo-terminal, against the simulated instrument, in real time.

#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "link/instrumentlink.h"
#include "link/qtserialcontrol.h"
#include "link/serialcontrol.h"
#include "paintlog.h"
#include "scriptedprompts.h"
#include "simprocess.h"
#include "statustraceclock.h"
#include "testdata.h"
#include "ui/labelstatusline.h"
#include "ui/launcherwindow.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Splits on LF and drops the empty piece that follows a final LF, then strips the CR from each
// line. For "a\r\nb\r\n" the pieces are "a\r", "b\r" and "", giving ["a", "b"]. For input with a
// line that has no CR, it returns a single entry naming that line, so a QCOMPARE against the
// expected lines fails and shows the bad line.
QList<QByteArray> fileLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    // The empty last piece exists only when the bytes end in LF; empty input splits to [""] and so
    // yields an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (!line.endsWith('\r'))
            return {"line without CR LF: " + line};
        line.chop(1);
    }
    return lines;
}

// A program folder with the simulated instrument linked as COM1 and the operations wired to the
// real serial control, as the settings window wires them.
struct Rig
{
    // Sets COM1 at 115200 with N, 8, 1 and 0 as the line settings. The link is built in the body,
    // after every member it takes by reference has been constructed.
    Rig()
    {
        state.comm = {QStringLiteral("1"), QStringLiteral("115200"), QStringLiteral("N"),
                      QStringLiteral("8"), QStringLiteral("1"),      QStringLiteral("0")};
        label.setObjectName(QStringLiteral("Label11"));
        // Shown, as in the settings window: only a label on screen is painted.
        label.resize(400, 30);
        label.show();
        // An unexposed label only produces a warning here; later checks on painted text would fail
        // instead.
        if (!QTest::qWaitForWindowExposed(&label))
            qWarning("the status label was not exposed");
        // What the label last painted at each fixed pause: that is the text an operation leaves
        // on screen for the user to read.
        clock.screen = [this] { return painter.last(); };
        // The first callback counts its calls, and readOutFillsTheRecord expects one per settings
        // read. The last two return dateBox and timeBox when they are called, not when the link is
        // built, so a test can change the boxes between operations.
        link = std::make_unique<InstrumentLink>(env, state, status, *comm,
                                                PanelAccess{[this] { ++dspSetCalls; }, [] {},
                                                            [this] { return dateBox; },
                                                            [this] { return timeBox; }});
    }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    // True when any recorded pause carried exactly this text. The order and the durations of the
    // pauses are ignored.
    bool pausedWith(const QString &text) const
    {
        for (const auto &pause : clock.pauses) {
            if (pause.second == text)
                return true;
        }
        return false;
    }

    // Members are constructed in declaration order, and that order matters: dir comes before state
    // and comm, which take its path; realClock before clock; clock and prompts before env; label
    // before painter and status.
    QTemporaryDir dir;
    RealClock realClock;
    StatusTraceClock clock{realClock};
    ScriptedPrompts prompts;
    AppState state{dir.path()};
    Environment env{clock, prompts, nullptr, nullptr};
    QLabel label;
    PaintLog painter{label};
    LabelStatusLine status{label, clock};
    std::unique_ptr<SerialControl> comm = makeQtSerial(dir.path());
    std::unique_ptr<InstrumentLink> link;
    int dspSetCalls = 0;
    QString dateBox;
    QString timeBox;
};

// QVERIFY2 and QCOMPARE return from the calling test function on failure, so this has to be a
// macro. do/while(false) lets it stand as one statement. The label shows Ready padded with
// full-width spaces while the port is open and idle; after an operation it shows plain Ready.
#define OPEN_PORT(rig)                                                                             \
    do {                                                                                           \
        (rig).link->openPort();                                                                    \
        QVERIFY2((rig).comm->portOpen(), "the port did not open");                                 \
        QCOMPARE((rig).label.text(), QStringLiteral("　Ready　"));                                 \
    } while (false)

} // namespace

class TestLinkE2e : public QObject
{
    Q_OBJECT

  private slots:
    void readOutFillsTheRecord();
    void writeReachesTheInstrument();
    void rejectedWriteCommandIsReported();
    void clockSetting();
    void simpleCommands();
    void rejectedSimpleCommand();
    void downloadOfThousandsOfRecords();
    void hangUpInTheMiddleOfADownload();
    void oneShotDownload();
};

// The simulator's default settings are read into state.cond, the panel is refreshed once, and the
// completion text is left on screen.
void TestLinkE2e::readOutFillsTheRecord()
{
    Rig rig;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1);
    OPEN_PORT(rig);

    const Outcome read = rig.link->readSettings();

    const Condition &c = rig.state.cond;
    QCOMPARE(c.SN, QStringLiteral("SIM0000001-01"));
    QCOMPARE(QStringList({c.SP1, c.SP2}), QStringList({"35.000", "139.000"}));
    QCOMPARE(QStringList({c.DU1, c.DU2, c.DU3}), QStringList({"0.00000", "0.00000", "0.00000"}));
    QCOMPARE(QStringList({c.GN4, c.GN5, c.GN6}), QStringList({"1.00000", "1.00000", "1.00000"}));
    QCOMPARE(QStringList({c.CM1, c.CM2}), QStringList({"1", "500"}));
    QCOMPARE(QStringList({c.CA, c.LL, c.LA, c.LB, c.TH}),
             QStringList({"c", "0", "30", "39300", "70000"}));
    // The date and time come from the instrument's clock, which runs with the computer's.
    QVERIFY2(QDate::fromString(c.SD, QStringLiteral("yyyy/MM/dd")).isValid(), qPrintable(c.SD));
    QVERIFY2(QTime::fromString(c.ST, QStringLiteral("HH:mm:ss")).isValid(), qPrintable(c.ST));
    // One settings read triggers exactly one panel refresh through the first PanelAccess callback.
    QCOMPARE(rig.dspSetCalls, 1);
    QVERIFY(read.succeeded());
    QVERIFY(rig.pausedWith(QStringLiteral("測定器設定の受信...完了")));
    QCOMPARE(rig.label.text(), QStringLiteral("Ready"));

    rig.link->closePort();
    QVERIFY(!rig.comm->portOpen());
    QCOMPARE(rig.label.text(), QStringLiteral("　Ready　"));
}

// Writes a changed record to the instrument, then clears the record and reads it back to confirm
// that the instrument took each sent value.
void TestLinkE2e::writeReachesTheInstrument()
{
    Rig rig;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1);
    OPEN_PORT(rig);

    Condition &c = rig.state.cond;
    c.DU1 = "0.1", c.DU2 = "0.2", c.DU3 = "0.3";
    c.DD1 = "0.4", c.DD2 = "0.5", c.DD3 = "0.6";
    c.WT1 = "1.1", c.WT2 = "1.2", c.WT3 = "1.3";
    c.CM1 = "2", c.CM2 = "250";
    c.LL = "5", c.LA = "45", c.LB = "38000", c.CA = "f";
    // Nothing sends these; the read-back must show the instrument's own values again.
    c.SN = "changed", c.AP = "99";
    // A copy taken before the write, so the read-back can be compared with what was sent.
    const Condition written = c;

    rig.link->writeSettings();
    QVERIFY(rig.pausedWith(QStringLiteral("測定器設定の送信............完了")));
    QCOMPARE(rig.label.text(), QStringLiteral("Ready"));
    // The simulator answered the DU command with two lines: its echo and the verdict.
    QVERIFY(sim.reply("du 0.1,0.2,0.3").lines.size() == 2);

    // Clearing the record means every value checked below must come from the instrument.
    c = Condition{};
    rig.link->readSettings();
    QCOMPARE(QStringList({c.DU1, c.DU2, c.DU3, c.DD1, c.DD2, c.DD3, c.WT1, c.WT2, c.WT3}),
             QStringList({written.DU1, written.DU2, written.DU3, written.DD1, written.DD2,
                          written.DD3, written.WT1, written.WT2, written.WT3}));
    QCOMPARE(QStringList({c.CM1, c.CM2, c.LL, c.LA, c.LB, c.CA}),
             QStringList({"2", "250", "5", "45", "38000", "f"}));
    QCOMPARE(c.SN, QStringLiteral("SIM0000001-01"));
    // SN and AP were changed before the write but come back with the instrument's values, so
    // neither was sent.
    QCOMPARE(c.AP, QStringLiteral("30"));
}

// The simulator rejects the WT command. The rejection must raise a message naming the exact
// command, the completion text must not appear, and the commands after WT must still be sent.
void TestLinkE2e::rejectedWriteCommandIsReported()
{
    Rig rig;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1, {"--reject", "wt"});
    OPEN_PORT(rig);

    Condition &c = rig.state.cond;
    c.DU1 = c.DU2 = c.DU3 = c.DD1 = c.DD2 = c.DD3 = "0";
    c.WT1 = "1.1", c.WT2 = "1.2", c.WT3 = "1.3";
    c.CM1 = "3", c.CM2 = "100", c.LL = "1", c.LA = "20", c.LB = "37000", c.CA = "a";
    // The expected message is queued before the operation; allAnswered then confirms that it was
    // shown.
    rig.prompts.expectMessage(QStringLiteral("設定送信エラー:wt 1.1,1.2,1.3"));

    rig.link->writeSettings();
    QVERIFY(rig.prompts.allAnswered());
    QVERIFY(!rig.pausedWith(QStringLiteral("測定器設定の送信............完了")));
    QCOMPARE(rig.label.text(), QStringLiteral("Ready"));

    // The commands after the rejected one still went out and were taken.
    c = Condition{};
    rig.link->readSettings();
    // WT1 reads back as the simulator's default 1.00000, while CM1 through CA carry the new
    // values.
    QCOMPARE(QStringList({c.WT1, c.CM1, c.CM2, c.LL, c.LA, c.LB, c.CA}),
             QStringList({"1.00000", "3", "100", "1", "20", "37000", "a"}));
}

// Three cases follow: boxes that show something send the record's SD and ST; empty boxes send the
// computer's clock; an unreadable date is skipped while the time is still sent.
void TestLinkE2e::clockSetting()
{
    Rig rig;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1);
    OPEN_PORT(rig);

    // Boxes that show something: the record's values are sent, the way the dialogs enter them.
    rig.dateBox = QStringLiteral("2014/01/01");
    rig.timeBox = QStringLiteral("12:00:00");
    rig.state.cond.SD = QStringLiteral("2013/4/1");
    rig.state.cond.ST = QStringLiteral("15:04:05");
    rig.link->setClock();
    QVERIFY(rig.pausedWith(QStringLiteral("測定器時刻合わせ...完了")));
    // "2013/4/1" goes out zero-padded as "sd 2013,04,01"; "O" is the accepting verdict, as the
    // simple commands below show.
    QCOMPARE(sim.reply("sd 2013,04,01").lines.value(1), QByteArray("O"));
    QCOMPARE(sim.reply("st 15,04,05").lines.value(1), QByteArray("O"));
    rig.link->readSettings();
    QCOMPARE(rig.state.cond.SD, QStringLiteral("2013/04/01"));
    // Only the seconds' tens digit is fixed, because the instrument's clock keeps running after
    // the set.
    QVERIFY2(rig.state.cond.ST.startsWith(QStringLiteral("15:04:0")),
             qPrintable(rig.state.cond.ST));

    // Empty boxes: the computer's date and time, the time taken after the date went out.
    rig.dateBox.clear();
    rig.timeBox.clear();
    const QDateTime before = QDateTime::currentDateTime();
    rig.link->setClock();
    const QDateTime after = QDateTime::currentDateTime();
    const QList<QByteArray> sent = sim.commands();
    // The five commands are sd, st, the settings read, then this call's sd and st, so indices 3
    // and 4 hold the commands under test.
    QCOMPARE(sent.size(), 5);
    // Both dates are accepted in case midnight passes during the call.
    QVERIFY2(sent[3] == "sd " + before.date().toString(QStringLiteral("yyyy,MM,dd")).toLatin1() ||
                 sent[3] == "sd " + after.date().toString(QStringLiteral("yyyy,MM,dd")).toLatin1(),
             sent[3]);
    const QTime time = QTime::fromString(QString::fromLatin1(sent[4].mid(3)), "HH,mm,ss");
    QVERIFY2(sent[4].startsWith("st ") && time.isValid(), sent[4]);
    // A second of slack on each side allows for rounding to whole seconds.
    QVERIFY2(time >= before.time().addSecs(-1) && time <= after.time().addSecs(1), sent[4]);
    QCOMPARE(sim.reply(sent[4]).lines.value(1), QByteArray("O"));

    // A date that does not read is not sent; the time still is.
    rig.dateBox = QStringLiteral("x");
    rig.timeBox = QStringLiteral("x");
    rig.state.cond.SD = QStringLiteral("next monday");
    rig.state.cond.ST = QStringLiteral("08:00:00");
    rig.prompts.expectMessage(QStringLiteral("測定器時刻合わせ 通信エラー"));
    rig.link->setClock();
    QVERIFY(rig.prompts.allAnswered());
    QCOMPARE(sim.reply("st 08,00,00").lines.value(1), QByteArray("O"));
    int dates = 0, times = 0;
    for (const QByteArray &command : sim.commands()) {
        dates += command.startsWith("sd");
        times += command.startsWith("st");
    }
    // The third call added an st but no sd: two dates and three times in all.
    QCOMPARE(dates, 2);
    QCOMPARE(times, 3);
}

void TestLinkE2e::simpleCommands()
{
    Rig rig;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1, {"--records", "2"});
    OPEN_PORT(rig);

    // Each row holds an operation, the command word it must send and the text of its single
    // completion pause.
    const struct
    {
        Outcome (InstrumentLink::*operation)();
        QByteArray word;
        QString done;
    } commands[] = {
        {&InstrumentLink::startMeasurement, "ms", QStringLiteral("計測スタート...完了")},
        {&InstrumentLink::measureOffset, "of", QStringLiteral("オフセット測定...完了")},
        {&InstrumentLink::clearData, "cc", QStringLiteral("データクリア...完了")},
        {&InstrumentLink::resetSettings, "ac", QStringLiteral("設定初期化...完了")},
    };
    for (const auto &command : commands) {
        // Cleared for each command, so the exact-list check below sees only that command's pauses.
        rig.clock.pauses.clear();
        QVERIFY((rig.link.get()->*command.operation)().succeeded());
        QCOMPARE(sim.reply(command.word).lines, QList<QByteArray>({command.word, "O"}));
        // Exactly one pause, 500 ms long, showing the completion text.
        QCOMPARE(rig.clock.pauses, (QList<QPair<int, QString>>{{500, command.done}}));
        QCOMPARE(rig.label.text(), QStringLiteral("Ready"));
    }

    // They did what they say: a measurement was logged and then the log cleared.
    rig.link->download();
    QCOMPARE(fileLines(readFileBytes(rig.path("DL.dat"))).value(3), QByteArray("DATA  0"));
}

void TestLinkE2e::rejectedSimpleCommand()
{
    Rig rig;
    SimProcess sim;
    // The simulator rejects ms and garbles the echo of cc, so the two effects are tested
    // separately.
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1, {"--reject", "ms", "--wrong-echo", "cc"});
    OPEN_PORT(rig);

    rig.prompts.expectMessage(QStringLiteral("計測スタート 通信エラー"));
    const Outcome rejected = rig.link->startMeasurement();
    QVERIFY(rig.prompts.allAnswered());
    QCOMPARE(rejected.text, QStringLiteral("計測スタート 通信エラー"));
    QCOMPARE(rejected.kind, Outcome::Kind::Rejected);
    // The first six characters are the operation's name, whatever the failure text after it.
    QCOMPARE(rig.clock.pauses.last().second.left(6), QStringLiteral("計測スタート"));

    // A garbled echo alone changes nothing: the verdict decides.
    QVERIFY(rig.link->clearData().succeeded());
    QCOMPARE(rig.clock.pauses.last().second, QStringLiteral("データクリア...完了"));
}

void TestLinkE2e::downloadOfThousandsOfRecords()
{
    const int records = 3000;
    Rig rig;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1, {"--records", QString::number(records)});
    OPEN_PORT(rig);
    // What a previous download left is replaced.
    QFile old(rig.path("DL.dat"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // 100000 'x' bytes with no line end: if any of them survived, fileLines would report a line
    // without CR LF.
    old.write(QByteArray(100000, 'x'));
    old.close();

    const Outcome outcome = rig.link->download();

    QVERIFY(rig.state.dataAcquired);
    QVERIFY(outcome.succeeded());
    QVERIFY(!rig.link->progress());
    QVERIFY(rig.pausedWith(QStringLiteral("計測データ受信...完了")));
    QCOMPARE(rig.label.text(), QStringLiteral("Ready"));

    const QList<QByteArray> expected = expectedDownload(sim.reply("gd"));
    // 3 preamble lines, the count line and the column line precede the 3000 records.
    QCOMPARE(expected.size(), 3 + 1 + 1 + records);
    const QList<QByteArray> got = fileLines(readFileBytes(rig.path("DL.dat")));
    QCOMPARE(got.size(), expected.size());
    // Compared line by line, so a failure names the first line that differs.
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected[i]);
}

void TestLinkE2e::hangUpInTheMiddleOfADownload()
{
    Rig rig;
    SimProcess sim;
    // The simulator hangs up after sending 1000 records.
    SIM_START_OR_SKIP(sim, rig.dir.path(), 1, {"--records", "3000", "--hangup-after", "1000"});
    OPEN_PORT(rig);

    // Should the hang-up go unnoticed, the download would wait out its 8 minutes: close the port
    // from outside after a while so that the test fails quickly and says why.
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        rig.comm->setPortOpen(false);
    });
    // The 30-second rescue is long enough for a noticed hang-up and far shorter than the
    // download's time-out.
    rescue.start(30000);
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = rig.link->download();
    QVERIFY2(!rescued, "the download did not notice that the instrument hung up");
    // At once, not after the 8-minute time-out (the 5-second pause on the failure text aside).
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));

    QVERIFY(!rig.state.dataAcquired);
    const QString timeout = QStringLiteral("測定器設定の受信 通信タイムアウト");
    // The hang-up is reported as a time-out, with a 5-second pause on its text.
    QCOMPARE(outcome.kind, Outcome::Kind::TimedOut);
    QCOMPARE(outcome.text, timeout);
    QVERIFY(rig.clock.pauses.contains(qMakePair(5000, timeout)));
    QVERIFY(!rig.pausedWith(QStringLiteral("計測データ受信...完了")));
    QCOMPARE(rig.label.text(), QStringLiteral("Ready"));

    // Every complete line that arrived is kept; the record cut in half is not.
    const SimProcess::Reply reply = sim.reply("gd");
    // partial holds the half-sent record, so the line count below shows that it was dropped.
    QVERIFY(reply.hungUp && !reply.partial.isEmpty());
    const QList<QByteArray> expected = expectedDownload(reply);
    // The same 5 lines before the records, then the 1000 whole records.
    QCOMPARE(expected.size(), 3 + 1 + 1 + 1000);
    const QList<QByteArray> got = fileLines(readFileBytes(rig.path("DL.dat")));
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected[i]);

    // The link has already closed the port after the hang-up; closePort still restores the padded
    // idle text.
    QVERIFY(!rig.comm->portOpen());
    rig.link->closePort();
    QCOMPARE(rig.label.text(), QStringLiteral("　Ready　"));
}

// Drives the launcher's download button in a full window set. Its serial control is made by the
// environment's factory, and the CSV path is given by a scripted file dialog.
void TestLinkE2e::oneShotDownload()
{
    const int records = 500;
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, {"--records", QString::number(records)});
    // The launcher reads the port and line settings from Tevra.cfg beside the program.
    QVERIFY(QFile::copy(QStringLiteral(TEVRA_TEST_DATA "/../data/Tevra.cfg"),
                        QDir(dir.path()).filePath(QStringLiteral("Tevra.cfg"))));

    RealClock clock;
    ScriptedPrompts prompts;
    FileDialogScript files;
    const QString csvPath = QDir(dir.path()).filePath(QStringLiteral("out.csv"));
    // The single answer for the one file dialog the download is expected to open.
    files.answers.push_back(csvPath);
    AppState state(dir.path());
    const QString folder = dir.path();
    Environment env{clock, prompts,
                    [&files] { return std::make_unique<ScriptedFileDialog>(files); },
                    [folder] { return makeQtSerial(folder); }};
    Windows windows(env, state);
    windows.start();
    QVERIFY(windows.launcher());

    windows.launcher()->downloadButton->click();

    QCOMPARE(windows.launcher()->statusLabel->text(), QStringLiteral("Ready"));
    QVERIFY(prompts.allAnswered());
    QCOMPARE(files.calls.size(), 1);
    // After the one-shot download, state.dataAcquired is still unset, and the settings window
    // exists but stays hidden.
    QVERIFY(!state.dataAcquired);
    QVERIFY(windows.settings() && !windows.settings()->isVisible());

    // The CSV holds every record, TABs turned into commas, and the preamble behind them.
    const QList<QByteArray> sent = expectedDownload(sim.reply("gd"));
    const QByteArray csv = readFileBytes(csvPath);
    const QList<QByteArray> rows = csv.split('\n');
    QVERIFY2(rows.size() > records + 2, csv.left(200));
    for (int i = 1; i <= records; ++i) {
        QByteArray record = sent[4 + i];
        // replace changes only the local copy, not sent.
        QCOMPARE(rows[i], record.replace('\t', ',') + '\r');
    }
    QCOMPARE(rows[records + 1], QByteArray("========================================\r"));
    QCOMPARE(rows[records + 3], sent[1] + '\r');
}

QTEST_MAIN(TestLinkE2e)
#include "tst_link_e2e.moc"
