// The settings write: eight commands, their status texts, and what happens when some fail.

#include "linkrig.h"

#include <QTest>

namespace {

// Sets every field the write sends, to the values in kCommands, plus four fields it never sends,
// so any extra command would show up in the outputs.
void fillPanelValues(Condition &c)
{
    c.DU1 = c.DU2 = c.DU3 = QStringLiteral("0.00000");
    c.DD1 = c.DD2 = c.DD3 = QStringLiteral("0.00000");
    c.WT1 = c.WT2 = c.WT3 = QStringLiteral("1.00000");
    c.CM1 = QStringLiteral("1");
    c.CM2 = QStringLiteral("500");
    c.LL = QStringLiteral("0");
    c.LA = QStringLiteral("30");
    c.LB = QStringLiteral("39300");
    c.CA = QStringLiteral("c");
    // Shown and editable on the panel, but never written by this operation.
    c.SN = QStringLiteral("SN-1");
    c.AP = QStringLiteral("30");
    c.SP1 = QStringLiteral("35.0");
    c.SD = QStringLiteral("2013/04/01");
}

// The eight commands in sending order: a word, a space, then the record's values joined with
// commas.
const QStringList kCommands{
    "du 0.00000,0.00000,0.00000",
    "dd 0.00000,0.00000,0.00000",
    "wt 1.00000,1.00000,1.00000",
    "cm 1,500",
    "ll 0",
    "la 30",
    "lb 39300",
    "ca c",
};

// Each command goes out with a CR appended, as the serial control sees it.
QStringList withCR(const QStringList &commands)
{
    QStringList out;
    for (const QString &c : commands)
        out << c + QLatin1Char('\r');
    return out;
}

} // namespace

class TstWrite : public QObject
{
    Q_OBJECT

  private slots:
    void allAccepted();
    void valuesAsTheRecordHoldsThem();
    void someFail_data();
    void someFail();
    void commandBuiltAtItsTurn();
};

void TstWrite::allAccepted()
{
    LinkRig r;
    fillPanelValues(r.t.state.cond);
    r.serial.defaultReply = FakeSerial::Default::Accept;

    const Outcome outcome = r.link.writeSettings();

    QCOMPARE(r.serial.outputs, withCR(kCommands));
    for (int i = 0; i < r.serial.log.size(); i += 2) // each send after a discard
        QCOMPARE(r.serial.log.at(i), QStringLiteral("clear"));
    // The panel values are fetched once, while the status shows the write's title.
    QCOMPARE(r.dspGetCalls, 1);
    QCOMPARE(r.labelAtDspGet, QStringLiteral("測定器設定の送信"));
    const QString base = QStringLiteral("測定器設定の送信");
    // The dots grow once for each of the eight commands, then the 完了 text is paused on for 500 ms
    // before "Ready".
    QCOMPARE(r.status.shown,
             (QStringList{base, base + "..", base + "....", base + ".....", base + ".......",
                          base + "........", base + ".........", base + "..........",
                          base + "............完了", "Ready"}));
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{base + "............完了", 500}}));
    QVERIFY(r.traced.isEmpty());
    QVERIFY(outcome.succeeded());
}

void TstWrite::valuesAsTheRecordHoldsThem()
{
    LinkRig r;
    fillPanelValues(r.t.state.cond);
    // Values go out as the record holds them: an empty LL gives "ll " with nothing after the
    // space, and "3,0" is neither split nor checked.
    r.t.state.cond.LL.clear();
    r.t.state.cond.LA = QStringLiteral("3,0");
    r.serial.defaultReply = FakeSerial::Default::Accept;

    r.link.writeSettings();

    QCOMPARE(r.serial.outputs.at(4), QStringLiteral("ll \r"));
    QCOMPARE(r.serial.outputs.at(5), QStringLiteral("la 3,0\r"));
}

void TstWrite::someFail_data()
{
    QTest::addColumn<QStringList>("rejected");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("failed");

    QTest::newRow("wt rejected") << QStringList{"wt"} << false << QStringList{kCommands[2]};
    QTest::newRow("wt and ll rejected")
        << QStringList{"wt", "ll"} << false << QStringList{kCommands[2], kCommands[4]};
    QTest::newRow("silent instrument") << QStringList() << true << kCommands;
}

void TstWrite::someFail()
{
    QFETCH(QStringList, rejected);
    QFETCH(bool, silent);
    QFETCH(QStringList, failed);

    LinkRig r;
    fillPanelValues(r.t.state.cond);
    r.serial.defaultReply = silent ? FakeSerial::Default::Silent : FakeSerial::Default::Accept;
    r.serial.rejectWords = rejected;
    QStringList texts;
    for (const QString &c : failed)
        texts << QStringLiteral("設定送信エラー:") + c;
    // All failures go into one box, one line per failed command in sending order; the same lines
    // are traced before the box opens.
    r.t.prompts.expectMessage(texts.join('\n'));
    int tracedWhileOpen = -1;
    r.t.prompts.whileOpen = [&] { tracedWhileOpen = static_cast<int>(r.traced.size()); };

    const Outcome outcome = r.link.writeSettings();

    QVERIFY(r.t.prompts.allAnswered());
    QCOMPARE(r.serial.outputs, withCR(kCommands)); // all eight, whatever failed
    QCOMPARE(r.traced, texts);
    QCOMPARE(tracedWhileOpen, texts.size());
    // The box's text, and the kind of the last refusal.
    QCOMPARE(outcome.text, texts.join('\n'));
    QCOMPARE(outcome.kind, silent ? Outcome::Kind::TimedOut : Outcome::Kind::Rejected);
    // After any failure the 完了 text is never shown; the one pause shows the title with its dots.
    QVERIFY(!r.status.shown.contains(QStringLiteral("測定器設定の送信............完了")));
    QCOMPARE(r.status.pauses().size(), 1);
    QVERIFY(r.status.pauses()[0].screen.startsWith(QStringLiteral("測定器設定の送信")));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
    if (silent)
        QVERIFY(r.elapsed() > 8 * 60000 && r.elapsed() < 8 * 61000);
}

void TstWrite::commandBuiltAtItsTurn()
{
    // A value dialog closed while an earlier command waits has changed the record by then.
    LinkRig r;
    fillPanelValues(r.t.state.cond);
    r.serial.defaultReply = FakeSerial::Default::Accept;
    // At 5 ms the first command is still waiting when LB changes. The seventh command still
    // carries "lb 1", so each command is built only when its turn comes.
    r.t.clock.at(5, [&] { r.t.state.cond.LB = QStringLiteral("1"); });

    r.link.writeSettings();

    QCOMPARE(r.serial.outputs.at(6), QStringLiteral("lb 1\r"));
}

QTEST_MAIN(TstWrite)
#include "tst_write.moc"
