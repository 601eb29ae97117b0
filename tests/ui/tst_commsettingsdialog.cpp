/*
 * Drives the communication-settings dialog through the window registry, against a fresh TestEnv in
 * every test. It checks the dialog's layout, how the stored port, speed, parity, data bits, stop
 * bits and flow values map to the six combo boxes and back, and where values come from when the
 * port is empty or a file is missing. It also checks that only OK stores anything. Each test opens
 * the dialog with Fixture::open(), acts on it with clicks or keys, and reads the result back from
 * the state's CommSettings. Missing-file cases queue the expected message first, so
 * ScriptedPrompts fails the test on any other box.
 */
#include "testdata.h"
#include "testenv.h"
#include "ui/commsettingsdialog.h"
#include "ui/windows.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Message prefixes. The tests append the error number, 53 when the file is missing.
const QString kOpenError = QStringLiteral("設定ファイル　オープンエラー. ");
const QString kDefaultsError = QStringLiteral("設定ファイル(default.cfg)オープンエラー. ");

// One run of the dialog: the state, the window registry and the dialog once opened.
struct Fixture
{
    TestEnv t;
    Windows windows{t.env, t.state};

    // The registry may keep a dialog that is already open, so this returns whatever it holds,
    // possibly the earlier one.
    CommSettingsDialog *open()
    {
        windows.openComDialog();
        return windows.comDialog();
    }
    QComboBox *box(int i) const
    {
        return windows.comDialog()->findChild<QComboBox *>(QStringLiteral("Cmb1(%1)").arg(i));
    }
    QStringList shown() const
    {
        QStringList out;
        // Boxes 0 to 5 follow the order PTN, DTV, PCK, DBL, SBL, FLO, the same order as comm().
        for (int i = 0; i < 6; ++i)
            out << box(i)->currentText();
        return out;
    }
    void click(const char *button) const
    {
        auto *b = windows.comDialog()->findChild<QPushButton *>(QLatin1String(button));
        // QVERIFY returns only from click, so the calling test keeps running after a missing
        // button, though the failure is recorded.
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // v needs at least six entries, in the order PTN, DTV, PCK, DBL, SBL, FLO.
    void setComm(const QStringList &v) { t.state.comm = {v[0], v[1], v[2], v[3], v[4], v[5]}; }
    QStringList comm() const
    {
        const CommSettings &c = t.state.comm;
        return {c.PTN, c.DTV, c.PCK, c.DBL, c.SBL, c.FLO};
    }
    // Closing deletes the dialog (once pending deletions run).
    bool discarded() const
    {
        // Deferred deletions run only from an event loop, so they are flushed here before asking
        // whether the registry still holds the dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return windows.comDialog() == nullptr;
    }
};

} // namespace

class TstCommSettingsDialog : public QObject
{
    Q_OBJECT

