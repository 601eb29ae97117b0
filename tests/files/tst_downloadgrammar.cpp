/*
 * Checks the DownloadGrammar readers of a download file: whether a line is a count line, three
 * readings of its count, how a LineWalk sorts successive lines, and how a record splits into
 * fields. The count-line and line-walk checks run each line both as text and as its code page 932
 * bytes, and the two readings must agree.
 */
#include "files/cp932.h"
#include "files/downloadgrammar.h"

#include <QTest>

using namespace DownloadGrammar;

class TstDownloadGrammar : public QObject
{
    Q_OBJECT

  private slots:
    // What each reader takes from a line: whether it is a count line, the count text the download
    // shows, the count the download works to and the count the viewer reports.
    void countLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isCount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("declared");
        // The count text starts at the seventh character whatever the fifth and sixth hold, with
        // ASCII blanks cut from both ends: in "DATA 12" the "1" is the sixth character, so only
        // "2" is read.
        QTest::newRow("usual") << "DATA  2" << true << "2" << 2.0 << 2;
        QTest::newRow("no count") << "DATA" << true << "" << 0.0 << -1;
        QTest::newRow("five characters") << "DATA " << true << "" << 0.0 << -1;
        QTest::newRow("not a number") << "DATA  x1" << true << "x1" << 0.0 << -1;
        QTest::newRow("sixth character not read") << "DATA 12" << true << "2" << 2.0 << 2;
        QTest::newRow("fifth character not read") << "DATA=12" << true << "2" << 2.0 << 2;
        QTest::newRow("DATAX") << "DATAX 5" << true << "5" << 5.0 << 5;
        QTest::newRow("blanks both ends") << "DATA    7   " << true << "7" << 7.0 << 7;
        // The readings part ways here: countValue reads past the inner blank as 12 and keeps the
        // leading number of "5x", while declaredCount gives -1 for anything that is not a plain
        // integer within int, as with the fraction, the exponent and 3000000000.
        QTest::newRow("blank inside") << "DATA  1 2" << true << "1 2" << 12.0 << -1;
        QTest::newRow("TAB kept in text") << "DATA  \t3\t" << true << "\t3\t" << 3.0 << 3;
        // The full-width blank cuts the other way: before the digit countValue gives 0, but
        // declaredCount still finds 2.
        QTest::newRow("full-width blank before")
            << QStringLiteral("DATA  \u30002") << true << QStringLiteral("\u30002") << 0.0 << 2;
        QTest::newRow("full-width blank after")
            << QStringLiteral("DATA  2\u3000") << true << QStringLiteral("2\u3000") << 2.0 << 2;
        QTest::newRow("full-width digit")
            << QStringLiteral("DATA  \uff12") << true << QStringLiteral("\uff12") << 0.0 << -1;
        QTest::newRow("trailing text") << "DATA  5x" << true << "5x" << 5.0 << -1;
        QTest::newRow("plus") << "DATA  +3" << true << "+3" << 3.0 << 3;
        QTest::newRow("negative") << "DATA  -4" << true << "-4" << -4.0 << -4;
        QTest::newRow("fraction") << "DATA  1.5" << true << "1.5" << 1.5 << -1;
        QTest::newRow("exponent") << "DATA  2e3" << true << "2e3" << 2000.0 << -1;
        QTest::newRow("beyond int") << "DATA  3000000000" << true << "3000000000" << 3e9 << -1;
        // Lines that are not count lines return before the count readers run, so their text, value
        // and declared columns are not checked.
        QTest::newRow("lower case") << "data  2" << false << "" << 0.0 << 0;
        QTest::newRow("blank first") << " DATA  2" << false << "" << 0.0 << 0;
        QTest::newRow("full-width letters")
            << QStringLiteral("ＤＡＴＡ  2") << false << "" << 0.0 << 0;
        QTest::newRow("short") << "DAT" << false << "" << 0.0 << 0;
        QTest::newRow("empty") << "" << false << "" << 0.0 << 0;
    }
    void countLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, isCount);
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(int, declared);
        QCOMPARE(isCountLine(line), isCount);
        QCOMPARE(isCountLine(QByteArrayView(Cp932::encode(line))), isCount);
        if (!isCount)
            return;
        QCOMPARE(countText(line), text);
        QCOMPARE(countValue(countText(line)), value);
        QCOMPARE(declaredCount(line), declared);
    }

    // On undecoded bytes, "DATA" after a lead byte is the tail of a character, not a count line.
    void countLineBytes()
    {
        QVERIFY(isCountLine(QByteArrayView("DATA  2")));
        QVERIFY(!isCountLine(QByteArrayView("\x82\x60"
                                            "DATA  2")));
        // Fewer than four bytes cannot hold "DATA".
        QVERIFY(!isCountLine(QByteArrayView("DAT")));
    }

    // Kinds as letters: P preamble, C count, L column line, R record.
    void lineWalk_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("kinds");
        // Lines before the first count line are preamble; the line right after a count line is
        // always its column line, even "DATA  5" or an empty line, and every later line is a
        // record until the next count line.
        QTest::newRow("usual") << QStringList{"pre", "VER", "DATA  2", "cols", "r1", "r2"}
                               << "PPCLRR";
        QTest::newRow("no count line") << QStringList{"a", "b"} << "PP";
        QTest::newRow("count line last") << QStringList{"pre", "DATA  1"} << "PC";
        QTest::newRow("second count line")
            << QStringList{"DATA  1", "cols", "r1", "DATA  1", "cols", "r2"} << "CLRCLR";
        QTest::newRow("count line as column line")
            << QStringList{"DATA  1", "DATA  5", "r1", "DATA"} << "CLRC";
        // The empty line right after the count line becomes the column line, and the second empty
        // line is already a record.
        QTest::newRow("empty lines") << QStringList{"", "DATA  1", "", "", "r1"} << "PCLRR";
    }
    void lineWalk()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, kinds);
        // The two walkers keep separate state, and for each line the kind from the text walker
        // must match the kind from the byte walker.
        LineWalk text;
        LineWalk bytes;
        QString got;
        for (const QString &line : std::as_const(lines)) {
            const LineKind kind = text.next(line);
            QCOMPARE(bytes.next(QByteArrayView(Cp932::encode(line))), kind);
            // The numeric value of the kind indexes "PCLR", so LineKind must keep the order
            // preamble, count, column, record.
            got += QStringLiteral("PCLR").at(static_cast<int>(kind));
        }
        QCOMPARE(got, kinds);
    }

    void splitFields_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("fields");
        // Fields are split at each tab only; a trailing tab adds an empty last field, and an empty
        // record still gives one empty field.
        QTest::newRow("usual") << "1\tA\t2026/01/02" << QStringList{"1", "A", "2026/01/02"};
        QTest::newRow("empty fields") << "1\t\t3\t" << QStringList{"1", "", "3", ""};
        QTest::newRow("empty record") << "" << QStringList{""};
        QTest::newRow("commas and blanks stay") << " a,b \t c" << QStringList{" a,b ", " c"};
    }
    void splitFields()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, fields);
        QCOMPARE(DownloadGrammar::splitFields(record), fields);
    }
};

QTEST_GUILESS_MAIN(TstDownloadGrammar)
#include "tst_downloadgrammar.moc"
