#include "core/appstate.h"
#include "export/dlconvert.h"
#include "failingdevice.h"
#include "files/textfile.h"
#include "testdata.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

// Each fixture in data/ is a download file with both exports written out by hand from their
// layouts; the conversions must reproduce them to the byte.
class TstDlConvert : public QObject
{
    Q_OBJECT

  private:
    using Convert = bool (*)(QIODevice *, TextFileWriter &, const std::array<QString, 9> &);

    static std::array<QString, 9> formulaNames()
    {
        AppState state(QString{});
        state.fillFormulaNames();
        return state.formulaNames;
    }

    static QByteArray convert(Convert fn, QIODevice *dlDat, bool *readWhole = nullptr)
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        {
            TextFileWriter writer(out);
            const bool whole = fn(dlDat, writer, formulaNames());
            if (readWhole)
                *readWhole = whole;
        }
        return bytes;
    }

    // Line by line first, so a failure names the first line that differs.
    static void compareOutput(const QByteArray &actual, const QByteArray &expected)
    {
        const QList<QByteArray> got = actual.split('\n');
        const QList<QByteArray> want = expected.split('\n');
        for (qsizetype i = 0; i < qMin(got.size(), want.size()); ++i)
            QVERIFY2(got.at(i) == want.at(i),
                     qPrintable(QStringLiteral("line %1 differs:\n  got  %2\n  want %3")
                                    .arg(i + 1)
                                    .arg(QString::fromLatin1(got.at(i).toHex(' ')),
                                         QString::fromLatin1(want.at(i).toHex(' ')))));
        QCOMPARE(actual, expected);
    }

  private slots:
    void golden_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("csv");
        for (const char *name :
             {"basic", "empty", "nocount", "longpreamble", "manyfields", "secondcount", "countlast",
              "characters", "gaps", "widths", "bytes"}) {
            QTest::addRow("%s.csv", name) << QString::fromLatin1(name) << true;
            QTest::addRow("%s.txt", name) << QString::fromLatin1(name) << false;
        }
    }
    void golden()
    {
        QFETCH(QString, name);
        QFETCH(bool, csv);
        QByteArray dat = fixture(name + ".dat");
        QBuffer dlDat(&dat);
        dlDat.open(QIODevice::ReadOnly);
        bool readWhole = false;
        compareOutput(convert(csv ? convertToCsv : convertToText, &dlDat, &readWhole),
                      fixture(name + (csv ? ".csv" : ".txt")));
        QVERIFY(readWhole);
    }

    // A download file that breaks off among its records must not pass for a shorter one.
    void readFailureIsReported()
    {
        const QByteArray dat = fixture("basic.dat");
        for (Convert fn : {convertToCsv, convertToText}) {
            FailingDevice dlDat(dat.left(dat.lastIndexOf("\r\n2\t")));
            bool readWhole = true;
            convert(fn, &dlDat, &readWhole);
            QVERIFY(!readWhole);
        }
    }

    // Without DL.dat the output is what an empty one gives: separators and legend, or the legend.
    void missingDownloadFile()
    {
        compareOutput(convert(convertToCsv, nullptr), fixture("empty.csv"));
        compareOutput(convert(convertToText, nullptr), fixture("empty.txt"));
    }

    // The legend's full-width minus must come out as the Windows code page 932 bytes, which a
    // JIS-table Shift_JIS encoder cannot produce.
    void legendMinusIsWindowsCodePage()
    {
        const QByteArray out = convert(convertToText, nullptr);
        QVERIFY(out.contains(QByteArray("\x82\x50\x81\x7cNIR")));
        QVERIFY(!out.contains('?'));
    }
};

QTEST_MAIN(TstDlConvert)
#include "tst_dlconvert.moc"