  private slots:
    void showsItsControls()
    {
        Fixture f;
        f.setComm({"3", "9600", "N", "8", "1", "0"});
        CommSettingsDialog *dlg = f.open();
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("通信設定"));
        QVERIFY(dlg->isVisible());
        QVERIFY(!dlg->isModal());
        QVERIFY(
            !(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
        QVERIFY(dlg->testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(dlg->palette().color(QPalette::Window), QColor(224, 224, 224));

        const QStringList labels{"ポート番号",     "通信速度",       "パリティチェック",
                                 "データビット長", "ストップビット", "フロー制御"};
        for (int i = 0; i < 6; ++i) {
            auto *label = dlg->findChild<QLabel *>(QStringLiteral("Label1(%1)").arg(i));
            QVERIFY(label);
            QCOMPARE(label->text(), labels[i]);
            QVERIFY(f.box(i)->isEditable());
            QCOMPARE(f.box(i)->isEnabled(), i == 0);
            // Only the port box is filled, with COM1 to COM8. The other boxes stay empty and
            // disabled, though still editable.
            QCOMPARE(f.box(i)->count(), i == 0 ? 8 : 0);
        }
        for (int n = 0; n < 8; ++n)
            QCOMPARE(f.box(0)->itemText(n), QStringLiteral("COM%1").arg(n + 1));
        const QList<std::pair<const char *, QString>> buttons{
            {"Command1", "OK"}, {"Command2", "キャンセル"}, {"Command3", "初期設定に戻す"}};
        for (const auto &[name, caption] : buttons)
            QCOMPARE(dlg->findChild<QPushButton *>(name)->text(), caption);
        QVERIFY(dlg->findChild<QLabel *>("Image1"));
    }

    void showsAndStoresTheMappings_data()
    {
        QTest::addColumn<QStringList>("comm");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("known values come back unchanged")
            << QStringList{"3", "9600", "E", "8", "1", "2"}
            << QStringList{"COM3", "9600", "EVEN", "8", "1", "ﾊｰﾄﾞｳｪｱ"}
            << QStringList{"3", "9600", "E", "8", "1", "2"};
        QTest::newRow("none and odd") << QStringList{"1", "4800", "O", "7", "2", "0"}
                                      << QStringList{"COM1", "4800", "ODD", "7", "2", "None"}
                                      << QStringList{"1", "4800", "O", "7", "2", "0"};
        QTest::newRow("none parity, xon/xoff")
            << QStringList{"8", "", "N", "", "", "1"}
            << QStringList{"COM8", "", "None", "", "", "Xon/Xoff"}
            << QStringList{"8", "", "N", "", "", "1"};
        // Unknown parity and flow both show Combo1. On OK, parity is stored as C, while flow keeps
        // its 5.
        QTest::newRow("unknown parity and flow keep Combo1")
            << QStringList{"2", "9600", "X", "8", "1", "5"}
            << QStringList{"COM2", "9600", "Combo1", "8", "1", "Combo1"}
            << QStringList{"2", "9600", "C", "8", "1", "5"};
    }
    void showsAndStoresTheMappings()
    {
        QFETCH(QStringList, comm);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        Fixture f;
        f.setComm(comm);
        f.open();
        QCOMPARE(f.shown(), shown);
        // Command1 is OK. The stored strings are compared after the click, not the shown texts.
        f.click("Command1");
        QCOMPARE(f.comm(), stored);
        QVERIFY(f.discarded());
    }

    void portTakesTheLastCharacter_data()
    {
        QTest::addColumn<int>("chosen"); // list entry, or -1 to type
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ptn");
        QTest::newRow("COM8 from the list") << 7 << ""
                                            << "8";
        // Only the last character is kept: typed COM12 stores 2, and port x stores x.
        QTest::newRow("typed COM12") << -1 << "COM12"
                                     << "2";
        QTest::newRow("typed anything") << -1 << "port x"
                                        << "x";
        QTest::newRow("cleared box") << -1 << ""
                                     << "";
    }
    void portTakesTheLastCharacter()
    {
        QFETCH(int, chosen);
        QFETCH(QString, typed);
        QFETCH(QString, ptn);
        Fixture f;
        f.setComm({"3", "9600", "N", "8", "1", "0"});
        f.open();
        if (chosen >= 0) {
            f.box(0)->setCurrentIndex(chosen);
        } else {
            QLineEdit *edit = f.box(0)->lineEdit();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, typed);
            // Enter only confirms the text; it neither stores nor adds to the list.
            QTest::keyClick(edit, Qt::Key_Return);
            QVERIFY(f.windows.comDialog());
            QCOMPARE(f.box(0)->count(), 8);
            // Enter alone left the stored port at its original 3.
            QCOMPARE(f.t.state.comm.PTN, QStringLiteral("3"));
        }
        f.click("Command1");
        QCOMPARE(f.t.state.comm.PTN, ptn);
        QCOMPARE(f.comm().mid(1), (QStringList{"9600", "N", "8", "1", "0"}));
    }

    void missingSettingsFileThenOk()
    {
        Fixture f;
        // FLO 7 has no entry, so it shows Combo1 and survives OK unchanged. The port box shows
        // COM, and OK stores M, its last character.
        f.t.state.comm.FLO = "7";
        f.t.prompts.expectMessage(kOpenError + "53");
        f.open();
        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(f.shown(), (QStringList{"COM", "", "Combo1", "", "", "Combo1"}));
        f.click("Command1");
        QCOMPARE(f.comm(), (QStringList{"M", "", "C", "", "", "7"}));
    }

    void readsTheFileBesideTheProgramOnlyWhilePortIsEmpty()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", goldenEnvironmentFile());
        f.t.writeFile("other.cfg", "PTN = 6\r\n");
        // cfgPath points at other.cfg, yet the values shown come from Tevra.cfg in the program
        // folder, because PTN is empty.
        f.t.state.cfgPath = f.t.path("other.cfg");
        f.open();
        QCOMPARE(f.shown(), (QStringList{"COM3", "19200", "EVEN", "7", "2", "Xon/Xoff"}));
        QCOMPARE(f.comm(), (QStringList{"3", "19200", "E", "7", "2", "1"}));
        // Command2 is Cancel. The values already read stay in the state, as comm() showed.
        f.click("Command2");
        QVERIFY(f.discarded());

        // With a port set the file is not read again, even after it changed.
        f.t.writeFile("Tevra.cfg", "PTN = 5\r\nDTV = 1200\r\n");
        f.open();
        QCOMPARE(f.shown().first(2), (QStringList{"COM3", "19200"}));

        // Opening it again while it is open only brings it to the front.
        f.box(0)->setEditText("COM7");
        // An empty PTN would make a real opening read the file again. COM7 staying in the box
        // shows that the existing dialog was only raised.
        f.t.state.comm.PTN.clear();
        f.open();
        QCOMPARE(f.box(0)->currentText(), QStringLiteral("COM7"));
        QVERIFY(f.t.prompts.shown.isEmpty());
    }

