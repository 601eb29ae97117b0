// What the settings window's status label shows a person during an operation: each text that a
// fixed pause follows is painted before the pause, without letting events run inside it. Seen
// through the label's own paint events on a shown window.

#include "fakeserial.h"
#include "paintlog.h"
#include "statustraceclock.h"
#include "testenv.h"
#include "ui/labelstatusline.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// A shown settings window whose serial control is a scripted instrument.
struct ShownSettings
{
    ShownSettings()
    {
        t.writeFile(QStringLiteral("Tevra.cfg"), "SN = 0001\r\n");
        t.state.cfgPath = t.path(QStringLiteral("Tevra.cfg"));
        t.state.comm = {"1", "9600", "N", "8", "1", "0"};
        serial.defaultReply = FakeSerial::Default::Accept;
        env.makeSerial = [this] { return serial.proxy(); };
        s = &w.ensureSettings();
        paints = std::make_unique<PaintLog>(*s->statusLabel);
        // What the label last painted, when each pause of 60 ms or more began.
        clock.screen = [p = paints.get()] { return p->last(); };
        w.showSettings();
        if (!QTest::qWaitForWindowExposed(s))
            qWarning("the settings window was not exposed");
        s->showPortState(SettingsWindow::PortState::Open);
        serial.openNow();
    }
    QPushButton *button(int index) const
    {
        return s->findChild<QPushButton *>(QStringLiteral("Command1(%1)").arg(index));
    }
    QAction *action(const QString &name) const { return s->findChild<QAction *>(name); }

    TestEnv t;
    StatusTraceClock clock{t.clock};
    FakeSerial serial{t.clock};
    Environment env{clock, t.prompts, t.env.makeFileDialog, nullptr};
    Windows w{env, t.state};
    SettingsWindow *s = nullptr;
    std::unique_ptr<PaintLog> paints;
};

} // namespace

class TstStatusLine : public QObject
{
    Q_OBJECT

  private slots:
    // Setting a text does not paint it; a pause does, at once and without an event pass, so a
    // click or timer waiting in the queue does not run inside the pause.
    void pausePaintsWithoutAnEventPass()
    {
        FakeClock clock;
        QLabel label(QStringLiteral("Ready"));
        label.resize(300, 30);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCoreApplication::processEvents();
        PaintLog paints(label);
        LabelStatusLine status(label, clock);
        bool queuedRan = false;
        QTimer::singleShot(0, &label, [&] { queuedRan = true; });

        status.show(QStringLiteral("計測スタート...完了"));
        QVERIFY(paints.painted.isEmpty());
        status.pause(500);

        QCOMPARE(paints.painted, QStringList{QStringLiteral("計測スタート...完了")});
        QCOMPARE(clock.sleeps, QList<int>{500});
        QVERIFY(!queuedRan);
        QCoreApplication::processEvents();
        QVERIFY(queuedRan);
    }

    // A label that is gone or not shown takes the texts and pauses without painting anything.
    void hiddenOrGoneLabel()
    {
        FakeClock clock;
        auto *label = new QLabel;
        PaintLog paints(*label);
        LabelStatusLine status(*label, clock);
        status.showAndPause(QStringLiteral("a"), 100);
        QCOMPARE(status.text(), QStringLiteral("a"));
        QVERIFY(paints.painted.isEmpty());
        delete label;
        status.showAndPause(QStringLiteral("b"), 100);
        status.appendDot();
        QCOMPARE(status.text(), QStringLiteral("b."));
        QCOMPARE(clock.sleeps, (QList<int>{100, 100}));
    }

    // The settings window's operations, through its buttons: each text a pause follows is the
    // text painted for that pause, for the instrument, the files and the exports alike.
    void operationsPaintTheirTexts()
    {
        ShownSettings f;
        f.button(6)->click();  // MEA SURE
        f.button(12)->click(); // SET Time
        f.button(9)->click();  // CSV SAVE before any download: the notice
        f.button(7)->click();  // GET DATA
        f.t.files.answers.push_back(f.t.path(QStringLiteral("out.csv")));
        f.button(9)->click(); // CSV SAVE
        f.t.files.answers.push_back(f.t.path(QStringLiteral("saved.cfg")));
        f.button(5)->click(); // SAVE CFG
        f.t.files.answers.push_back(f.t.path(QStringLiteral("saved.cfg")));
        f.button(4)->click(); // LOAD CFG
        // GET DATA again: a "?" inside a record; its text stays through both pauses.
        f.serial.onCommand(QStringLiteral("gd"),
                           FakeSerial::answer("gd", "") + QStringLiteral("DATA  1\r\nc\r\nr?"));
        f.button(7)->click();
        QCOMPARE(f.clock.pauseLines(),
                 (QStringList{
                     "500 計測スタート...完了", "500 測定器時刻合わせ...完了",
                     "500 まだデータを獲得されていません。", "100 計測データ受信...完了",
                     "500 ＣＳＶ形式でファイルが保存されました",
                     "500 環境設定ファイルの保存...完了", "500 環境設定ファイルの読み込み...完了",
                     "5000 測定器設定の受信 通信エラー", "100 測定器設定の受信 通信エラー"}));
        QCOMPARE(f.s->statusLabel->text(), QStringLiteral("Ready"));
    }

    // LOAD CFG would change the record under GET CFG or PUT CFG, and so would SAVE CFG, which
    // copies the panel into it before it writes: both are refused while either runs, from the
    // button and from the menu. The value dialogs stay available.
    void recordOperationsRefusedWhileTheRecordIsInUse_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("GET CFG") << 2;
        QTest::newRow("PUT CFG") << 3;
    }
    void recordOperationsRefusedWhileTheRecordIsInUse()
    {
        QFETCH(int, operation);
        ShownSettings f;
        f.serial.defaultReply = FakeSerial::Default::Silent;
        f.serial.onCommand(QStringLiteral("gc"), QStringLiteral("gc\r\nSN=7\r\nO\r\n"), 2000);
        int callsDuring = -1;
        f.t.clock.at(1000, [&] {
            QVERIFY(f.t.state.recordBusy);
            f.button(4)->click(); // LOAD CFG
            f.button(5)->click(); // SAVE CFG
            f.action(QStringLiteral("load_cfg"))->trigger();
            f.action(QStringLiteral("save_cfg"))->trigger();
            callsDuring = static_cast<int>(f.t.files.calls.size());
        });
        f.t.prompts.allowAnyMessage(); // PUT CFG's silent instrument fails its commands

        f.button(operation)->click();

        QCOMPARE(callsDuring, 0);
        QVERIFY(!f.t.state.recordBusy);
        if (operation == 2)
            QCOMPARE(f.t.state.cond.SN, QStringLiteral("7"));
        f.t.files.answers.push_back(std::nullopt);
        f.button(4)->click(); // available again
        f.t.files.answers.push_back(std::nullopt);
        f.button(5)->click();
        QCOMPARE(f.t.files.calls.size(), 2);
        QVERIFY(!f.t.files.calls.first().save);
        QVERIFY(f.t.files.calls.last().save);
    }
};

QTEST_MAIN(TstStatusLine)
#include "tst_statusline.moc"
