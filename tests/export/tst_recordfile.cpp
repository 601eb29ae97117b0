#include "core/appstate.h"
#include "export/dlconvert.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "files/downloadgrammar.h"
#include "files/fileerror.h"
#include "files/textfile.h"
#include "testdata.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

// The viewer's reading of DL.dat and of the CSV export: which lines are preamble, count lines and
// records, and the fields of each record as they are.
class TstRecordFile : public QObject
{
    Q_OBJECT

  private:
    // Each record as its fields joined by "|".
    static QStringList records(const RecordFile &file)
    {
        QStringList rows;
        for (int i = 0; i < file.size(); ++i)
            rows.append(file.fields(i).join(u'|'));
        return rows;
    }

    // The program's CSV export of a download.
    static QByteArray toCsv(QByteArray dat)
    {
        AppState state(QString{});
        state.fillFormulaNames();
        QBuffer in(&dat);
        in.open(QIODevice::ReadOnly);
        QByteArray csv;
        QBuffer out(&csv);
        out.open(QIODevice::WriteOnly);
        TextFileWriter writer(out);
        convertToCsv(&in, writer, state.formulaNames);
        writer.flush();
        return csv;
    }

    // The download's records as its CSV export holds them: without the control characters the
    // export drops.
    static QStringList asInCsv(QStringList rows)
    {
        for (QString &row : rows)
            row.removeIf([](QChar c) { return c.unicode() <= 15 && c != u'\t'; });
        return rows;
    }

  private slots:
    void download_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("preamble");
        QTest::addColumn<QStringList>("counts");
        QTest::addColumn<int>("declared");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("maxFields");

