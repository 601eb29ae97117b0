// The settings read-out: the line parser, the reply reader and the whole operation.

#include "linkrig.h"

#include "link/conditionline.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Every field "KEY=value" whose value is no longer the filler the record started with.
QStringList changedFields(const Condition &cond, const QString &filler = QStringLiteral("~"))
{
    QStringList out;
    for (const ConditionField &f : kConditionFields)
        if (cond.*(f.member) != filler)
            out << QLatin1String(f.key) + QLatin1Char('=') + cond.*(f.member);
    return out;
}

// The fields that are not empty.
QStringList changedFieldsOf(const Condition &cond)
{
    return changedFields(cond, QString());
}

// Gives a record whose every field holds "~", so a field the parser empties still shows up, as
// "KEY=", in changedFields; "UPOFFSET=1,2", for example, yields "DU3=".
Condition filled()
{
    Condition c;
    for (const ConditionField &f : kConditionFields)
        c.*(f.member) = QStringLiteral("~");
    return c;
}

// Ends every entry with CR LF, the last one included, so {"a", "b"} becomes "a\r\nb\r\n" and a
// terminating "O\r\n" can be appended directly.
QString lines(const QStringList &list)
{
    QString out;
    for (const QString &l : list)
        out += l + QStringLiteral("\r\n");
    return out;
}

} // namespace

class TstReadout : public QObject
{
    Q_OBJECT

  private slots:
    void parseLine_data();
    void parseLine();
    void gcData_data();
    void gcData();
    void gcDataDots();
    void getConditionExample();
    void getConditionFailure_data();
    void getConditionFailure();
};

// Each row pairs one received line with the fields it should change, listed in kConditionFields
// order rather than the order the values appear in the line.
void TstReadout::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("changed");

    QTest::newRow("JST") << "JST=2013/04/01,12:00:00"
                         << QStringList{"SD=2013/04/01", "ST=12:00:00"};
    // Blanks are removed before the value is split, so this line has no comma left: the whole
    // value lands in SD and ST is emptied.
    QTest::newRow("JST with a blank for the comma")
        << "JST=2013/04/01 12:00:00" << QStringList{"SD=2013/04/0112:00:00", "ST="};
    QTest::newRow("SP") << "SP=35.000,139.000" << QStringList{"SP1=35.000", "SP2=139.000"};
    QTest::newRow("UPOFFSET blanks dropped")
        << "UPOFFSET=0.00000, 0.00000, 0.00000"
        << QStringList{"DU1=0.00000", "DU2=0.00000", "DU3=0.00000"};
    QTest::newRow("UPOFFSET short empties the rest")
        << "UPOFFSET=1,2" << QStringList{"DU1=1", "DU2=2", "DU3="};
    QTest::newRow("DNOFFSET") << "DNOFFSET=4,5,6" << QStringList{"DD1=4", "DD2=5", "DD3=6"};
    QTest::newRow("UPGAIN") << "UPGAIN=1,2,3" << QStringList{"GN1=1", "GN2=2", "GN3=3"};
    QTest::newRow("DNGAIN") << "DNGAIN=4,5,6" << QStringList{"GN4=4", "GN5=5", "GN6=6"};
    QTest::newRow("WT") << "WT=7,8,9" << QStringList{"WT1=7", "WT2=8", "WT3=9"};
    QTest::newRow("CM") << "CM=1,500" << QStringList{"CM1=1", "CM2=500"};
    QTest::newRow("extra values ignored") << "AV=1,2" << QStringList{"AV=1"};
    QTest::newRow("blanks in the key") << "CA = c" << QStringList{"CA=c"};
    // Keys are matched case-sensitively, so "ca" matches no field and the record keeps all its
    // fillers.
    QTest::newRow("key compared with case") << "ca=c" << QStringList();
    QTest::newRow("no = is all key") << "SN" << QStringList{"SN="};
    QTest::newRow("further = is value") << "LB=1=2" << QStringList{"LB=1=2"};
    // Only U+0020 is removed; the ideographic space and the tab stay in the value.
    QTest::newRow("only U+0020 is a blank") << "SN=a\u3000b c\t" << QStringList{"SN=a\u3000bc\t"};
    QTest::newRow("VER") << "VER=1.02" << QStringList();
    QTest::newRow("unknown key") << "XYZ=1" << QStringList();
    QTest::newRow("pass-through option") << "RDX=1" << QStringList();
    QTest::newRow("empty line") << "" << QStringList();
    QTest::newRow("empty key") << "=5" << QStringList();
    // Builds "WT=1,2,...,40," and expects only the first three values to be used, which shows that
    // long lists are simply cut off.
    QString many = QStringLiteral("WT=");
    for (int i = 1; i <= 40; ++i)
        many += QString::number(i) + QLatin1Char(',');
    QTest::newRow("40 values") << many << QStringList{"WT1=1", "WT2=2", "WT3=3"};

    // Each of these keys takes one value, which is copied unchanged into the field of the same
    // name.
    for (const char *key :
         {"AV", "RE", "CA", "AP", "CS", "SN", "LP", "LV", "AI", "LX", "TH", "LL", "LA", "SM", "LB"})
        QTest::addRow("single %s", key)
            << QString::fromLatin1(key) + "=v" << QStringList{QString::fromLatin1(key) + "=v"};
}

