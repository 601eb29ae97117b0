/*
 * Drives the settings window through a test fixture and checks its captions, which controls each
 * port state enables, and how condition fields move between the record, the panel and config
 * files. It also checks refusals while the line is busy and which dialog each item code opens.
 * Each slot builds its own SettingsFixture, which exposes the window as f.s, shared state and
 * scripted clock, file-dialog and prompt doubles through f.t, and lookups by object name. A test
 * queues file-dialog answers and expected prompts first, acts as a user would, then compares
 * recorded sleeps, clock log lines, status text, dialog calls and state fields.
 * prompts.allAnswered confirms afterwards that every queued prompt was consumed.
 */
#include "settingsfixture.h"

#include "core/appstate.h"
#include "ui/formuladialog.h"
#include "ui/onevaluedialog.h"
#include "ui/optionsdialog.h"
#include "ui/threevaluedialog.h"
#include "ui/twovaluedialog.h"

#include <QDir>
#include <QGroupBox>
#include <QMenuBar>
#include <QTest>

// QtTest runs each private slot as one test case; a slot ending in _data supplies the rows that
// QFETCH reads in the slot of the same name.
class TstSettingsWindow : public QObject
{
    Q_OBJECT

  private:
    // Enable states of buttons 0..13, then port_open, port_close, get_cfg, put_cfg, set_adjtime,
    // meas_offset, set_number, menu_end, program_end, then the menus exec, datset, erace.
    static QString pattern(const SettingsFixture &f)
    {
        // Builds three groups joined by single spaces: 14 button characters, 9 action characters
        // and 3 menu characters, each '1' when enabled. Comparing against a fixed string makes a
        // failure show the exact position that differs.
        QString out;
        for (int i = 0; i < 14; ++i)
            out += f.button(i)->isEnabled() ? u'1' : u'0';
        out += u' ';
        for (const char *name : {"port_open", "port_close", "get_cfg", "put_cfg", "set_adjtime",
                                 "meas_offset", "set_number", "menu_end", "program_end"})
            out += f.action(QString::fromLatin1(name))->isEnabled() ? u'1' : u'0';
        out += u' ';
        // A top-level menu is tested through its menuAction, the action that stands for it in the
        // menu bar.
        for (const char *name : {"exec", "datset", "erace"})
            out +=
                f.find<QMenu>(QString::fromLatin1(name))->menuAction()->isEnabled() ? u'1' : u'0';
        return out;
    }

    // Closed pattern: buttons 0, 4, 5 and 13 are enabled; of the actions, only port_open, menu_end
    // and program_end; of the menus, only datset.
    static inline const QString kClosed = QStringLiteral("10001100000001 100000011 010");
    // Open pattern: buttons 1 to 12 are enabled and 0 and 13 are not; port_close through
    // set_number are enabled while port_open, menu_end and program_end are not; all three menus
    // are enabled.
    static inline const QString kOpen = QStringLiteral("01111111111110 011111100 111");
    // File-dialog filter text, compared verbatim for both the load and the save dialog.
    static inline const QString kFilter =
        QStringLiteral("すべてのファイル (*.*)|*.*|環境設定ファイル (*.CFG)|*.cfg|");
    // Prefix of the open-failure message. Tests append the code each path reports: 53 for the
    // startup file, 76 for a path in a missing folder, 75 when the save target is a folder.
    static inline const QString kOpenError = QStringLiteral("設定ファイル　オープンエラー. ");

