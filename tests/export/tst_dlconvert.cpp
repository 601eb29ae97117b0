#include "core/appstate.h"
#include "export/dlconvert.h"
#include "export/recordcolumns.h"
#include "failingdevice.h"
#include "files/cp932.h"
#include "files/downloadgrammar.h"
#include "files/textfile.h"
#include "testdata.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Both conversions as they read when they went through UTF-16: every line decoded and cut to
// its characters, laid out as text, and encoded again. The conversions work on the bytes now and
// must give the same output; where the two could part is what a lead byte does (standing alone,
// or a repeated code written at another code) once the characters around it move or go.
QList<QString> referenceLines(const QByteArray &bytes)
{
    QList<QString> lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\r', from);
        const qsizetype next = end < 0 ? bytes.size() : end + (bytes.mid(end, 2) == "\r\n" ? 2 : 1);
        if (end < 0)
            end = bytes.size();
        lines << Cp932::decode(bytes.mid(from, end - from)).left(TextFileReader::kMaxLineChars);
        from = next;
    }
    return lines;
}

QString referenceCsvRow(const QString &line)
{
    QStringList row;
    for (QString field : line.split(u'\t')) {
        field.removeIf([](QChar c) { return c.unicode() <= 15; });
        if (field.contains(u',') || field.contains(u'"'))
            field = u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"';
        row << field;
    }
    return row.join(u',');
}

QString referenceTextRow(const QString &line)
{
    const QStringList fields = line.split(u'\t', Qt::SkipEmptyParts);
    QString row;
    for (qsizetype slot = 0; slot < 23; ++slot) {
        const QString field = fields.value(slot);
        row += field.leftJustified(qMax(field.size() < 8 ? 8 : 12, field.size()), u' ');
    }
    return row;
}

