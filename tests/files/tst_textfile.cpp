/*
 * Checks that TextFileReader splits bytes into lines by CR LF, lone CR and, in one mode, lone LF,
 * and how it handles NUL, undecodable bytes, overlong lines, CR LF split across a read boundary
 * and failed reads. It also checks what TextFileWriter writes, the U+0020-only blank helpers and
 * the error numbers FileError gives for failed opens. The data-driven slots pass byte rows through
 * readAll, which collects every line the reader yields until readLine returns false.
 */
#include "core/blanks.h"
#include "failingdevice.h"
#include "files/fileerror.h"
#include "files/textfile.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

class TstTextFile : public QObject
{
    Q_OBJECT

  private:
    static QStringList readAll(const QByteArray &bytes,
                               TextFileReader::LoneLf loneLf = TextFileReader::LoneLf::InLine)
    {
        // QBuffer needs a non-const QByteArray, so the const input is copied first.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        // The default InLine mode leaves a bare LF inside the line; only CR LF or a lone CR ends
        // it.
        TextFileReader reader(buffer, loneLf);
        QStringList lines;
        QString line;
        // An empty input ends at the first call, giving an empty list, as the "empty file" row
        // expects.
        while (reader.readLine(line))
            lines << line;
        return lines;
    }

  private slots:
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("lone cr") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("no last end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("lone lf stays") << QByteArray("a\nb\r\n") << QStringList{"a\nb"};
        // CR LF ends the first empty line, each of the two lone CRs ends another, and the
        // unterminated "x" is the fourth line.
        QTest::newRow("empty lines") << QByteArray("\r\n\r\rx") << QStringList{"", "", "", "x"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // The explicit length keeps the NUL, which the QByteArray constructor would otherwise
        // treat as the end; it comes through as QChar(0).
        QTest::newRow("nul byte") << QByteArray("a\0b\r\n", 5)
                                  << QStringList{QString("a") + QChar(0) + "b"};
        QTest::newRow("cp932") << QByteArray("\x82\xa0\x81\x7c\r\n")
                               << QStringList{QStringLiteral("あ－")};
    }
    void lineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(readAll(bytes), lines);
    }

    // The settings files' reader: LF alone ends a line as well, and CR LF is still one line end.
    void loneLfEndsLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("lf only") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
        // An LF followed by a CR is two line ends, giving an empty line between, unlike CR LF,
        // which is one end.
        QTest::newRow("lf then cr") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("empty lines") << QByteArray("\n\n\r\nx\n") << QStringList{"", "", "", "x"};
        // The LF after a lone lead byte still ends the line instead of being taken as its trail
        // byte.
        QTest::newRow("after a lead byte")
            << QByteArray("\x82\n\x82\xa0\n") << QStringList{Cp932::decode("\x82"), "あ"};
    }
    void loneLfEndsLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(readAll(bytes, TextFileReader::LoneLf::EndsLine), lines);
    }

    void undecodableBytesDoNotStopTheReader()
    {
        // All three CR LF-ended lines come out, so undecodable bytes neither end the reading nor
        // merge lines.
        const QStringList lines = readAll(QByteArray("\xff\x82\r\n\x82\r\nok\r\n"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.last(), QStringLiteral("ok"));
    }

    void longLineIsCutAndItsRestDropped()
    {
        // The line is cut at kMaxLineChars, and the rest up to its CR LF is dropped rather than
        // returned as an extra line, so "next" is still the second line.
        QByteArray bytes(40000, 'x');
        bytes += "\r\nnext";
        const QStringList lines = readAll(bytes);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).size(), TextFileReader::kMaxLineChars);
        QCOMPARE(lines.at(1), QStringLiteral("next"));

        // Each character takes two bytes here, and the cut still falls at kMaxLineChars
        // characters, not bytes.
        QByteArray wide;
        for (int i = 0; i < 40000; ++i)
            wide += "\x82\xa0";
        QCOMPARE(readAll(wide).at(0), QString(TextFileReader::kMaxLineChars, QChar(0x3042)));
    }

    // A read that fails is not the end of the file: the reader stops, drops the line the failure
    // cut short, and says so; a file read to its end does not.
    void failedReadIsToldFromTheEnd()
    {
        FailingDevice device(QByteArray("a\r\nb\r\ncut"));
        TextFileReader reader(device);
        QStringList lines;
        QString line;
        while (reader.readLine(line))
            lines << line;
        QCOMPARE(lines, (QStringList{"a", "b"}));
        QVERIFY(reader.failed());

        // Reaching the end of the data without a final line end is not a failure.
        QByteArray bytes("a\r\nb");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TextFileReader whole(buffer);
        while (whole.readLine(line)) {
        }
        QVERIFY(!whole.failed());
    }

    void crLfSplitAcrossChunks()
    {
        // The CR is byte 65536 and the LF byte 65537; reading them as two ends would make the
        // second line empty or start with LF, and both modes must give "z".
        QByteArray bytes(64 * 1024 - 1, 'y');
        bytes += "\r\nz";
        for (auto loneLf : {TextFileReader::LoneLf::InLine, TextFileReader::LoneLf::EndsLine}) {
            const QStringList lines = readAll(bytes, loneLf);
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.at(1), QStringLiteral("z"));
        }
    }

    void writerUsesCrLfAndQuestionMarkForWhatCp932Lacks()
    {
        QByteArray out;
        {
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            TextFileWriter writer(buffer);
            writer.writeLine(QStringLiteral("－あ"));
            // write adds no line end, and each of the three characters CP932 lacks becomes one
            // '?', the emoji included although it takes two UTF-16 units.
            writer.write(QStringLiteral("é€😀x"));
            QVERIFY(writer.flush());
        }
        QCOMPARE(out, QByteArray("\x81\x7c\x82\xa0\r\n???x"));
    }

    void blanksAreOnlyU0020()
    {
        // Only U+0020 is trimmed, so the tab before the trailing space stays and so do the blanks
        // inside.
        QCOMPARE(trimBlanks(QStringLiteral("  a b \t ")), QStringLiteral("a b \t"));
        // The trailing ideographic space is not a blank and stays.
        QCOMPARE(trimBlanks(QStringLiteral(" x　")), QStringLiteral("x　"));
        QCOMPARE(removeBlanks(QStringLiteral(" 1 2\t3 ")), QStringLiteral("12\t3"));
    }

    void errorNumbers()
    {
        // The empty temporary folder makes the file missing in the first case and the subfolder
        // missing in the next two, whatever the flag; opening the folder itself gives
        // PathFileAccess.
        QTemporaryDir dir;
        QCOMPARE(FileError::forFailedOpen(dir.filePath("missing.cfg"), false),
                 FileError::FileNotFound);
        QCOMPARE(FileError::forFailedOpen(dir.filePath("no/such/x.cfg"), false),
                 FileError::PathNotFound);
        QCOMPARE(FileError::forFailedOpen(dir.filePath("no/such/x.cfg"), true),
                 FileError::PathNotFound);
        QCOMPARE(FileError::forFailedOpen(dir.path(), true), FileError::PathFileAccess);
    }
};

QTEST_GUILESS_MAIN(TstTextFile)
#include "tst_textfile.moc"
