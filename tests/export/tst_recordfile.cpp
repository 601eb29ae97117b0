#include "export/recordfile.h"
#include "files/fileerror.h"
#include "files/textfile.h"
#include "testdata.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