QByteArray referenceExport(const QByteArray &dlDat, bool csv,
                           const std::array<QString, 9> &formulaNames)
{
    const QString heading =
        csv ? csvHeadingRow()
            : QStringLiteral("S/N     ID      DATE        TIME         UP-G   DN-G    UP-R    DN-R "
                             "    UP-IR  DN-IR    G           R           IR         LAT      NorS "
                             "      LON      EorW       ALT     SUN-ALT G[NVDI] L[COLOR] CALC "
                             "SMPL-N  SYS.PARA");
    QStringList out;
    QStringList preamble;
    DownloadGrammar::LineWalk walk;
    bool records = false;
    for (const QString &line : referenceLines(dlDat)) {
        const DownloadGrammar::LineKind kind = walk.next(line);
        if (kind == DownloadGrammar::LineKind::Column)
            continue;
        if (kind == DownloadGrammar::LineKind::Preamble ||
            (kind == DownloadGrammar::LineKind::Count && !records)) {
            if (!csv)
                out << line;
            else if (preamble.size() < 32)
                preamble << line;
        } else {
            out << (csv ? referenceCsvRow(line) : referenceTextRow(line));
        }
        if (kind == DownloadGrammar::LineKind::Count) {
            records = true;
            out << heading;
        }
    }
    if (csv) {
        const QString separator(40, u'=');
        out << separator << preamble << separator;
    }
    // Encoded a line at a time, as the writer did: no line end ever stood between a lead byte and
    // the character after it.
    QByteArray bytes;
    for (const QString &line : std::as_const(out))
        bytes += Cp932::encode(line) + "\r\n";
    for (int slot = 0; slot <= 6; ++slot)
        bytes += Cp932::encode(formulaNames[slot]) + ", ";
    return bytes;
}

} // namespace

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

    // The bytes that a byte-wise conversion could get wrong, in records and in the preamble.
    void sameAsThroughText_data()
    {
        QTest::addColumn<QByteArray>("dlDat");
        const QByteArray head = "pre\t\xee\x01\xee\x4e\x87\x90\r\nDATA  9\r\ncolumns\r\n";
        const QByteArray wide = QByteArray("\x82\xa0").repeated(32766);
        const QByteArray rows[][2] = {
            // CSV drops the SOH and the FF, which puts the repeated codes right after the lead
            // bytes that stood alone.
            {"lone lead, dropped byte, repeated code", "\xee\x01\xee\x4e\t\xee\x0c\xfa\x40\t\xed"},
            {"lone lead, dropped byte, katakana or ASCII",
             "\x81\x01\xb1\t\x81\x0c@\t\x85\x01\x82\xa0"},
            // A column of 12 characters and more has no blanks: the next field follows at once.
            {"wide field ending in a lone lead",
             "abcdefghijk\xee\t\t\xee\x4e\tabcdefghijklm\x81\t@"},
            {"quotes and commas beside double-byte characters",
             "\x82\xa0,\"\x87\x90\"\t\"\t,\xb1\t\x81\"\xee\x4e"},
            {"lone LF, DEL, undefined bytes", "a\nb\x7f\t\x80\xa0\xfd\xfe\xff\t\x85\x40\xeb\x40"},
            {"cut among double-byte characters", QByteArray(32766, 'x') + "\x82\xa0tail"},
            {"cut at a lone lead byte", QByteArray(32766, 'x') + "\x85\x82\xa0"},
            {"cut in a wide line", wide + "\xee\xee\x4e\t\x81\x40"},
            {"long line of fields", QByteArray("1234567890123\t").repeated(3000)},
            // Lines that are plain TABs and data but for one byte, which the fast way over such
            // lines must see wherever it is.
            {"quote among plain fields", "12345\"7890\t1234567890123456\t12345"},
            {"comma among plain fields", "1234567890123456\t12,4567890123\t1"},
            {"control byte among plain fields", "1234567890\t12345\x0b"
                                                "7890123456789\t1"},
            {"katakana among plain fields", "1234567890\t1234\xb1"
                                            "567890123456\t1"},
            {"plain fields of 16 and 17 bytes", "12345678901234567\t1234567890123456\t1"},
            {"24 plain fields in 12 steps of 16 bytes",
             QByteArray("1234567\t").repeated(23) + "12345678"},
        };
        for (const auto &row : rows) {
            QTest::newRow(row[0].constData()) << head + row[1] + "\r\n" + row[1];
            QTest::addRow("%s (preamble)", row[0].constData()) << row[1] + "\r\n" + head;
        }
        QTest::newRow("lead byte ends the file") << head + "a\tb\x81";
    }
    void sameAsThroughText()
    {
        QFETCH(QByteArray, dlDat);
        for (const bool csv : {true, false}) {
            QBuffer in(&dlDat);
            in.open(QIODevice::ReadOnly);
            compareOutput(convert(csv ? convertToCsv : convertToText, &in),
                          referenceExport(dlDat, csv, formulaNames()));
        }
    }

    // Many small downloads of the pieces above in random order (the same every run).
    void sameAsThroughTextOnMixedBytes()
    {
        const QByteArray pieces[] = {
            "\t",       "\t",   "\x01", "\x0c",     "\n",       ",",        "\"",       "a",
            "abcdefgh", "\x81", "\xee", "\x85",     "\x82\xa0", "\x87\x90", "\xed\x40", "\xee\x4e",
            "\xfa\x40", "\xb1", "\x80", "\x40\xfc", "\r\n",     "\r",       "DATA  1"};
        QRandomGenerator random(932);
        const std::array<QString, 9> names = formulaNames();
        for (int i = 0; i < 3000; ++i) {
            QByteArray dlDat;
            const int count = random.bounded(40);
            for (int n = 0; n < count; ++n)
                dlDat += pieces[random.bounded(int(std::size(pieces)))];
            for (const bool csv : {true, false}) {
                QBuffer in(&dlDat);
                in.open(QIODevice::ReadOnly);
                const QByteArray got = convert(csv ? convertToCsv : convertToText, &in);
                if (got != referenceExport(dlDat, csv, names))
                    QFAIL(qPrintable(
                        QStringLiteral("%1 of %2").arg(csv ? u"CSV" : u"text", dlDat.toHex(' '))));
            }
        }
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