  private slots:
    void captions()
    {
        SettingsFixture f;
        QCOMPARE(f.s->windowTitle(), QStringLiteral("Tevra3 Setting"));
        // Button captions hold runs of spaces and are compared exactly, so any change in spacing
        // fails the test.
        const QStringList buttons{"PORT OPEN",          "PORT CLOSE",       " GET           CFG",
                                  " PUT           CFG", " LOAD      CFG",   " SAVE       CFG",
                                  "MEA SURE",           " GET   DATA",      " Text        SAVE",
                                  " CSV          SAVE", "Clear       Data", " OFF            SET",
                                  " SET          Time", " QUIT         ALL"};
        for (int i = 0; i < 14; ++i)
            QCOMPARE(f.button(i)->text(), buttons[i]);

        // Keys are action object names; an indexed name such as "menu_op(0)" is the literal object
        // name, index included.
        const QList<QPair<QString, QString>> entries{
            {"port_open", "回線を開く"},
            {"port_close", "回線を開じる"},
            {"get_cfg", "測定器設定の受信"},
            {"put_cfg", "測定器設定の送信"},
            {"set_adjtime", "測定器時刻合わせ"},
            {"meas_offset", "オフセット測定"},
            {"set_number", "装置番号の送信"},
            {"menu_end", "起動画面を表示"},
            {"program_end", "終了"},
            {"measure", "計測スタート"},
            {"get_data", "計測データの受信"},
            {"data_save", "計測データの保存"},
            {"text_save", "テキスト形式で出力"},
            {"csv_save", "CSV形式で出力"},
            {"load_cfg", "環境設定ファイルの読み込み"},
            {"save_cfg", "環境ファイルの保存"},
            {"set_time", "日付の設定"},
            {"set_date", "時刻の設定"},
            {"set_place", "緯度経度の設定"},
            {"menu_op(0)", "経時補正"},
            {"menu_op(1)", "太陽位置計算"},
            {"menu_op(2)", "自動露光モード"},
            {"menu_op(3)", "平均値モード"},
            {"set_g", "演算式"},
            {"set_par3(0)", "白色校正係数"},
            {"set_par3(1)", "上側センサーオフセット"},
            {"set_par3(2)", "上側センサーゲイン"},
            {"set_par3(3)", "下側センサーオフセット"},
            {"set_par3(4)", "下側センサーゲイン"},
            {"set_avg", "平均化回数"},
            {"set_rth", "自動露光しきい値"},
            {"set_rlx", "R値－照度変換乗数"},
            {"set_safe", "安定化回数"},
            {"set_dlmt", "測定下限レベル"},
            {"set_lowlmt", "限界低照度"},
            {"set_altlmt", "限界低高度"},
            {"set_power", "自動パワーオフ時間"},
            {"set_bat", "ローバッテリー警告"},
            {"set_cmode", "連続モード設定"},
            {"set_num", "製造番号"},
            {"clear", "データクリア"},
            {"init", "測定器設定初期化"},
            {"data_view", "データ表示"},
        };
        for (const auto &[name, caption] : entries)
            QCOMPARE(f.action(name)->text(), caption);

        // Collects menu-bar entries in display order, so both names and positions are checked.
        QStringList menus;
        for (QAction *menu : f.s->menuBar()->actions())
            menus << menu->text();
        // The designed menus as they are; the viewer's and the archive's menus added at the right.
        QCOMPARE(menus, QStringList({"ポート", "実行", "設定", "消去", "表示", "蓄積"}));

        // Group boxes are named Frame1(n), with n the item code that entriesOpenTheirItem uses;
        // codes 17 and 18 have no frame here.
        const QList<QPair<int, QString>> frames{
            {1, "日付"},
            {2, "時刻"},
            {3, "緯度、経度"},
            {4, "計測オプション"},
            {5, "白色校正係数"},
            {6, "上側センサーオフセット"},
            {7, "下側センサーオフセット"},
            {8, "上側センサーゲイン"},
            {9, "下側センサーゲイン"},
            {10, "平均化回数"},
            {11, "自動露光のしきい値"},
            {12, "Ｒ値－照度変換乗数"},
            {13, "安定化回数"},
            {14, "測定下限レベル"},
            {15, "限界低照度"},
            {16, "限界低高度"},
            {19, "自動パワーオフ"},
            {20, "ローバッテリー警告"},
            {21, "連続モード設定"},
            {22, "装置番号"},
            {23, "演算式"},
        };
        for (const auto &[index, caption] : frames)
            QCOMPARE(f.find<QGroupBox>(QStringLiteral("Frame1(%1)").arg(index))->title(), caption);
    }

    // Hidden things stay hidden and disabled whatever the port state, and the hidden frames lie
    // outside the client area.
    void hiddenControls()
    {
        SettingsFixture f;
        using PortState = SettingsWindow::PortState;
        // Runs Closed, Open, then Closed again, so that neither opening nor a later close shows or
        // enables any of these controls.
        for (PortState state : {PortState::Closed, PortState::Open, PortState::Closed}) {
            f.s->showPortState(state);
            for (int index : {4, 8, 9, 10, 11, 12, 13, 14}) {
                auto *frame = f.find<QGroupBox>(QStringLiteral("Frame1(%1)").arg(index));
                QVERIFY(frame->isHidden());
                QVERIFY(!frame->isEnabled());
                // An x at or past the central widget's width places the frame beyond its right
                // edge.
                QVERIFY(frame->x() >= f.s->centralWidget()->width());
            }
            for (const char *name :
                 {"line7", "menu_op(0)", "menu_op(1)", "menu_op(2)", "menu_op(3)", "set_par3(2)",
                  "set_par3(4)", "set_avg", "set_rth", "set_rlx", "set_safe", "set_dlmt"}) {
                QAction *entry = f.action(QString::fromLatin1(name));
                // QVERIFY2 passes the object name as the failure message, so a failing entry is
                // named in the output.
                QVERIFY2(!entry->isVisible() && !entry->isEnabled(), name);
            }
        }
    }

    void portPatterns()
    {
        SettingsFixture f;
        // A new fixture starts in the closed pattern.
        QCOMPARE(pattern(f), kClosed);

        // Without a serial control the open fails; the window still shows the open pattern.
        f.button(0)->click();
        QCOMPARE(pattern(f), kOpen);

        f.action(QStringLiteral("port_close"))->trigger();
        QCOMPARE(pattern(f), kClosed);
        f.action(QStringLiteral("port_open"))->trigger();
        QCOMPARE(pattern(f), kOpen);
        f.button(1)->click();
        QCOMPARE(pattern(f), kClosed);
        // The 500 comes from the startup load that runs while the fixture builds the window
        // (loadStepWithoutFile logs it too). Each of the four port changes after it adds one 10.
        QCOMPARE(f.t.clock.sleeps, QList<int>({500, 10, 10, 10, 10}));
    }

