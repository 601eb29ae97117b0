/*
 * Drives the settings window's value dialogs the way a user would, through a SettingsFixture whose
 * window is f.s and whose stored record is f.t.state.cond. A dialog is opened by item code, by a
 * menu action or by openOptions, and is found again by its class or object name. OK writes its
 * boxes into the record and refreshes the panel; Cancel and the close box write nothing. The
 * options dialog is the exception: each check box click writes at once. The static helpers reach
 * controls only by the object names the dialogs give them, so renaming a control breaks these
 * lookups.
 */
#include "settingsfixture.h"

#include "core/appstate.h"
#include "ui/formuladialog.h"
#include "ui/onevaluedialog.h"
#include "ui/optionsdialog.h"
#include "ui/threevaluedialog.h"
#include "ui/twovaluedialog.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

class TstValueDialogs : public QObject
{
    Q_OBJECT

  private:
    // Opens the dialog for an item code; the code picks both the dialog kind and the field it
    // edits, for example 1 for the date in Text1 and 15 for the value in Text8.
    static void openItem(SettingsFixture &f, int code) { f.s->openItemDialog(code); }
    // Presses a named button and then settles, so the checks that follow run after the dialog has
    // handled the click.
    static void click(QWidget *dialog, const char *name)
    {
        QPushButton *button = dialog->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY(button);
        button->click();
        SettingsFixture::settle();
    }
    static void type(QWidget *dialog, const QString &box, const QString &text)
    {
        // No null check here: a wrong box name crashes the test rather than failing it.
        dialog->findChild<QLineEdit *>(box)->setText(text);
    }
    // The ON or OFF text that the options dialog shows beside check box i.
    static QString flagLabel(QWidget *dialog, int i)
    {
        return dialog->findChild<QLabel *>(QStringLiteral("Label1(%1)").arg(i))->text();
    }
    static QCheckBox *check(QWidget *dialog, int i)
    {
        return dialog->findChild<QCheckBox *>(QStringLiteral("Check1(%1)").arg(i));
    }
    static QRadioButton *option(QWidget *dialog, int i)
    {
        return dialog->findChild<QRadioButton *>(QStringLiteral("Option1(%1)").arg(i));
    }