    void resetThenCancelKeepsTheDefaults()
    {
        Fixture f;
        f.setComm({"3", "9600", "N", "8", "1", "0"});
        // The defaults file names only some keys; the others keep their values.
        f.t.writeFile("default.cfg", ";defaults\r\nPTN = 1\r\nPCK = O\r\nFLO = 2\r\n");
        f.open();
        f.box(0)->setCurrentIndex(7);
        f.click("Command3");
        // PTN, PCK and FLO come from default.cfg, while DTV, DBL and SBL keep 9600, 8 and 1. The
        // reset stores at once, so the Cancel below does not undo it.
        QCOMPARE(f.comm(), (QStringList{"1", "9600", "O", "8", "1", "2"}));
        QCOMPARE(f.shown(), (QStringList{"COM1", "9600", "ODD", "8", "1", "ﾊｰﾄﾞｳｪｱ"}));
        QVERIFY(f.windows.comDialog()->isVisible());
        f.click("Command2");
        QVERIFY(f.discarded());
        QCOMPARE(f.comm(), (QStringList{"1", "9600", "O", "8", "1", "2"}));
    }

    void missingDefaultsFileRefreshesTheBoxes()
    {
        Fixture f;
        f.setComm({"3", "9600", "E", "8", "1", "0"});
        f.open();
        // COM8 is chosen only to see it replaced: the failed reset reloads the boxes from the
        // unchanged stored values.
        f.box(0)->setCurrentIndex(7);
        f.t.prompts.expectMessage(kDefaultsError + "53");
        f.click("Command3");
        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(f.shown(), (QStringList{"COM3", "9600", "EVEN", "8", "1", "None"}));
        QCOMPARE(f.comm(), (QStringList{"3", "9600", "E", "8", "1", "0"}));
    }

    void closingWithoutOkStoresNothing_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("close box") << 1;
        QTest::newRow("Escape") << 2;
    }
    void closingWithoutOkStoresNothing()
    {
        QFETCH(int, how);
        Fixture f;
        f.setComm({"3", "9600", "N", "8", "1", "0"});
        CommSettingsDialog *dlg = f.open();
        f.box(0)->setCurrentIndex(7);
        // how selects 0 for the Cancel button, 1 for closing the window and 2 for the Escape key.
        // Each must delete the dialog without storing COM8.
        if (how == 0)
            f.click("Command2");
        else if (how == 1)
            dlg->close();
        else
            QTest::keyClick(dlg, Qt::Key_Escape);
        QVERIFY(f.discarded());
        QCOMPARE(f.t.state.comm.PTN, QStringLiteral("3"));

        // The next opening starts afresh: the list is filled once and the stored port shown.
        f.open();
        // A count of 8, not 16, shows the new dialog filled its list afresh instead of adding to
        // an old one.
        QCOMPARE(f.box(0)->count(), 8);
        QCOMPARE(f.box(0)->currentText(), QStringLiteral("COM3"));
    }
};

QTEST_MAIN(TstCommSettingsDialog)
#include "tst_commsettingsdialog.moc"