    // Every field goes to its own control and comes back from it.
    void panelRoundTrip()
    {
        SettingsFixture f;
        // Pairs Condition member pointers with line-edit names. Each field gets a distinct value,
        // "v-" plus its box name, so two swapped bindings would fail the comparison.
        const QList<QPair<QString Condition::*, QString>> boxes{
            {&Condition::SN, "Text22"},     {&Condition::SD, "Text1"},
            {&Condition::ST, "Text2"},      {&Condition::SP1, "Text3"},
            {&Condition::SP2, "Text4"},     {&Condition::AV, "Text18"},
            {&Condition::CM1, "Text12(0)"}, {&Condition::CM2, "Text12(1)"},
            {&Condition::WT1, "Text15(0)"}, {&Condition::WT2, "Text15(1)"},
            {&Condition::WT3, "Text15(2)"}, {&Condition::DU1, "Text10(0)"},
            {&Condition::DU2, "Text10(1)"}, {&Condition::DU3, "Text10(2)"},
            {&Condition::DD1, "Text11(0)"}, {&Condition::DD2, "Text11(1)"},
            {&Condition::DD3, "Text11(2)"}, {&Condition::GN1, "Text13(0)"},
            {&Condition::GN2, "Text13(1)"}, {&Condition::GN3, "Text13(2)"},
            {&Condition::GN4, "Text14(0)"}, {&Condition::GN5, "Text14(1)"},
            {&Condition::GN6, "Text14(2)"}, {&Condition::AP, "Text20"},
            {&Condition::LP, "Text7"},      {&Condition::LV, "Text6"},
            {&Condition::TH, "Text19"},     {&Condition::LX, "Text21"},
            {&Condition::LL, "Text8"},      {&Condition::LA, "Text9"},
            {&Condition::LB, "Text5"},      {&Condition::CA, "Text23"},
        };
        // Option flags are shown as ON/OFF labels. CS gets "0" and the others "1", so both label
        // texts are exercised.
        const QList<QPair<QString Condition::*, QString>> flags{
            {&Condition::RE, "lbl_opt(0)"},
            {&Condition::CS, "lbl_opt(1)"},
            {&Condition::AI, "lbl_opt(2)"},
            {&Condition::SM, "lbl_opt(3)"},
        };
        Condition &cond = f.t.state.cond;
        for (const auto &[field, name] : boxes)
            cond.*field = QStringLiteral("v-") + name;
        for (const auto &[field, name] : flags)
            cond.*field =
                name == QLatin1String("lbl_opt(1)") ? QStringLiteral("0") : QStringLiteral("1");
        // RDX has no control on the panel; it is set only to check that showRecord runs with it
        // present.
        cond.RDX = QStringLiteral("rdx");
        f.s->showRecord();
        for (const auto &[field, name] : boxes)
            QCOMPARE(f.box(name)->text(), QStringLiteral("v-") + name);
        for (const auto &[field, name] : flags)
            QCOMPARE(f.find<QLabel>(name)->text(), name == QLatin1String("lbl_opt(1)")
                                                       ? QStringLiteral("OFF")
                                                       : QStringLiteral("ON"));

        // Clears the record before takeRecord, so every value compared afterwards can only have
        // come from the panel.
        cond = Condition();
        // RDX has no panel control, so takeRecord must leave "kept" in place.
        cond.RDX = QStringLiteral("kept");
        f.s->takeRecord();
        for (const auto &[field, name] : boxes)
            QCOMPARE(cond.*field, QStringLiteral("v-") + name);
        QCOMPARE(cond.RE, QStringLiteral("1"));
        QCOMPARE(cond.CS, QStringLiteral("0"));
        QCOMPARE(cond.RDX, QStringLiteral("kept"));
        // CTPERMIT and ZN stay empty after the reset, showing that takeRecord does not fill them.
        QVERIFY(cond.CTPERMIT.isEmpty() && cond.ZN.isEmpty());
    }