  private slots:
    void buttonCaptions_data()
    {
        // The Cancel caption differs between dialog kinds, while Command1 reads OK in every row.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("one") << 1 << "Frm_one"
                             << "Cancel";
        QTest::newRow("two") << 3 << "Frm_two"
                             << "キャンセル";
        QTest::newRow("three") << 5 << "Frm_three"
                               << "Cancel";
        QTest::newRow("formula") << 23 << "Frm_one_op"
                                 << "Cancel";
        QTest::newRow("options") << 4 << "Frm_option"
                                 << "キャンセル";
    }
    void buttonCaptions()
    {
        QFETCH(int, code);
        QFETCH(QString, dialog);
        QFETCH(QString, cancel);
        SettingsFixture f;
        // Code 4 is the options dialog, which has its own opener instead of an item code.
        if (code == 4)
            f.s->openOptions();
        else
            openItem(f, code);
        auto *window = f.s->findChild<QWidget *>(dialog);
        QVERIFY(window);
        QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("Command1"))->text(),
                 QStringLiteral("OK"));
        QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("Command2"))->text(), cancel);
    }

    // OK stores exactly what was typed, empty included, and refreshes the whole panel, which
    // replaces text typed straight into a box; the next read-back trims.
    void okStoresAsTyped()
    {
        SettingsFixture f;
        // Both fields are set before showRecord so that the panel shows them: the date in Text1
        // and LB in Text5.
        f.t.state.cond.SD = QStringLiteral("2026/04/01");
        f.t.state.cond.LB = QStringLiteral("39300");
        f.s->showRecord();
        // Typed only into the panel and never stored, so the refresh after OK must replace it with
        // LB's 39300.
        f.box(QStringLiteral("Text5"))->setText(QStringLiteral("typed"));

        openItem(f, 1);
        auto *date = f.s->findChild<OneValueDialog *>();
        QCOMPARE(date->findChild<QLineEdit *>(QStringLiteral("txt_in"))->text(),
                 QStringLiteral("2026/04/01"));
        // An empty entry is stored as empty, not refused and not kept at the old date.
        type(date, QStringLiteral("txt_in"), QString());
        click(date, "Command1");
        QVERIFY(!f.s->findChild<OneValueDialog *>());
        QCOMPARE(f.t.state.cond.SD, QString());
        QCOMPARE(f.box(QStringLiteral("Text1"))->text(), QString());
        QCOMPARE(f.box(QStringLiteral("Text5"))->text(), QStringLiteral("39300"));

        openItem(f, 15);
        type(f.s->findChild<OneValueDialog *>(), QStringLiteral("txt_in"),
             QStringLiteral(" 12.5 "));
        click(f.s->findChild<OneValueDialog *>(), "Command1");
        // OK keeps the blanks, so " 12.5 " is stored and shown as it was typed; only takeRecord
        // trims it to "12.5".
        QCOMPARE(f.t.state.cond.LL, QStringLiteral(" 12.5 "));
        QCOMPARE(f.box(QStringLiteral("Text8"))->text(), QStringLiteral(" 12.5 "));
        f.s->takeRecord();
        QCOMPARE(f.t.state.cond.LL, QStringLiteral("12.5"));
    }

    void okStoresEveryField()
    {
        SettingsFixture f;
        // Item 21 is a two-value dialog whose boxes go to CM1 and CM2; the second one is shown in
        // Text12(1).
        openItem(f, 21);
        auto *two = f.s->findChild<TwoValueDialog *>();
        type(two, QStringLiteral("txt_in(0)"), QStringLiteral("5"));
        type(two, QStringLiteral("txt_in(1)"), QStringLiteral("600"));
        click(two, "Command1");
        QCOMPARE(f.t.state.cond.CM1, QStringLiteral("5"));
        QCOMPARE(f.t.state.cond.CM2, QStringLiteral("600"));
        QCOMPARE(f.box(QStringLiteral("Text12(1)"))->text(), QStringLiteral("600"));

        // Item 9's three boxes go to GN4, GN5 and GN6 in order; Text14(2) shows the third.
        openItem(f, 9);
        auto *three = f.s->findChild<ThreeValueDialog *>();
        for (int i = 0; i < 3; ++i)
            type(three, QStringLiteral("txt_in(%1)").arg(i), QStringLiteral("g%1").arg(i));
        click(three, "Command1");
        QCOMPARE(f.t.state.cond.GN4, QStringLiteral("g0"));
        QCOMPARE(f.t.state.cond.GN5, QStringLiteral("g1"));
        QCOMPARE(f.t.state.cond.GN6, QStringLiteral("g2"));
        QCOMPARE(f.box(QStringLiteral("Text14(2)"))->text(), QStringLiteral("g2"));
    }

    // Cancel and the close box store nothing and leave the panel alone.
    void cancelChangesNothing_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("one") << 1 << "Frm_one" << false;
        QTest::newRow("two") << 3 << "Frm_two" << false;
        // Each dialog kind appears with Cancel, and the one-value and formula kinds also appear
        // with the close box.
        QTest::newRow("three") << 6 << "Frm_three" << false;
        QTest::newRow("formula") << 23 << "Frm_one_op" << false;
        QTest::newRow("one, close box") << 22 << "Frm_one" << true;
        QTest::newRow("formula, close box") << 23 << "Frm_one_op" << true;
    }
    void cancelChangesNothing()
    {
        QFETCH(int, code);
        QFETCH(QString, dialog);
        QFETCH(bool, closeBox);
        SettingsFixture f;
        f.t.state.cond.CA = QStringLiteral("a");
        f.box(QStringLiteral("Text1"))->setText(QStringLiteral("typed"));
        const Condition before = f.t.state.cond;
        openItem(f, code);
        auto *window = f.s->findChild<QWidget *>(dialog);
        // Every box is changed and, for the formula dialog only, option 5 is picked, so that any
        // write on Cancel would show in the record.
        for (QLineEdit *box : window->findChildren<QLineEdit *>())
            box->setText(QStringLiteral("changed"));
        // Only the formula dialog has Option1(5); in the other dialogs option() returns null and
        // nothing is picked.
        if (auto *formula = option(window, 5))
            formula->setChecked(true);
        if (closeBox) {
            QVERIFY(window->close());
            SettingsFixture::settle();
        } else {
            click(window, "Command2");
        }
        QVERIFY(!f.s->findChild<QWidget *>(dialog));
        // Each field listed in kConditionFields is compared through its member pointer, so a new
        // field has to be added to that list to be covered here.
        for (const ConditionField &field : kConditionFields)
            QCOMPARE(f.t.state.cond.*field.member, before.*field.member);
        // The panel still holds its unsaved text, which shows that no refresh followed the Cancel
        // or close.
        QCOMPARE(f.box(QStringLiteral("Text1"))->text(), QStringLiteral("typed"));
    }

    // A dialog stores into the item it shows, even when another item was asked for meanwhile.
    void dialogKeepsItsItem()
    {
        SettingsFixture f;
        f.t.state.cond.DU1 = QStringLiteral("u1");
        f.t.state.cond.DD1 = QStringLiteral("d1");
        // set_par3(1) opens a three-value dialog whose first box is bound to DU1.
        f.action(QStringLiteral("set_par3(1)"))->trigger();
        auto *three = f.s->findChild<ThreeValueDialog *>();
        type(three, QStringLiteral("txt_in(0)"), QStringLiteral("new"));

        // Same kind: brought to the front, neither reloaded nor rebound.
        f.action(QStringLiteral("set_par3(3)"))->trigger();
        // A second request for the same kind raises the open dialog: one instance, its title still
        // that of item 1, and the typed "new" kept.
        QCOMPARE(f.s->findChildren<ThreeValueDialog *>().size(), 1);
        QCOMPARE(three->windowTitle(), QStringLiteral("上側センサーオフセットの設定"));
        QCOMPARE(three->findChild<QLineEdit *>(QStringLiteral("txt_in(0)"))->text(),
                 QStringLiteral("new"));

        // Another kind in between.
        f.action(QStringLiteral("set_place"))->trigger();
        // A two-value dialog opened meanwhile must not take over the three-value dialog's binding.
        QCOMPARE(f.s->findChild<TwoValueDialog *>()->windowTitle(),
                 QStringLiteral("緯度・経度の設定"));

        // OK writes only the bound item: DU1 becomes "new", DD1 keeps d1 and the two-value item's
        // SP1 stays empty.
        click(three, "Command1");
        QCOMPARE(f.t.state.cond.DU1, QStringLiteral("new"));
        QCOMPARE(f.t.state.cond.DD1, QStringLiteral("d1"));
        QVERIFY(f.t.state.cond.SP1.isEmpty());
        QCOMPARE(f.box(QStringLiteral("Text10(0)"))->text(), QStringLiteral("new"));
    }

    void formulaSelection_data()
    {
        QTest::addColumn<QString>("ca");
        QTest::addColumn<int>("selected");
        // The letters a to g select options 0 to 6.
        for (int i = 0; i < 7; ++i)
            QTest::newRow(qPrintable(QString(QChar(u'a' + i)))) << QString(QChar(u'a' + i)) << i;
        // Any other value, whether uppercase, out of range, empty or with a leading blank, selects
        // option 2. For example "h" shows c checked, and OK then stores "c".
        QTest::newRow("upper C") << "C" << 2;
        QTest::newRow("h") << "h" << 2;
        QTest::newRow("empty") << "" << 2;
        QTest::newRow("blank a") << " a" << 2;
    }
    void formulaSelection()
    {
        QFETCH(QString, ca);
        QFETCH(int, selected);
        SettingsFixture f;
        f.t.state.cond.CA = ca;
        f.action(QStringLiteral("set_g"))->trigger();
        auto *formula = f.s->findChild<FormulaDialog *>();
        for (int i = 0; i < 7; ++i)
            QCOMPARE(option(formula, i)->isChecked(), i == selected);
        click(formula, "Command1");
        // OK always stores the selected letter, so an unknown value is replaced by "c" once the
        // dialog is confirmed.
        QCOMPARE(f.t.state.cond.CA, QString(QChar(u'a' + selected)));
        QCOMPARE(f.box(QStringLiteral("Text23"))->text(), QString(QChar(u'a' + selected)));
    }

    void formulaCaptions()
    {
        SettingsFixture f;
        f.action(QStringLiteral("set_g"))->trigger();
        auto *formula = f.s->findChild<FormulaDialog *>();
        QCOMPARE(formula->windowTitle(), QStringLiteral("演算式の設定"));
        const QStringList captions{
            "a. ＮＩＲ／Ｒ",
            "b. ＮＩＲ＾2／Ｒ",
            "c. ［√｛（１－ＮＩＲ）＾2＋Ｒ＾2｝］×１００",
            "d. ＮＩＲ／Ｇ",
            "e. ＮＩＲ＾2／Ｇ",
            "f. ＮＩＲ×１００",
            "g. （ＮＩＲ－Ｇ）／（ＮＩＲ＋Ｇ）×１００",
        };
        for (int i = 0; i < 7; ++i)
            QCOMPARE(option(formula, i)->text(), captions[i]);
    }

    // A dialog opened again after it closed is a new one: it loads again.
    void reopenLoadsAfresh()
    {
        SettingsFixture f;
        f.t.state.cond.CA = QStringLiteral("h");
        f.action(QStringLiteral("set_g"))->trigger();
        auto *formula = f.s->findChild<FormulaDialog *>();
        // The user's choice of f, which is later cancelled.
        option(formula, 5)->setChecked(true);
        // Asked for again while open: to the front, the user's choice kept.
        f.action(QStringLiteral("set_g"))->trigger();
        QVERIFY(option(f.s->findChild<FormulaDialog *>(), 5)->isChecked());
        click(formula, "Command2");

        // After Cancel the dialog is gone, so this opens a new one that loads from CA "h" again
        // and shows option 2 rather than the cancelled f.
        f.action(QStringLiteral("set_g"))->trigger();
        QVERIFY(option(f.s->findChild<FormulaDialog *>(), 2)->isChecked());

        openItem(f, 1);
        type(f.s->findChild<OneValueDialog *>(), QStringLiteral("txt_in"), QStringLiteral("typed"));
        click(f.s->findChild<OneValueDialog *>(), "Command2");
        // The text typed before Cancel was never stored, and the new dialog loads the still-empty
        // field.
        openItem(f, 1);
        QCOMPARE(f.s->findChild<OneValueDialog *>()
                     ->findChild<QLineEdit *>(QStringLiteral("txt_in"))
                     ->text(),
                 QString());
    }

    void optionsLoad()
    {
        SettingsFixture f;
        Condition &cond = f.t.state.cond;
        // Only "1" counts as on: RE and CS at "1" are checked, while AI empty and SM "2" are
        // unchecked and shown as OFF.
        cond.RE = QStringLiteral("1");
        cond.CS = QStringLiteral("1");
        cond.AI = QString();
        cond.SM = QStringLiteral("2");
        f.s->openOptions();
        auto *options = f.s->findChild<OptionsDialog *>();
        QCOMPARE(options->windowTitle(), QStringLiteral("計測オプションの設定"));
        const QStringList captions{"経時補正", "太陽計算位置", "自動露光モード", "平均値モード"};
        const QStringList shown{"ON", "ON", "OFF", "OFF"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(check(options, i)->text(), captions[i]);
            QCOMPARE(check(options, i)->isChecked(), i < 2);
            QCOMPARE(flagLabel(options, i), shown[i]);
        }
        // Loading is no click: nothing was written.
        click(options, "Command2");
        QCOMPARE(cond.RE, QStringLiteral("1"));
        QCOMPARE(cond.CS, QStringLiteral("1"));
        QCOMPARE(cond.AI, QString());
        QCOMPARE(cond.SM, QStringLiteral("2"));
    }

    // One click writes all four fields at once and shows them; Cancel keeps the writes and
    // leaves the panel behind until the next showRecord.
    void optionsClickWritesAtOnce()
    {
        SettingsFixture f;
        Condition &cond = f.t.state.cond;
        // Starting values "", "0", "2" and "1" are chosen so that a write of all four fields shows
        // up. Clicking box 1 writes each field from its box, so RE and AI become "0", CS becomes
        // "1" and SM stays "1".
        cond.RE = QString();
        cond.CS = QStringLiteral("0");
        cond.AI = QStringLiteral("2");
        cond.SM = QStringLiteral("1");
        f.s->showRecord();
        f.s->openOptions();
        auto *options = f.s->findChild<OptionsDialog *>();

        check(options, 1)->click();
        QCOMPARE(cond.RE, QStringLiteral("0"));
        QCOMPARE(cond.CS, QStringLiteral("1"));
        QCOMPARE(cond.AI, QStringLiteral("0"));
        QCOMPARE(cond.SM, QStringLiteral("1"));
        QCOMPARE(flagLabel(options, 1), QStringLiteral("ON"));
        QCOMPARE(flagLabel(options, 0), QStringLiteral("OFF"));

        click(options, "Command2");
        QCOMPARE(cond.CS, QStringLiteral("1"));
        // The panel's label stays OFF: unlike OK, Cancel does not refresh the panel, although the
        // record already holds CS "1".
        QCOMPARE(f.find<QLabel>(QStringLiteral("lbl_opt(1)"))->text(), QStringLiteral("OFF"));
        // The next read-back takes the panel's state again.
        f.s->takeRecord();
        // takeRecord reads the stale panel back, which undoes the click's CS "1" and leaves "0".
        QCOMPARE(cond.CS, QStringLiteral("0"));
    }

    void optionsOk()
    {
        SettingsFixture f;
        Condition &cond = f.t.state.cond;
        cond.AI = QStringLiteral("1");
        f.s->showRecord();
        f.s->openOptions();
        auto *options = f.s->findChild<OptionsDialog *>();
        // Box 3 (SM) is turned on and box 2 (AI, loaded as on from "1") turned off; OK then shows
        // both in the panel's lbl_opt labels.
        check(options, 3)->click();
        check(options, 2)->click();
        click(options, "Command1");
        QCOMPARE(cond.AI, QStringLiteral("0"));
        QCOMPARE(cond.SM, QStringLiteral("1"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("lbl_opt(2)"))->text(), QStringLiteral("OFF"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("lbl_opt(3)"))->text(), QStringLiteral("ON"));
    }

    // Dialogs belong to the settings window and go with it.
    void dialogsGoWithTheWindow()
    {
        SettingsFixture f;
        openItem(f, 1);
        f.s->openOptions();
        // QPointer turns null when the dialog is deleted, so the checks below can tell whether the
        // dialogs went with the window.
        QPointer<QWidget> one = f.s->findChild<OneValueDialog *>();
        QPointer<QWidget> options = f.s->findChild<OptionsDialog *>();
        // Although they are separate top-level windows, they are children of the settings window,
        // so discarding that window takes them with it.
        QVERIFY(one->isWindow() && options->isWindow());
        f.w.discardSettings();
        SettingsFixture::settle();
        QVERIFY(!one && !options);
    }
};

QTEST_MAIN(TstValueDialogs)
#include "tst_value_dialogs.moc"
