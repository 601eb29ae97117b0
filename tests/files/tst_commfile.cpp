/*
 * Checks how communication settings are taken from a settings file: parseCommLine reads one line,
 * and readCommFile reads a whole file written through TestEnv. Every case starts from stale(),
 * where all six fields hold "old", so a field that still reads "old" afterwards is one the code
 * left alone. values() lists the fields in kCommFields order, which is the order the expected
 * lists use. A read that succeeds must show no prompt, while a failing one must show exactly the
 * expected message and leave every field unchanged.
 */
#include "files/commfile.h"
#include "files/textfile.h"
#include "testdata.h"
#include "testenv.h"

#include <QDir>
#include <QTest>

namespace {

// Any value the parser writes differs from "old", an empty one included, so a field that was
// emptied still shows up.
CommSettings stale()
{
    return {"old", "old", "old", "old", "old", "old"};
}

QStringList values(const CommSettings &comm)
{
    QStringList out;
    for (const CommField &field : kCommFields)
        out << comm.*field.member;
    return out;
}

} // namespace

class TstCommFile : public QObject
{
    Q_OBJECT

  private slots:
    void keyIsFixedByPosition_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key"); // the one field that changes; empty: none
        QTest::addColumn<QString>("value");
        QTest::newRow("no blanks") << "PTN=5"
                                   << "PTN"
                                   << "5";
        QTest::newRow("blanks around =") << "PTN = 5"
                                         << "PTN"
                                         << "5";
        QTest::newRow("letters before =") << "PTNX=5"
                                          << "PTN"
                                          << "5";
        QTest::newRow("leading blank") << " PTN=5"
                                       << ""
                                       << "";
        QTest::newRow("lower case") << "ptn=5"
                                    << ""
                                    << "";
        QTest::newRow("key alone empties") << "PTN"
                                           << "PTN"
                                           << "";
        QTest::newRow("no = empties") << "PTN 5"
                                      << "PTN"
                                      << "";
        QTest::newRow("empty value sets") << "PTN = "
                                          << "PTN"
                                          << "";
        QTest::newRow("second = kept") << "PTN==5"
                                       << "PTN"
                                       << "=5";
        QTest::newRow("= among the key") << "PT=5"
                                         << ""
                                         << "";
        QTest::newRow("trailing tab kept") << "PTN = 5\t"
                                           << "PTN"
                                           << "5\t";
        QTest::newRow("full-width blank kept") << "PTN =　5 "
                                               << "PTN"
                                               << "　5";
        QTest::newRow("inner blanks kept") << "DTV =  96 00  "
                                           << "DTV"
                                           << "96 00";
        QTest::newRow("two-letter key") << "SN = 5"
                                        << ""
                                        << "";
        QTest::newRow("flow") << "FLO=2"
                              << "FLO"
                              << "2";
        QTest::newRow("blanks only") << "     "
                                     << ""
                                     << "";
    }
    void keyIsFixedByPosition()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        CommSettings comm = stale();
        parseCommLine(comm, line);
        // Every field is checked, not only the named one, so a line that sets the wrong field or
        // two fields fails; rows with an empty key expect all six to stay "old".
        for (const CommField &field : kCommFields) {
            const QString expected =
                key == QLatin1String(field.key) ? value : QStringLiteral("old");
            QCOMPARE(comm.*field.member, expected);
        }
    }

    void readsTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected"); // PTN DTV PCK DBL SBL FLO
        // Lines starting with ";" and empty or blank lines are skipped, so PTN is set to 1 and
        // then to 2, and the later value is the one that stays.
        QTest::newRow("comments, empty and blank lines, last wins")
            << QByteArray(";PTN=9\r\n\r\n   \r\nPTN=1\r\nDTV = 4800\r\nPTN = 2\r\n")
            << QStringList{"2", "4800", "old", "old", "old", "old"};
        QTest::newRow("lone CRs, no last line end")
            << QByteArray("PCK=O\rDBL=8\rSBL=1") << QStringList{"old", "old", "O", "8", "1", "old"};
        QTest::newRow("LF alone, as a Linux editor saves it")
            << QByteArray("PTN = 5\nDTV = 9600\n;PCK = E\n\nDBL = 7\n")
            << QStringList{"5", "9600", "old", "7", "old", "old"};
        QTest::newRow("mixed line ends") << QByteArray("PTN=1\r\nDTV=2400\nPCK=E\rDBL=7\r\n\nSBL=2")
                                         << QStringList{"1", "2400", "E", "7", "2", "old"};
        QTest::newRow("lower-case key ignored")
            << QByteArray("flo=2\r\n") << QStringList{"old", "old", "old", "old", "old", "old"};
        QTest::newRow("code page 932 value")
            << QByteArray("PCK = \x82\xa0\r\n")
            << QStringList{"old", "old", "あ", "old", "old", "old"};
        QTest::newRow("environment file: its six keys only")
            << goldenEnvironmentFile() << QStringList{"3", "19200", "E", "7", "2", "1"};
        // A line longer than TextFileReader::kMaxLineChars is cut to that many characters, so
        // after the four characters of "PTN=" the value keeps kMaxLineChars − 4 nines; the rest of
        // the overlong line is dropped and DTV on the next line is still read.
        QByteArray longLine = "PTN=" + QByteArray(40000, '9') + "\r\nDTV=1200\r\n";
        QTest::newRow("40000-character line cut, next line read")
            << longLine << QStringList{QString(TextFileReader::kMaxLineChars - 4, u'9'),
                                       "1200",
                                       "old",
                                       "old",
                                       "old",
                                       "old"};
    }
    void readsTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QVERIFY(!bytes.isEmpty());
        TestEnv t;
        t.writeFile("Tevra.cfg", bytes);
        CommSettings comm = stale();
        // The last argument is the message prefix, which only a failure uses; on these files no
        // prompt may appear.
        readCommFile(comm, t.prompts, t.path("Tevra.cfg"), "unused");
        QCOMPARE(values(comm), expected);
        QVERIFY(t.prompts.shown.isEmpty());
    }

    void unreadableFileIsReportedAndChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file")
            << "Tevra.cfg" << QStringLiteral("設定ファイル　オープンエラー. 53");
        QTest::newRow("missing folder")
            << "gone/default.cfg" << QStringLiteral("設定ファイル(default.cfg)オープンエラー. 76");
        QTest::newRow("a folder") << "sub" << QStringLiteral("設定ファイル　オープンエラー. 75");
#ifdef Q_OS_LINUX
        // Opens, but reading a process's memory at address 0 fails with an I/O error.
        QTest::newRow("read fails") << "mem" << QStringLiteral("設定ファイル　オープンエラー. 57");
#endif
    }
    void unreadableFileIsReportedAndChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        TestEnv t;
        // The folder "sub" serves the "a folder" row and the link to the process memory serves the
        // "read fails" row; the other rows name paths that do not exist here.
        QVERIFY(QDir(t.dir.path()).mkdir("sub"));
        QFile::link(QStringLiteral("/proc/self/mem"), t.path("mem"));
        // The expected message is the prefix followed by two characters that readCommFile adds, so
        // cutting those two off gives the prefix to pass; for "missing folder" the prefix itself
        // names the file.
        const QString prefix = message.left(message.size() - 2);
        t.prompts.expectMessage(message);
        CommSettings comm = stale();
        readCommFile(comm, t.prompts, t.path(name), prefix);
        QVERIFY(t.prompts.allAnswered());
        // A failed read must leave every field as it was.
        QCOMPARE(values(comm), values(stale()));
    }
};

QTEST_GUILESS_MAIN(TstCommFile)
#include "tst_commfile.moc"