        QTest::newRow("preamble only")
            << QByteArray("SN\t1\r\nVER\r\n") << QStringList{"SN\t1", "VER"} << QStringList{} << -1
            << QStringList{} << 0;
        QTest::newRow("count line, no records")
            << QByteArray("SN\r\nDATA  0\r\nNo.\tID\r\n") << QStringList{"SN"}
            << QStringList{"DATA  0"} << 0 << QStringList{} << 0;
        QTest::newRow("no count line: lower case, not at the start")
            << QByteArray("data 2\r\nx DATA 2\r\n1\t2\r\n")
            << QStringList{"data 2", "x DATA 2", "1\t2"} << QStringList{} << -1 << QStringList{}
            << 0;
        QTest::newRow("second count line and its column line are no records")
            << QByteArray("DATA  3\r\ncols\r\n1\ta\r\nDATA  9\r\ncols\r\n2\tb\r\n") << QStringList{}
            << QStringList{"DATA  3", "DATA  9"} << 3 << QStringList{"1|a", "2|b"} << 2;
        QTest::newRow("short, long and empty records as they are")
            << QByteArray("DATA  x\r\ncols\r\n1\r\n1\t\t3\t\r\n\r\n1\t2\t3\t4\t5\r\n")
            << QStringList{} << QStringList{"DATA  x"} << -1
            << QStringList{"1", "1||3|", "", "1|2|3|4|5"} << 5;
        QTest::newRow("line ends: CR LF, lone CR, lone LF stays, last line unended")
            << QByteArray("DATA 1\r\ncols\r1\ta\nb\r2\tc") << QStringList{} << QStringList{"DATA 1"}
            << -1 << QStringList{"1|a\nb", "2|c"} << 2;
        QTest::newRow("a first preamble line of 40 \"=\" makes no CSV")
            << QByteArray(40, '=') + "\r\nDATA  1\r\ncols\r\n1\ta\r\n"
            << QStringList{QString(40, u'=')} << QStringList{"DATA  1"} << 1 << QStringList{"1|a"}
            << 2;
        QTest::newRow("code page 932")
            << QByteArray("\x91\x95\x92\x75\r\nDATA  1\r\n\r\n1\t\x82\x60\r\n")
            << QStringList{QStringLiteral("装置")} << QStringList{"DATA  1"} << 1
            << QStringList{QStringLiteral("1|Ａ")} << 2;
    }

    void download()
    {
        QFETCH(QByteArray, bytes);
        RecordFile file;
        file.parse(bytes);
        QCOMPARE(file.layout(), RecordFile::Layout::Download);
        QTEST(file.preamble(), "preamble");
        QTEST(file.countLines(), "counts");
        QTEST(file.declaredCount(), "declared");
        QTEST(records(file), "rows");
        QTEST(file.maxFields(), "maxFields");
        // The one-field path used for sorting gives the same as the whole record.
        for (int r = 0; r < file.size(); ++r)
            for (int c = 0; c < 6; ++c)
                QCOMPARE(file.field(r, c), c < file.fields(r).size()
                                               ? std::optional<QString>(file.fields(r)[c])
                                               : std::nullopt);
    }

    // Lines are what the exports see, so the viewer shows exactly the records they convert.
    void linesAsTheExportsReadThem()
    {
        const QByteArray bytes("DATA 9\r\ncols\r\na\rb\nc\r\n\r\n\rd\r\r\ne");
        RecordFile file;
        file.parse(bytes);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        TextFileReader reader(buffer);
        QStringList expected;
        QString line;
        reader.readLine(line);
        reader.readLine(line);
        while (reader.readLine(line))
            expected.append(line);
        QStringList got;
        for (int i = 0; i < file.size(); ++i)
            got.append(file.text(i));
        QCOMPARE(got, expected);
    }

    // Every export fixture read back from its CSV holds the records of its DL.dat, less what the
    // CSV drops (control characters up to code 15), and the same preamble and count lines.
    void csvReadBack_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"basic", "empty", "nocount", "secondcount", "countlast",
                                 "characters", "gaps", "manyfields", "widths", "bytes"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void csvReadBack()
    {
        QFETCH(QString, name);
        RecordFile dat;
        dat.parse(fixture(name + QStringLiteral(".dat")));
        RecordFile csv;
        csv.parse(fixture(name + QStringLiteral(".csv")));
        QCOMPARE(csv.layout(), RecordFile::Layout::Csv);

        QStringList expected = records(dat);
        for (QString &row : expected)
            row.removeIf([](QChar c) { return c.unicode() <= 15 && c != u'\t'; });
        QCOMPARE(records(csv), expected);
        QCOMPARE(csv.preamble(), dat.preamble());
        QCOMPARE(csv.countLines(), dat.countLines());
        QCOMPARE(csv.declaredCount(), dat.declaredCount());
        QVERIFY(csv.legend().startsWith(u"a. NIR"));
    }

    // A download of records of many lengths (some longer than the cut), with later count lines
    // among them: every record is found again by its number, in DL.dat and in its CSV export.
    void manyRecordsFoundAgain()
    {
        QByteArray dat("SN\r\nDATA  700\r\ncols\r\n");
        for (int i = 0; i < 700; ++i) {
            if (i % 97 == 96)
                dat += "DATA  " + QByteArray::number(i) + "\r\ncols\r\n";
            const qsizetype length = (i * 7919) % (i % 50 == 0 ? 40000 : 300);
            dat += QByteArray::number(i) + '\t' + QByteArray(length, 'a' + i % 26) + "\t,\"\r\n";
        }
        RecordFile file;
        file.parse(dat);

        QBuffer buffer(&dat);
        buffer.open(QIODevice::ReadOnly);
        TextFileReader reader(buffer);
        DownloadGrammar::LineWalk walk;
        QStringList expected;
        QString line;
        while (reader.readLine(line))
            if (walk.next(line) == DownloadGrammar::LineKind::Record)
                expected.append(line);
        QCOMPARE(file.size(), expected.size());
        for (int i = 0; i < file.size(); ++i) {
            QCOMPARE(file.text(i), expected[i]);
            QCOMPARE(file.field(i, 0), QString::number(i));
        }
        QCOMPARE(file.countLines().size(), 8);

        RecordFile csv;
        csv.parse(toCsv(dat));
        QCOMPARE(csv.layout(), RecordFile::Layout::Csv);
        QCOMPARE(records(csv), records(file));
        QCOMPARE(csv.countLines(), file.countLines());
        QCOMPARE(csv.preamble(), QStringList{"SN"});
    }

    // What is kept beside the bytes does not grow with the lines: the preamble keeps its first
    // lines, and a record its first fields within the cut.
    void boundedPreamble()
    {
        RecordFile file;
        file.parse(QByteArray(100000, '\r'));
        QCOMPARE(file.size(), 0);
        QCOMPARE(file.preamble().size(), RecordFile::kMaxTextLines);
        QCOMPARE(file.preambleLeftOut(), 100000 - RecordFile::kMaxTextLines);
        QVERIFY(file.preamble().constLast().isEmpty());

        // Long lines: the characters kept are bounded too.
        file.parse((QByteArray(TextFileReader::kMaxLineChars, 'p') + "\r\n").repeated(20));
        qsizetype chars = 0;
        for (const QString &line : file.preamble())
            chars += line.size();
        QVERIFY(file.preamble().size() < 20);
        QVERIFY(chars <= RecordFile::kMaxTextChars + TextFileReader::kMaxLineChars);
        QCOMPARE(file.preamble().size() + file.preambleLeftOut(), 20);

        file.parse(QByteArray("DATA  1\r\n").repeated(20000) + "SN");
        QCOMPARE(file.countLines().size(), RecordFile::kMaxTextLines);
        QCOMPARE(file.declaredCount(), 1);
    }

    // The fields as the file's bytes are the decoded fields wherever they are given, and they
    // are given for every download line of ASCII within the cut.
    void asciiFields_data() { download_data(); }

    void asciiFields()
    {
        QFETCH(QByteArray, bytes);
        const QByteArray count("DATA  3\r\ncols\r\n");
        const QByteArray full(TextFileReader::kMaxLineChars, 'x');
        for (const QByteArray &dat :
             {bytes, count + full + "\t\r\n" + full + "y\t\r\n" + QByteArray(40, '\t') + "\r\n",
              toCsv(bytes)}) {
            RecordFile file;
            file.parse(dat);
            std::vector<QByteArrayView> views;
            for (int r = 0; r < file.size(); ++r) {
                const QString line = file.text(r);
                const bool ascii = std::all_of(line.begin(), line.end(),
                                               [](QChar c) { return c.unicode() < 0x80; });
                const bool given = file.asciiFields(r, views);
                // A line as long as the cut may have been cut: either way is right for it.
                if (line.size() < TextFileReader::kMaxLineChars)
                    QCOMPARE(given, file.layout() == RecordFile::Layout::Download && ascii);
                QStringList decoded;
                for (const QByteArrayView view : views)
                    decoded.append(QString::fromLatin1(view));
                QCOMPARE(decoded, given ? file.fields(r) : QStringList());
            }
        }
    }

    void longRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxFields");
        QTest::addColumn<QStringList>("fields");
        const QByteArray count("DATA  1\r\ncols\r\n");
        const QByteArray heading = Cp932::encode(csvHeadingRow()) + "\r\n";
        const QByteArray separator = QByteArray(40, '=') + "\r\n";
        const QString full(TextFileReader::kMaxLineChars, u'x');
        const QStringList tabs(RecordFile::kMaxFields, QString());

        QTest::newRow("tabs past the cut count for nothing")
            << count + full.toLatin1() + "\t\t\t\r\n"
            << 1 << QStringList{full};
        QTest::newRow("a line of tabs without an end gives the capped fields")
            << count + QByteArray(100000, '\t') << RecordFile::kMaxFields << tabs;
        QTest::newRow("the cut is in characters, not bytes")
            << count + Cp932::encode(QString(20000, u'あ')) + "\tb" << 2
            << QStringList{QString(20000, u'あ'), "b"};
        QTest::newRow("CSV: a row of commas gives the capped fields")
            << heading + QByteArray(100000, ',') + "\r\n" + separator + separator + "a, "
            << RecordFile::kMaxFields << tabs;
        QTest::newRow("CSV: commas past the cut count for nothing")
            << heading + "\"" + full.toLatin1() + "\"" + QByteArray(10, ',') + "\r\n" + separator +
                   separator + "a, "
            << 1 << QStringList{full};
    }

    void longRecords()
    {
        QFETCH(QByteArray, bytes);
        RecordFile file;
        file.parse(bytes);
        QCOMPARE(file.size(), 1);
        QTEST(file.maxFields(), "maxFields");
        QTEST(file.fields(0), "fields");
        const QStringList fields = file.fields(0);
        QCOMPARE(file.field(0, 1),
                 fields.size() > 1 ? std::optional<QString>(fields[1]) : std::nullopt);
        QCOMPARE(file.field(0, RecordFile::kMaxFields), std::nullopt);
    }

    // Records the instrument could send that its CSV export holds, read back from the CSV as the
    // download's records.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("dat");
        const QByteArray separator(40, '=');
        QTest::newRow("a record of 40 \"=\"")
            << "SN\r\nDATA  3\r\ncols\r\n1\ta\r\n" + separator + "\r\n3\tc\r\n";
        QTest::newRow("a record of 40 \"=\" last, and a preamble line of them")
            << "SN\r\n" + separator + "\r\nDATA  2\r\ncols\r\n1\ta\r\n" + separator + "\r\n";
        QTest::newRow("a record of a control character and \"DATA\"")
            << QByteArray("DATA  2\r\ncols\r\n\x01"
                          "DATA  7\r\n2\tb\r\n");
        QTest::newRow("a preamble line of 40 \"=\"")
            << "SN\r\n" + separator + "\r\nVER\r\nDATA  1\r\ncols\r\n1\ta\r\n";
        QTest::newRow("a first preamble line of 40 \"=\"")
            << separator + "\r\nDATA  1\r\ncols\r\n1\ta\r\n";
        QTest::newRow("quoting pushes a record past the cut")
            << "DATA  1\r\ncols\r\n" + QByteArray(20000, '"') + '\t' + QByteArray(20000, 'y') +
                   "\r\n2\t\"\r\n";
        QTest::newRow("a later count line, quoted in the CSV")
            << QByteArray("DATA  2\r\ncols\r\n1\r\nDATA,\t9\r\ncols\r\n2\r\n");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, dat);
        RecordFile download;
        download.parse(dat);
        RecordFile csv;
        csv.parse(toCsv(dat));
        QCOMPARE(csv.layout(), RecordFile::Layout::Csv);
        QCOMPARE(records(csv), asInCsv(records(download)));
        QCOMPARE(csv.preamble(), download.preamble());
        QCOMPARE(csv.countLines(), download.countLines());
        QCOMPARE(csv.declaredCount(), download.declaredCount());
    }

    // A lead byte that stands alone, a control character the CSV drops, and a byte that pairs
    // with the lead byte: the CSV holds the same bytes as for the double-byte character they
    // spell, and reads as that. The download reads otherwise; nothing in the CSV tells them apart.
    void loneLeadByteMergesInCsv()
    {
        const QByteArray dat("DATA  2\r\ncols\r\n1\t\x82\x0c\x60\r\n2\t\x82\x60\r\n");
        const QByteArray csv = toCsv(dat);
        QVERIFY(csv.contains("1,\x82\x60\r\n2,\x82\x60\r\n"));
        RecordFile download;
        download.parse(dat);
        QCOMPARE(download.fields(0).at(1), QString(QChar(0xF782)) + u'\f' + u'`');
        RecordFile back;
        back.parse(csv);
        QCOMPARE(back.fields(0), (QStringList{"1", QStringLiteral("Ａ")}));
        QCOMPARE(back.fields(1), download.fields(1));
    }

    void splitCsv_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("plain") << "1,,3" << QStringList{"1", "", "3"};
        QTest::newRow("quoted comma and quote")
            << "\"a,b\",\"say \"\"hi\"\"\",c" << QStringList{"a,b", "say \"hi\"", "c"};
        QTest::newRow("trailing empty") << "a," << QStringList{"a", ""};
    }

    void splitCsv()
    {
        QFETCH(QString, row);
        QTEST(splitCsvRow(row), "fields");
    }

    void loadErrors()
    {
        QTemporaryDir dir;
        RecordFile file;
        int number = 0;
        QVERIFY(!file.load(dir.filePath(QStringLiteral("DL.dat")), &number));
        QCOMPARE(number, FileError::FileNotFound);
        QVERIFY(!file.load(dir.path(), &number));
        QCOMPARE(number, FileError::PathFileAccess);
        QVERIFY(!file.load(dir.filePath(QStringLiteral("none/DL.dat")), &number));
        QCOMPARE(number, FileError::PathNotFound);
        QCOMPARE(file.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstRecordFile)
#include "tst_recordfile.moc"