void TstReadout::parseLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, changed);

    // Starting from the "~" record makes both set fields and emptied fields visible.
    Condition cond = filled();
    parseConditionLine(cond, line);
    QCOMPARE(changedFields(cond), changed);
}

// The code column is receiveSettings' result; rows here show 0 for a good reply, 1 when no
// terminating "O" line arrives before the timeout, and 2 for too many lines or a "?".
void TstReadout::gcData_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("sn"); // SN afterwards: the lines are stored as they come

    // sn26 gets SN=1 to SN=26 and sn27 gets only SN=27, which the next line then prefixes with the
    // first 26, giving 27 lines in a row.
    QStringList sn26, sn27;
    for (int i = 1; i <= 27; ++i)
        (i <= 26 ? sn26 : sn27) << QStringLiteral("SN=%1").arg(i);
    sn27 = sn26 + sn27;

    QTest::newRow("26 lines") << lines(sn26) + "O\r\n" << 0 << "26";
    QTest::newRow("27 lines") << lines(sn27) + "O\r\n" << 2 << "27";
    QTest::newRow("27 lines, CR only") << sn27.join('\r') + "\rO\r" << 2 << "27";
    // 25 SN lines plus two empty lines make 27, so empty lines count toward the limit and the
    // reply is refused with 2, while SN keeps the 25 already stored.
    QTest::newRow("empty lines count") << lines(sn26.mid(0, 25)) + "\r\r" + "O\r\n" << 2 << "25";
    // The "?" makes the result 2, but the SN line before it has already been stored.
    QTest::newRow("? in a value") << "SN=1\r\nLA=3?0\r\nO\r\n" << 2 << "1";
    QTest::newRow("? in VER") << "VER=?\r\nO\r\n" << 2 << "~";
    // "OK" and "O " do not end the reply; only a bare "O" does, so these rows run to the timeout
    // with code 1.
    QTest::newRow("OK end line") << "SN=1\r\nOK\r\n" << 1 << "1";
    QTest::newRow("O with a blank") << "SN=1\r\nO \r\n" << 1 << "1";
    // Tab, 0x01 and 0x0F are dropped while 0x10 is kept.
    QTest::newRow("control characters dropped") << "SN=a\tb\x01\x0f\x10\r\nO\r\n" << 0 << "ab\x10";
    QTest::newRow("nothing but O") << "O\r\n" << 0 << "~";
    QTest::newRow("silence") << "" << 1 << "~";
}

void TstReadout::gcData()
{
    QFETCH(QString, reply);
    QFETCH(int, code);
    QFETCH(QString, sn);

    LinkRig r;
    r.t.state.cond = filled();
    // The whole reply is available from time 0, so elapsed time depends only on polling.
    r.serial.feedAt(0, reply);
    QCOMPARE(r.link.receiveSettings(), code);
    QCOMPARE(r.t.state.cond.SN, sn);
    // A timeout costs the full 60000 ms; any other outcome costs 5 ms for every character taken.
    if (code == 1)
        QCOMPARE(r.elapsed(), qint64(60000));
    else // one character per 5 ms poll, the first poll finding nothing yet
        QCOMPARE(r.elapsed(), qint64(5 * r.serial.inputsTaken));
}

void TstReadout::gcDataDots()
{
    // 100 characters take 101 polls: dots after polls 22, 43, 64 and 85.
    LinkRig r;
    r.status.show(QStringLiteral("X"));
    r.serial.feedAt(0, QStringLiteral("SN=") + QString(95, 'a') + "\rO\r");
    QCOMPARE(r.link.receiveSettings(), 0);
    // The dots are appended to the text that was already shown, not written in its place.
    QCOMPARE(r.status.text(), "X" + dots(4));
}