    // Only the exact text "1" shows ON. Any other value, including "01", " 1", "ON" and empty,
    // shows OFF and reads back as "0".
    void flagRule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("1") << "1"
                           << "ON"
                           << "1";
        QTest::newRow("0") << "0"
                           << "OFF"
                           << "0";
        QTest::newRow("01") << "01"
                            << "OFF"
                            << "0";
        QTest::newRow("blank 1") << " 1"
                                 << "OFF"
                                 << "0";
        QTest::newRow("2") << "2"
                           << "OFF"
                           << "0";
        QTest::newRow("ON") << "ON"
                            << "OFF"
                            << "0";
        QTest::newRow("empty") << ""
                               << "OFF"
                               << "0";
    }
    void flagRule()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QFETCH(QString, readBack);
        SettingsFixture f;
        // AI is the field bound to lbl_opt(2) in panelRoundTrip's flag table.
        f.t.state.cond.AI = value;
        f.s->showRecord();
        QCOMPARE(f.find<QLabel>(QStringLiteral("lbl_opt(2)"))->text(), shown);
        f.s->takeRecord();
        QCOMPARE(f.t.state.cond.AI, readBack);
    }

    // Only ASCII spaces are stripped, at both ends. Inner blanks, tabs and the full-width space
    // stay, and a run of spaces becomes empty.
    void trimOnlyBlanks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("blanks around") << " 12.5 "
                                       << "12.5";
        QTest::newRow("inner blank") << "  a b  "
                                     << "a b";
        QTest::newRow("tab") << "7\t"
                             << "7\t";
        QTest::newRow("full-width blank") << QStringLiteral("　7　") << QStringLiteral("　7　");
        QTest::newRow("only blanks") << "   "
                                     << "";
    }
    void trimOnlyBlanks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        SettingsFixture f;
        // Text8 is LL's box, per panelRoundTrip's table.
        f.box(QStringLiteral("Text8"))->setText(typed);
        f.s->takeRecord();
        QCOMPARE(f.t.state.cond.LL, stored);
    }

    void loadStep()
    {
        SettingsFixture f;
        // The file sets SN and LL only; LA is absent from it.
        f.writeCfg(QStringLiteral("Tevra.cfg"), QStringLiteral("SN = 42\nLL = 5\n"));
        // LA stays "kept" after the load, because a key missing from the file leaves the record's
        // value in place.
        f.t.state.cond.LA = QStringLiteral("kept");
        // Clearing the log and taking an event-count snapshot makes the checks below count only
        // this load.
        f.clock.log.clear();
        const int eventsBefore = f.t.clock.doEventsCalls;

        // A second window on the same f.w lets its load be watched from the first step, with the
        // screen callback already installed.
        SettingsWindow s(f.w);
        // The clock log records what this callback returns at each sleep, giving the "sleep N:
        // text" form checked below.
        f.clock.screen = [&] { return s.statusLabel->text(); };
        // Set to Open first so the button checks at the end show that load restores the closed
        // enable state.
        s.showPortState(SettingsWindow::PortState::Open);
        s.load();
        QCOMPARE(f.clock.log, QStringList({"sleep 500: 環境設定ファイルの読み込み...完了"}));
        QCOMPARE(s.statusLabel->text(), QStringLiteral("Ready"));
        // The load pauses through sleeps only; it never processes events.
        QCOMPARE(f.t.clock.doEventsCalls, eventsBefore);
        // Text22 is SN's box and Text9 is LA's: one value came from the file and one was kept from
        // the record.
        QCOMPARE(s.findChild<QLineEdit *>(QStringLiteral("Text22"))->text(), QStringLiteral("42"));
        QCOMPARE(s.findChild<QLineEdit *>(QStringLiteral("Text9"))->text(), QStringLiteral("kept"));
        QVERIFY(s.findChild<QPushButton *>(QStringLiteral("Command1(0)"))->isEnabled());
        QVERIFY(!s.findChild<QPushButton *>(QStringLiteral("Command1(1)"))->isEnabled());
    }

    // A missing file still ends in showRecord (the initial texts go) and the completion text.
    void loadStepWithoutFile()
    {
        // std::nullopt builds the fixture with no config file, so its startup load fails to open.
        SettingsFixture f(std::nullopt);
        // The failing startup load leaves no queued prompt unanswered.
        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(f.clock.log, QStringList({"sleep 500: 環境設定ファイルの読み込み...完了"}));
        QCOMPARE(f.status(), QStringLiteral("Ready"));
        // These boxes end up empty, showing that showRecord ran after the failed open and replaced
        // the initial texts.
        for (const char *name : {"Text22", "Text3", "Text4", "Text5", "Text23", "Text15(0)"})
            QCOMPARE(f.box(QString::fromLatin1(name))->text(), QString());
        QCOMPARE(f.find<QLabel>(QStringLiteral("lbl_opt(0)"))->text(), QStringLiteral("OFF"));

        QString labelAtMessage;
        // whileOpen runs while the message is on screen; during it the status shows the step text
        // without the completion suffix.
        f.t.prompts.whileOpen = [&] { labelAtMessage = f.status(); };
        f.t.prompts.expectMessage(kOpenError + QStringLiteral("53"));
        f.s->load();
        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(labelAtMessage, QStringLiteral("環境設定ファイルの読み込み"));
    }

    void cfgLoad()
    {
        // The startup file sets SN to 1 and LA to 30; the chosen file then changes LA to 45 and
        // has a PTN key.
        SettingsFixture f(QStringLiteral("SN = 1\nLA = 30\n"));
        f.writeCfg(QStringLiteral("other.cfg"), QStringLiteral("PTN = 7\nLA = 45\n"));
        // This typed text is lost: load does not read the panel back first.
        f.box(QStringLiteral("Text22"))->setText(QStringLiteral("typed"));
        f.t.clock.sleeps.clear();
        f.clock.log.clear();
        // The file dialog's next answer is the chosen path.
        f.t.files.answers.push_back(f.t.path(QStringLiteral("other.cfg")));

        f.button(4)->click();

        QCOMPARE(f.t.files.calls.size(), 1);
        const FileDialogScript::Call &call = f.t.files.calls[0];
        QVERIFY(!call.save);
        QVERIFY(call.cancelError);
        // The open dialog is called with flags 4 and the save dialog with 6; both use the same
        // filter, index and initial name.
        QCOMPARE(call.flags, 4);
        QCOMPARE(call.filter, kFilter);
        QCOMPARE(call.filterIndex, 2);
        // The initial name is the "*.cfg" pattern in the fixture's folder.
        QCOMPARE(call.fileName, f.t.path(QStringLiteral("*.cfg")));
        QCOMPARE(f.t.state.cfgPath, f.t.path(QStringLiteral("other.cfg")));
        QCOMPARE(f.t.state.cond.LA, QStringLiteral("45"));
        // PTN from the chosen file does not reach comm.PTN, which keeps the value it had before.
        QCOMPARE(f.t.state.comm.PTN, QStringLiteral("1"));
        // No read-back before a load: the typed text is replaced by the record's.
        QCOMPARE(f.t.state.cond.SN, QStringLiteral("1"));
        QCOMPARE(f.box(QStringLiteral("Text22"))->text(), QStringLiteral("1"));
        QCOMPARE(f.box(QStringLiteral("Text9"))->text(), QStringLiteral("45"));
        // The 10 ms pause runs at the start of the operation, while the status still reads Ready;
        // the 500 ms pause shows the completion text.
        QCOMPARE(f.clock.log,
                 QStringList({"sleep 10: Ready", "sleep 500: 環境設定ファイルの読み込み...完了"}));
        QCOMPARE(f.status(), QStringLiteral("Ready"));
    }

    // The chosen path is kept even when it cannot be read; the rest of the load goes on.
    void cfgLoadOpenError()
    {
        SettingsFixture f;
        const QString missing = f.t.path(QStringLiteral("nowhere/x.cfg"));
        // A path inside a folder that does not exist, so the open fails with code 76.
        f.t.files.answers.push_back(missing);
        f.t.prompts.expectMessage(kOpenError + QStringLiteral("76"));
        f.action(QStringLiteral("load_cfg"))->trigger();
        QVERIFY(f.t.prompts.allAnswered());
        // The chosen path is stored even though the file could not be read.
        QCOMPARE(f.t.state.cfgPath, missing);
        QCOMPARE(f.status(), QStringLiteral("Ready"));
    }

    void cfgCancelOrEmptyName_data()
    {
        QTest::addColumn<bool>("save");
        // An empty optional stands for a cancelled dialog; an empty string stands for OK with no
        // name. Both are handled the same way.
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("load cancel") << false << std::optional<QString>();
        QTest::newRow("load empty") << false << std::optional<QString>(QString());
        QTest::newRow("save cancel") << true << std::optional<QString>();
        QTest::newRow("save empty") << true << std::optional<QString>(QString());
    }
    void cfgCancelOrEmptyName()
    {
        QFETCH(bool, save);
        QFETCH(std::optional<QString>, answer);
        SettingsFixture f;
        const QString before = f.t.state.cfgPath;
        f.box(QStringLiteral("Text22"))->setText(QStringLiteral("typed"));
        f.t.clock.sleeps.clear();
        f.t.files.answers.push_back(answer);
        f.clock.log.clear();
        // Calls the slots directly, so no button or menu state stands in the way.
        save ? f.s->saveEnvironmentFile() : f.s->loadEnvironmentFile();
        QCOMPARE(f.t.files.calls.size(), 1);
        QCOMPARE(f.t.files.calls[0].save, save);
        QCOMPARE(f.t.state.cfgPath, before);
        // SN keeps the startup "0001" rather than "typed", so nothing was read back from the
        // panel.
        QCOMPARE(f.t.state.cond.SN, QStringLiteral("0001"));
        // An empty log means no pause or completion step ran.
        QVERIFY(f.clock.log.isEmpty());
        QCOMPARE(f.status(), QStringLiteral("Ready"));
        // The startup file still holds its original SN line, so nothing was written to it.
        QVERIFY(f.t.readFile(QStringLiteral("Tevra.cfg")).contains("SN = 0001"));
    }

    // Save writes what the panel shows, read back (and trimmed) once the file is open.
    void cfgSave()
    {
        SettingsFixture f;
        // DTV and RDX have no panel controls; they are set to check that the save also writes
        // fields from outside the panel.
        f.t.state.comm.DTV = QStringLiteral("9600");
        f.t.state.cond.RDX = QStringLiteral("opt");
        // Leading and trailing spaces are typed so the trim on read-back can be checked in the
        // record and in the file.
        f.box(QStringLiteral("Text8"))->setText(QStringLiteral(" 12.5 "));
        f.clock.log.clear();
        const QString target = f.t.path(QStringLiteral("saved.cfg"));
        f.t.files.answers.push_back(target);

        f.button(5)->click();

        QCOMPARE(f.t.files.calls.size(), 1);
        const FileDialogScript::Call &call = f.t.files.calls[0];
        QVERIFY(call.save);
        QVERIFY(call.cancelError);
        // Save uses flags 6 against load's 4; the filter, filter index and initial name match the
        // load dialog.
        QCOMPARE(call.flags, 6);
        QCOMPARE(call.filter, kFilter);
        QCOMPARE(call.filterIndex, 2);
        QCOMPARE(call.fileName, f.t.path(QStringLiteral("*.cfg")));
        QCOMPARE(f.t.state.cfgPath, target);
        QCOMPARE(f.t.state.cond.LL, QStringLiteral("12.5"));
        // The file is decoded as CP932. Each "key = value" line is bounded by CRLF, so the checks
        // also show LL, DTV and RDX are not the first line.
        const QString text = Cp932::decode(f.t.readFile(QStringLiteral("saved.cfg")));
        QVERIFY(text.contains(QStringLiteral("\r\nLL = 12.5\r\n")));
        QVERIFY(text.contains(QStringLiteral("\r\nDTV = 9600\r\n")));
        QVERIFY(text.contains(QStringLiteral("\r\nRDX = opt\r\n")));
        QCOMPARE(f.clock.log,
                 QStringList({"sleep 10: Ready", "sleep 500: 環境設定ファイルの保存...完了"}));
        QCOMPARE(f.status(), QStringLiteral("Ready"));
    }

    // A save that cannot open its file says so, skips the read-back, and still completes.
    void cfgSaveOpenError()
    {
        SettingsFixture f;
        f.box(QStringLiteral("Text8"))->setText(QStringLiteral("typed"));
        f.clock.log.clear();
        // A folder where the file should be: the open fails even for root.
        const QString target = f.t.path(QStringLiteral("folder.cfg"));
        // A directory at the target path makes the file open fail, and the check passes whoever
        // runs the test.
        QVERIFY(QDir().mkdir(target));
        f.t.files.answers.push_back(target);
        QString labelAtMessage;
        f.t.prompts.whileOpen = [&] { labelAtMessage = f.status(); };
        // A save that fails to open its file reports code 75.
        f.t.prompts.expectMessage(kOpenError + QStringLiteral("75"));

        f.action(QStringLiteral("save_cfg"))->trigger();

        QVERIFY(f.t.prompts.allAnswered());
        // While the error message is shown, the status holds the save step's text without the
        // completion suffix.
        QCOMPARE(labelAtMessage, QStringLiteral("環境設定ファイルの保存"));
        QCOMPARE(f.t.state.cfgPath, target);
        // LL stays empty: "typed" was not read back, because the read-back happens only after the
        // file opens.
        QVERIFY(f.t.state.cond.LL.isEmpty());
        // The pause and the completion text still follow the failed open.
        QCOMPARE(f.clock.log,
                 QStringList({"sleep 10: Ready", "sleep 500: 環境設定ファイルの保存...完了"}));
        QCOMPARE(f.status(), QStringLiteral("Ready"));
    }

    void exportNotice_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("pause");
        // The buttons pause for 500 after the notice and the menu entries for 1000.
        QTest::newRow("Text SAVE") << "Command1(8)" << 500;
        QTest::newRow("CSV SAVE") << "Command1(9)" << 500;
        QTest::newRow("text_save") << "text_save" << 1000;
        QTest::newRow("csv_save") << "csv_save" << 1000;
    }
    void exportNotice()
    {
        QFETCH(QString, entry);
        QFETCH(int, pause);
        SettingsFixture f;
        f.s->showPortState(SettingsWindow::PortState::Open);
        f.clock.log.clear();

        // The entry is looked up first as a button object name and then as an action.
        if (auto *button = f.s->findChild<QPushButton *>(entry))
            button->click();
        else
            f.action(entry)->trigger();

        const QString notice = QStringLiteral("まだデータを獲得されていません。");
        // Sequence: a 10 ms pause while the status reads Ready, one events pass with the notice
        // shown, then the pause that varies by row.
        QCOMPARE(f.clock.log, QStringList({"sleep 10: Ready", "events: " + notice,
                                           QStringLiteral("sleep %1: ").arg(pause) + notice}));
        QCOMPARE(f.status(), QStringLiteral("Ready"));
        // No file dialog opens, because there is no data to export.
        QVERIFY(f.t.files.calls.isEmpty());
    }

    // While one operation holds the line (here the export notice, which processes events), a
    // second start is refused before it does anything; files, dialogs and the panel stay usable.
    void secondStartRefused()
    {
        SettingsFixture f;
        f.s->showPortState(SettingsWindow::PortState::Open);
        f.t.clock.sleeps.clear();
        // Cancels the LOAD CFG dialog that opens inside the callback.
        f.t.files.answers.push_back(std::nullopt);
        bool closed = true;
        // The callback runs at the next events pass, which happens while CSV SAVE (button 9) shows
        // its notice and holds lineBusy.
        f.t.clock.onNextEvents([&] {
            QVERIFY(f.t.state.lineBusy);
            // Every line operation started here is refused before it pauses or changes the enable
            // pattern, as the checks below show.
            for (int i : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12})
                f.button(i)->click();
            for (const char *name :
                 {"port_close", "get_cfg", "put_cfg", "set_adjtime", "meas_offset", "measure",
                  "get_data", "csv_save", "clear", "init"})
                f.action(QString::fromLatin1(name))->trigger();
            QCOMPARE(pattern(f), kOpen);
            // Only the CSV SAVE start's 10 ms pause is recorded, so none of the refused starts
            // reached a pause.
            QCOMPARE(f.t.clock.sleeps, QList<int>({10}));
            // Closing the window is refused while the line is busy.
            closed = f.s->close();
            // File and setting dialogs are still usable while busy: LOAD CFG reaches its file
            // dialog and set_lowlmt opens its value dialog.
            f.button(4)->click();
            f.action(QStringLiteral("set_lowlmt"))->trigger();
        });

        f.button(9)->click();

        QVERIFY(!closed);
        QCOMPARE(f.t.files.calls.size(), 1);
        QVERIFY(f.s->findChild<OneValueDialog *>());
        // The last value is the 500 ms pause that follows the CSV SAVE notice.
        QCOMPARE(f.t.clock.sleeps, QList<int>({10, 10, 500}));
        // lineBusy is cleared once the export ends, so the close below succeeds.
        QVERIFY(!f.t.state.lineBusy);
        QVERIFY(f.s->close());
    }

    // Leaving and quitting are refused while an operation holds the line.
    void leaveRefusedWhileBusy()
    {
        SettingsFixture f;
        // Setting the flag directly stands for an operation that is in progress.
        f.t.state.lineBusy = true;
        f.action(QStringLiteral("menu_end"))->trigger();
        f.action(QStringLiteral("program_end"))->trigger();
        f.button(13)->click();
        f.s->confirmQuit();
        // The window is still the current settings window, and no confirmation prompt appeared,
        // not even from confirmQuit.
        QCOMPARE(f.w.settings(), f.s);
        QVERIFY(f.t.prompts.shown.isEmpty());
        // Clears the flag again, because close() is refused while it is set (see
        // secondStartRefused).
        f.t.state.lineBusy = false;
    }

    void quit_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("cancel") << false;
        QTest::newRow("ok") << true;
    }
    void quit()
    {
        QFETCH(bool, ok);
        SettingsFixture f;
        // The confirm answer decides the outcome: OK removes the settings window and Cancel keeps
        // it.
        f.t.prompts.expectConfirm(QStringLiteral("プログラムを終了しますか？"), ok);
        f.button(13)->click();
        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(f.w.settings() == nullptr, ok);
    }

    void backToLauncher()
    {
        SettingsFixture f;
        // Points cfgPath at a file that was never written.
        f.t.state.cfgPath = f.t.path(QStringLiteral("other.cfg"));
        f.action(QStringLiteral("menu_end"))->trigger();
        QVERIFY(!f.w.settings());
        QVERIFY(f.w.launcher());
        // After returning to the launcher the record still holds the SN from the startup file.
        QCOMPARE(f.t.state.cond.SN, QStringLiteral("0001"));
    }

    void setNumberDoesNothing()
    {
        SettingsFixture f;
        // set_number is enabled in the open pattern, but triggering it pauses nothing and changes
        // neither SN nor the status.
        f.s->showPortState(SettingsWindow::PortState::Open);
        f.t.clock.sleeps.clear();
        const Condition before = f.t.state.cond;
        f.action(QStringLiteral("set_number"))->trigger();
        QVERIFY(f.t.clock.sleeps.isEmpty());
        QCOMPARE(f.t.state.cond.SN, before.SN);
        QCOMPARE(f.status(), QStringLiteral("Ready"));
    }

    // Menu entries and frames open the dialog of the setting they name. Hidden entries are
    // enabled here only to reach their handlers.
    void entriesOpenTheirItem_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("caption");
        QTest::newRow("set_time") << "set_time" << 1 << "日付の設定";
        QTest::newRow("set_date") << "set_date" << 2 << "時刻の設定";
        QTest::newRow("set_place") << "set_place" << 3 << "緯度・経度の設定";
        QTest::newRow("set_par3(0)") << "set_par3(0)" << 5 << "白色校正係数";
        QTest::newRow("set_par3(1)") << "set_par3(1)" << 6 << "上側センサーオフセットの設定";
        QTest::newRow("set_par3(2)") << "set_par3(2)" << 8 << "上側センサーゲインの設定";
        QTest::newRow("set_par3(3)") << "set_par3(3)" << 7 << "下側センサーオフセットの設定";
        QTest::newRow("set_par3(4)") << "set_par3(4)" << 9 << "下側センサーゲインの設定";
        QTest::newRow("set_avg") << "set_avg" << 10 << "平均化回数の設定";
        QTest::newRow("set_rth") << "set_rth" << 11 << "自動露光しきい値の設定";
        QTest::newRow("set_rlx") << "set_rlx" << 12 << "Ｒ値－照度変換係数の設定";
        QTest::newRow("set_safe") << "set_safe" << 13 << "安定化回数の設定";
        QTest::newRow("set_dlmt") << "set_dlmt" << 14 << "測定下限レベルの設定";
        QTest::newRow("set_lowlmt") << "set_lowlmt" << 15 << "限界低照度の設定";
        QTest::newRow("set_altlmt") << "set_altlmt" << 16 << "限界低高度の設定";
        QTest::newRow("set_power") << "set_power" << 19 << "自動パワーオフ時間の設定";
        QTest::newRow("set_bat") << "set_bat" << 20 << "ローバッテリー警告の設定";
        QTest::newRow("set_cmode") << "set_cmode" << 21 << "連続モードの設定";
        QTest::newRow("set_num") << "set_num" << 22 << "装置番号の設定";
        QTest::newRow("set_g") << "set_g" << 23 << "演算式の設定";
        QTest::newRow("menu_op(1)") << "menu_op(1)" << 4 << "計測オプションの設定";
        QTest::newRow("frame 7") << "Frame1(7)" << 7 << "下側センサーオフセットの設定";
        QTest::newRow("frame 22") << "Frame1(22)" << 22 << "装置番号の設定";
        QTest::newRow("frame 23") << "Frame1(23)" << 23 << "演算式の設定";
        QTest::newRow("frame 3") << "Frame1(3)" << 3 << "緯度・経度の設定";
    }
    void entriesOpenTheirItem()
    {
        QFETCH(QString, entry);
        QFETCH(int, code);
        QFETCH(QString, caption);
        SettingsFixture f;
        // Showing the window makes isVisible a real test of which dialogs are open.
        f.w.showSettings();
        if (auto *frame = f.s->findChild<QGroupBox *>(entry)) {
            // Double-clicks near the frame's bottom-right corner, inside the frame but away from
            // its boxes, which would take the click themselves (see
            // doubleClickInsideFrameOpensNothing).
            QTest::mouseDClick(frame, Qt::LeftButton, {},
                               QPoint(frame->width() - 3, frame->height() - 3));
        } else {
            QAction *action = f.action(entry);
            // Entries that hiddenControls shows as disabled must be enabled before trigger will
            // run their handlers.
            action->setEnabled(true);
            action->trigger();
        }
        // Lists visible top-level windows among the settings window's children, which is where the
        // item dialogs live.
        auto openWindows = [&f] {
            QWidgetList open;
            for (QWidget *child : f.s->findChildren<QWidget *>())
                if (child->isWindow() && child->isVisible())
                    open << child;
            return open;
        };
        const QWidgetList open = openWindows();
        QCOMPARE(open.size(), 1);
        QCOMPARE(open[0]->windowTitle(), caption);
        // It is the dialog of that item's code: opening the code again only brings it forward.
        if (code != 4) {
            f.s->openItemDialog(code);
            QCOMPARE(openWindows(), open);
        }
    }

    // A double-click on a box inside a frame is the user's, not the frame's.
    void doubleClickInsideFrameOpensNothing()
    {
        SettingsFixture f;
        f.w.showSettings();
        // Text11(0) is DD1's box inside frame 7, whose code would open a ThreeValueDialog.
        QLineEdit *box = f.box(QStringLiteral("Text11(0)"));
        QTest::mouseDClick(box, Qt::LeftButton, {}, box->rect().center());
        QVERIFY(!f.s->findChild<ThreeValueDialog *>());
    }

    void inpBoxHandOver_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("fields");
        // The three-value dialogs always label their three rows with these wavelengths.
        const QStringList waves{"550nm", "650nm", "880nm"};
        // Frm_one, Frm_two and Frm_three are the object names of the one-, two- and three-value
        // dialogs.
        QTest::newRow("1") << 1 << "Frm_one"
                           << "日付の設定" << QStringList{"日付(yyyy/mm/dd)"} << QStringList{"SD"};
        QTest::newRow("2") << 2 << "Frm_one"
                           << "時刻の設定" << QStringList{"時刻(hh:mm:ss)"} << QStringList{"ST"};
        QTest::newRow("3") << 3 << "Frm_two"
                           << "緯度・経度の設定" << QStringList{"緯度", "経度"}
                           << QStringList{"SP1", "SP2"};
        QTest::newRow("5") << 5 << "Frm_three"
                           << "白色校正係数" << waves << QStringList{"WT1", "WT2", "WT3"};
        QTest::newRow("6") << 6 << "Frm_three"
                           << "上側センサーオフセットの設定" << waves
                           << QStringList{"DU1", "DU2", "DU3"};
        QTest::newRow("7") << 7 << "Frm_three"
                           << "下側センサーオフセットの設定" << waves
                           << QStringList{"DD1", "DD2", "DD3"};
        QTest::newRow("8") << 8 << "Frm_three"
                           << "上側センサーゲインの設定" << waves
                           << QStringList{"GN1", "GN2", "GN3"};
        QTest::newRow("9") << 9 << "Frm_three"
                           << "下側センサーゲインの設定" << waves
                           << QStringList{"GN4", "GN5", "GN6"};
        QTest::newRow("10") << 10 << "Frm_one"
                            << "平均化回数の設定" << QStringList{"平均化回数(回)"}
                            << QStringList{"AV"};
        QTest::newRow("11") << 11 << "Frm_one"
                            << "自動露光しきい値の設定" << QStringList{"しきい値(Lx)"}
                            << QStringList{"TH"};
        QTest::newRow("12") << 12 << "Frm_one"
                            << "Ｒ値－照度変換係数の設定" << QStringList{"Ｒ値－照度変換係数"}
                            << QStringList{"LX"};
        QTest::newRow("13") << 13 << "Frm_one"
                            << "安定化回数の設定" << QStringList{"安定化回数(回)"}
                            << QStringList{"LP"};
        QTest::newRow("14") << 14 << "Frm_one"
                            << "測定下限レベルの設定" << QStringList{"測定下限レベル(uV)"}
                            << QStringList{"LV"};
        QTest::newRow("15") << 15 << "Frm_one"
                            << "限界低照度の設定" << QStringList{"限界低照度(Lx)"}
                            << QStringList{"LL"};
        QTest::newRow("16") << 16 << "Frm_one"
                            << "限界低高度の設定" << QStringList{"限界低高度(度)"}
                            << QStringList{"LA"};
        QTest::newRow("19") << 19 << "Frm_one"
                            << "自動パワーオフ時間の設定" << QStringList{"パワーオフまでの時間(分)"}
                            << QStringList{"AP"};
        QTest::newRow("20") << 20 << "Frm_one"
                            << "ローバッテリー警告の設定" << QStringList{"ローバッテリー警告(mV)"}
                            << QStringList{"LB"};
        QTest::newRow("21") << 21 << "Frm_two"
                            << "連続モードの設定" << QStringList{"実行間隔(秒)", "実行回数(回)"}
                            << QStringList{"CM1", "CM2"};
        QTest::newRow("22") << 22 << "Frm_one"
                            << "装置番号の設定" << QStringList{"装置番号"} << QStringList{"SN"};
    }
    // The hand-over state and the dialog show the item's caption, labels and the record's values
    // (not the panel's).
    void inpBoxHandOver()
    {
        QFETCH(int, code);
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, fields);
        SettingsFixture f;
        Condition &cond = f.t.state.cond;
        // kConditionFields supplies the member pointer and key of each field, so every value is
        // "r-" plus its own key and shows which field it came from.
        for (const ConditionField &field : kConditionFields)
            cond.*field.member = QStringLiteral("r-") + QLatin1String(field.key);
        // Text1 is SD's box. Row 1 still expects "r-SD", so the dialog takes its values from the
        // record, not from the panel.
        f.box(QStringLiteral("Text1"))->setText(QStringLiteral("typed"));
        f.s->openItemDialog(code);

        auto *window = f.s->findChild<QWidget *>(dialog);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), title);
        // Dialogs with several values suffix their labels and boxes with "(i)"; one-value dialogs
        // use the bare names.
        const bool indexed = fields.size() > 1;
        for (int i = 0; i < fields.size(); ++i) {
            const QString suffix = indexed ? QStringLiteral("(%1)").arg(i) : QString();
            QCOMPARE(window->findChild<QLabel *>(QStringLiteral("Label1") + suffix)->text(),
                     labels[i]);
            QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("txt_in") + suffix)->text(),
                     QStringLiteral("r-") + fields[i]);
        }
    }

    void inpBoxOtherCodes_data()
    {
        QTest::addColumn<int>("code");
        // Codes 4, 17 and 18 are left out of the dialog table, and 0, 24 and -1 lie outside its
        // range; none of them opens any of the five dialog types.
        for (int code : {0, 4, 17, 18, 24, -1})
            QTest::newRow(qPrintable(QString::number(code))) << code;
    }
    void inpBoxOtherCodes()
    {
        QFETCH(int, code);
        SettingsFixture f;
        f.s->openItemDialog(code);
        QVERIFY(!f.s->findChild<OneValueDialog *>() && !f.s->findChild<TwoValueDialog *>() &&
                !f.s->findChild<ThreeValueDialog *>() && !f.s->findChild<FormulaDialog *>() &&
                !f.s->findChild<OptionsDialog *>());
    }
};

// Creates the application object and runs every test slot in declaration order; the moc include
// supplies the Q_OBJECT code for this class.
QTEST_MAIN(TstSettingsWindow)
#include "tst_settingswindow.moc"