void TstReadout::getConditionExample()
{
    LinkRig r;
    // RDX is not in the reply, so it must still read "keep" afterwards, which shows that
    // readSettings leaves unmentioned fields as they were.
    r.t.state.cond.RDX = QStringLiteral("keep");
    const QStringList reply{
        "VER=2.10 日本",
        "JST=2013/04/01,12:00:00",
        "SP=35.000,139.000",
        "UPOFFSET=0.00000, 0.00000, 0.00000",
        "DNOFFSET=0.00000,0.00000,0.00000",
        "UPGAIN=1.00000,1.00000,1.00000",
        "DNGAIN=1.00000,1.00000,1.00000",
        "WT=1.00000,1.00000,1.00000",
        "CM=1,500",
        "AV=1",
        "RE=0",
        "CS=1",
        "AI=0",
        "SM=1",
        "CA=c",
        "AP=30",
        "SN=xxxxxxxxxx-xx",
        "LP=30",
        "LV=10000",
        "LX=1.00000",
        "TH=70000",
        "LL=0",
        "LA=30",
        "LB=39300",
        "O",
    };
    // Answers the gc command with the echo followed by the reply lines; the VER line changes no
    // field.
    r.serial.onCommand(QStringLiteral("gc"), FakeSerial::answer("gc", "") + lines(reply), 100);

    const Outcome outcome = r.link.readSettings();

    // The input is cleared first, and only then is "gc" sent with a CR.
    QCOMPARE(r.serial.log.mid(0, 2), (QStringList{"clear", "out:gc\r"}));
    // Compared against an empty filler, so only fields the reply set, plus the preset RDX, are
    // listed, in kConditionFields order.
    QCOMPARE(changedFieldsOf(r.t.state.cond), (QStringList{"SN=xxxxxxxxxx-xx",
                                                           "SD=2013/04/01",
                                                           "ST=12:00:00",
                                                           "SP1=35.000",
                                                           "SP2=139.000",
                                                           "RE=0",
                                                           "CS=1",
                                                           "AV=1",
                                                           "CM1=1",
                                                           "CM2=500",
                                                           "WT1=1.00000",
                                                           "WT2=1.00000",
                                                           "WT3=1.00000",
                                                           "DU1=0.00000",
                                                           "DU2=0.00000",
                                                           "DU3=0.00000",
                                                           "DD1=0.00000",
                                                           "DD2=0.00000",
                                                           "DD3=0.00000",
                                                           "GN1=1.00000",
                                                           "GN2=1.00000",
                                                           "GN3=1.00000",
                                                           "GN4=1.00000",
                                                           "GN5=1.00000",
                                                           "GN6=1.00000",
                                                           "CA=c",
                                                           "AP=30",
                                                           "LP=30",
                                                           "LV=10000",
                                                           "AI=0",
                                                           "TH=70000",
                                                           "LX=1.00000",
                                                           "LL=0",
                                                           "LA=30",
                                                           "SM=1",
                                                           "LB=39300",
                                                           "RDX=keep"}));
    // On success the display update runs exactly once, the completion text is shown for a 60 ms
    // pause, the status returns to "Ready" and nothing is traced.
    QCOMPARE(r.dspSetCalls, 1);
    QVERIFY(r.labelAtDspSet.startsWith(QStringLiteral("測定器設定の受信.")));
    QCOMPARE(r.status.pauses(), (QList<ScreenStatus::Pause>{{"測定器設定の受信...完了", 60}}));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
    QVERIFY(outcome.succeeded());
    QVERIFY(r.traced.isEmpty());
}

void TstReadout::getConditionFailure_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("failure");

    // No handler is registered for an empty reply, so the command goes unanswered and ends as
    // TimedOut; a reply that ends in "?" ends as Rejected.
    QTest::newRow("silent") << ""
                            << "測定器設定の受信 通信タイムアウト";
    QTest::newRow("rejected") << "gc\r\nSN=9\r\n?\r\n"
                              << "測定器設定の受信 通信エラー";
}

void TstReadout::getConditionFailure()
{
    QFETCH(QString, reply);
    QFETCH(QString, failure);

    LinkRig r;
    if (!reply.isEmpty())
        r.serial.onCommand(QStringLiteral("gc"), reply);

    const Outcome outcome = r.link.readSettings(); // any message box would fail the test

    QCOMPARE(outcome.text, failure);
    QCOMPARE(outcome.kind, reply.isEmpty() ? Outcome::Kind::TimedOut : Outcome::Kind::Rejected);
    // The failure text is traced exactly once and matches the outcome text.
    QCOMPARE(r.traced, QStringList{failure});
    QCOMPARE(r.dspSetCalls, 0);
    // No box and no failure text: the start text with its dots stays for the short pause.
    QVERIFY(!r.status.shown.contains(QStringLiteral("測定器設定の受信...完了")));
    // The one 60 ms pause shows the start text followed by any number of dots, including none.
    const QList<ScreenStatus::Pause> pauses = r.status.pauses();
    QCOMPARE(pauses.size(), 1);
    QCOMPARE(pauses[0].ms, 60);
    QVERIFY2(QRegularExpression(QStringLiteral("^測定器設定の受信\\.*$"))
                 .match(pauses[0].screen)
                 .hasMatch(),
             qPrintable(pauses[0].screen));
    QCOMPARE(r.status.text(), QStringLiteral("Ready"));
}

QTEST_MAIN(TstReadout)
#include "tst_readout.moc"
