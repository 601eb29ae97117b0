/*
 * Tests reading and writing the environment configuration file. parseCfgLine applies one "KEY =
 * value" line to a Condition, readCfgFile merges a whole file into an existing Condition, and
 * writeRecord must reproduce the golden file byte for byte. saveCfgFile returns 0 or an error
 * number such as 75 or 76, and runs its after-open callback only once the file is open. The
 * helpers walk kConditionFields, which pairs each key with a pointer to its Condition member, so a
 * test can set or compare every field at once. Each slot works in its own TestEnv folder.
 */
#include "files/cfgfile.h"
#include "files/commfile.h"
#include "files/textfile.h"
#include "testdata.h"
#include "testenv.h"
#include "unprivileged.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

// Every field becomes "old", so any field a parse or read leaves alone still reads "old"
// afterwards.
Condition stale()
{
    Condition cond;
    for (const ConditionField &field : kConditionFields)
        cond.*field.member = QStringLiteral("old");
    return cond;
}

QStringList values(const Condition &cond)
{
    // Values come in kConditionFields order, so two Conditions compare field by field in one
    // QCOMPARE and a mismatch shows the whole list.
    QStringList out;
    for (const ConditionField &field : kConditionFields)
        out << cond.*field.member;
    return out;
}

// The values the golden file was written for.
CommSettings goldenComm()
{
    return {"3", "19200", "E", "7", "2", "1"};
}

Condition goldenCondition()
{
    // The values include the cases a writer and reader must keep: empty AI and SPX, a '=' inside
    // WTX, negative DD values, and a ZN with full-width characters ending in a full-width blank.
    Condition c;
    c.SN = "1234567890-12";
    c.SD = "2024/05/06";
    c.ST = "12:34:56";
    c.SP1 = "35.681";
    c.SP2 = "139.767";
    c.RE = "1";
    c.CS = "0";
    c.AI = "";
    c.SM = "2";
    c.AV = "10";
    c.CM1 = "5";
    c.CM2 = "250";
    c.WT1 = "1.01234";
    c.WT2 = "0.98765";
    c.WT3 = "1.10000";
    c.DU1 = "0.00101";
    c.DU2 = "0.00202";
    c.DU3 = "0.00303";
    c.DD1 = "-0.00101";
    c.DD2 = "-0.00202";
    c.DD3 = "-0.00303";
    c.GN1 = "1.00001";
    c.GN2 = "1.00002";
    c.GN3 = "1.00003";
    c.GN4 = "1.00004";
    c.GN5 = "1.00005";
    c.GN6 = "1.00006";
    c.AP = "45";
    c.LP = "20";
    c.LV = "12000";
    c.TH = "65000";
    c.LX = "1.23456";
    c.LL = "100";
    c.LA = "25";
    c.LB = "38500";
    c.CA = "g";
    c.RDX = "0";
    c.CTPERMIT = "1";
    c.ZN = QStringLiteral("圃場Ａ 北側　");
    c.SPX = "";
    c.WTX = "x=y";
    return c;
}

// On a mismatch, names the first line that differs instead of two walls of bytes.
void compareLines(const QByteArray &actual, const QByteArray &expected)
{
    // Splitting on LF leaves each CR at the end of its line, so a line-end difference shows as a
    // changed line; Cp932::decode makes the bytes readable in the message.
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < qMin(a.size(), e.size()); ++i)
        QVERIFY2(a.at(i) == e.at(i),
                 qPrintable(QStringLiteral("line %1: \"%2\" instead of \"%3\"")
                                .arg(i + 1)
                                .arg(Cp932::decode(a.at(i)), Cp932::decode(e.at(i)))));
    // Lines that agree as far as both go but differ in count fail here; the final compare of the
    // whole buffer is a backstop.
    QCOMPARE(a.size(), e.size());
    QCOMPARE(actual, expected);
}

// Read and save errors are reported as this text followed by an error number;
// failedReadIsReportedAndChangesNothing expects 76.
const QString kOpenError = QStringLiteral("設定ファイル　オープンエラー. ");

} // namespace

class TstCfgFile : public QObject
{
    Q_OBJECT

  private slots:
    // Each row gives a line, the field expected to change and its new value.
    void parseCfgLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key"); // the one field that changes; empty: none
        QTest::addColumn<QString>("value");
        QTest::newRow("as written") << "SN = 5"
                                    << "SN"
                                    << "5";
        // Spaces are removed from anywhere in the key, but a tab or a full-width blank stays part
        // of it, so keys containing one match nothing.
        QTest::newRow("blank inside the key") << "S N = 5"
                                              << "SN"
                                              << "5";
        QTest::newRow("leading blanks") << "   SN = 5"
                                        << "SN"
                                        << "5";
        QTest::newRow("tab is part of the key") << "SN\t= 5"
                                                << ""
                                                << "";
        QTest::newRow("full-width blank is part of the key") << "SN　= 5"
                                                             << ""
                                                             << "";
        // The line splits at its first '=' only.
        QTest::newRow("further = in the value") << "SN = a=b"
                                                << "SN"
                                                << "a=b";
        // Leading and trailing spaces are removed from the value, but the tab before the trailing
        // space is kept.
        QTest::newRow("value trimmed of blanks only") << "SN =  a b\t "
                                                      << "SN"
                                                      << "a b\t";
        // A known key with no '=' sets its field to empty.
        QTest::newRow("known key alone empties") << "SN"
                                                 << "SN"
                                                 << "";
        QTest::newRow("known key with blanks, no =") << " S N "
                                                     << "SN"
                                                     << "";
        QTest::newRow("empty value sets") << "SN = "
                                          << "SN"
                                          << "";
        // Keys match case-sensitively and whole, so "sn" and "SN1" set nothing.
        QTest::newRow("lower case") << "sn = 5"
                                    << ""
                                    << "";
        QTest::newRow("longer key") << "SN1 = 5"
                                    << ""
                                    << "";
        QTest::newRow("no key") << "= 5"
                                << ""
                                << "";
        // PTN is a communication key, not a Condition field, so this parser ignores it.
        QTest::newRow("communication key") << "PTN = 5"
                                           << ""
                                           << "";
        QTest::newRow("long option key") << "CTPERMIT=1"
                                         << "CTPERMIT"
                                         << "1";
        QTest::newRow("three-channel key") << "DD3 = -0.1"
                                           << "DD3"
                                           << "-0.1";
    }
    void parseCfgLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        Condition cond = stale();
        ::parseCfgLine(cond, line);
        // Every field is checked, so a line that sets an extra field fails as surely as one that
        // misses its own.
        for (const ConditionField &field : kConditionFields) {
            const QString expected =
                key == QLatin1String(field.key) ? value : QStringLiteral("old");
            QCOMPARE(cond.*field.member, expected);
        }
    }

    void readMergesIntoTheRecord()
    {
        TestEnv t;
        // The ';' line, the empty line and the blank line change nothing, and a lone CR ends "SN =
        // 1", so "CA = d" is read as a line of its own. The later "SN = 2" wins over both earlier
        // SN lines, and PTN is ignored.
        QByteArray bytes = ";SN = 9\r\n\r\n  \r\nSN = 1\rCA = d\r\nSN = 2\r\nPTN = 8\r\n";
        // The 40000-character LB line is cut to TextFileReader::kMaxLineChars characters, so after
        // "LB = " its value keeps kMaxLineChars - 5 sevens. The last line has no line end and is
        // still read.
        bytes += "LB = " + QByteArray(40000, '7') + "\r\nLA = 12";
        t.writeFile("env.cfg", bytes);
        Condition cond = stale();
        readCfgFile(cond, t.prompts, t.path("env.cfg"), kOpenError);
        Condition expected = stale();
        expected.SN = "2";
        expected.CA = "d";
        expected.LB = QString(TextFileReader::kMaxLineChars - 5, u'7');
        expected.LA = "12";
        QCOMPARE(values(cond), values(expected));
        // A successful read shows no prompt.
        QVERIFY(t.prompts.shown.isEmpty());
    }

    // The environment file as an editor on Linux leaves it: LF alone, or LF on some lines only.
    void readsEditedLineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray lfOnly = goldenEnvironmentFile();
        lfOnly.replace("\r\n", "\n");
        QTest::newRow("LF only") << lfOnly;
        // Splitting on LF leaves a CR on each line, and chopping it from every other line gives a
        // file that mixes CRLF and LF.
        QList<QByteArray> lines = goldenEnvironmentFile().split('\n');
        for (qsizetype i = 0; i < lines.size(); i += 2)
            lines[i].chop(1);
        QTest::newRow("mixed") << lines.join('\n');
    }
    void readsEditedLineEnds()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(bytes.count('\n') >= 78);
        TestEnv t;
        t.writeFile("env.cfg", bytes);
        Condition cond = stale();
        readCfgFile(cond, t.prompts, t.path("env.cfg"), kOpenError);
        // Either way, the read must give exactly the golden Condition.
        QCOMPARE(values(cond), values(goldenCondition()));
        QVERIFY(t.prompts.shown.isEmpty());
    }

    void failedReadIsReportedAndChangesNothing()
    {
        TestEnv t;
        // A path under a missing folder fails to open with number 76, which must be shown once as
        // a message; allAnswered confirms it was.
        t.prompts.expectMessage(kOpenError + "76");
        Condition cond = stale();
        readCfgFile(cond, t.prompts, t.path("gone/x.cfg"), kOpenError);
        QVERIFY(t.prompts.allAnswered());
        // A failed read leaves every field as it was.
        QCOMPARE(values(cond), values(stale()));
    }

    void writerMatchesTheGoldenFile()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // Writing to a QBuffer keeps the test off the disk; the inner scope destroys the writer
        // before the bytes are compared.
        buffer.open(QIODevice::WriteOnly);
        {
            TextFileWriter out(buffer);
            writeRecord(out, goldenComm(), goldenCondition());
            QVERIFY(out.flush());
        }
        const QByteArray golden = goldenEnvironmentFile();
        // An empty golden file would make the comparison meaningless, so its presence is checked
        // first.
        QVERIFY(!golden.isEmpty());
        compareLines(bytes, golden);
    }

    void saveThenLoadGivesEveryFieldBack()
    {
        TestEnv t;
        Condition saved;
        int i = 0;
        // Each field gets a distinct value built from its key and a running number, so a value
        // written under the wrong key would show.
        for (const ConditionField &field : kConditionFields)
            saved.*field.member = QStringLiteral("%1値 %2").arg(field.key).arg(++i);
        // These edge values must survive a round trip: an empty SN, a '=' in SD, a trailing tab in
        // ST and full-width blanks around ZN, none of which the reader's space trimming removes.
        saved.SN = "";
        saved.SD = "a=b";
        saved.ST = QStringLiteral("x\t");
        saved.ZN = QStringLiteral("　全角　");
        const CommSettings comm = goldenComm();

        // A null callback is accepted, and 0 means success.
        QCOMPARE(saveCfgFile(t.path("set.cfg"), comm, saved, nullptr), 0);

        Condition loaded = stale();
        readCfgFile(loaded, t.prompts, t.path("set.cfg"), kOpenError);
        QCOMPARE(values(loaded), values(saved));
        // The same file gives the communication reader its six keys and nothing else.
        CommSettings commLoaded;
        readCommFile(commLoaded, t.prompts, t.path("set.cfg"), kOpenError);
        QCOMPARE(commLoaded.PTN, comm.PTN);
        QCOMPARE(commLoaded.DTV, comm.DTV);
        QCOMPARE(commLoaded.PCK, comm.PCK);
        QCOMPARE(commLoaded.DBL, comm.DBL);
        QCOMPARE(commLoaded.SBL, comm.SBL);
        QCOMPARE(commLoaded.FLO, comm.FLO);
        QVERIFY(t.prompts.shown.isEmpty());
    }

    void saveWritesWhatAfterOpenLeaves()
    {
        TestEnv t;
        // The old file is longer than nothing written here, so any leftover tail would break the
        // golden comparison.
        t.writeFile("set.cfg", "an older, longer file that must be replaced entirely\r\n");
        Condition cond;
        int calls = 0;
        // The callback runs once after the file is open, and the golden content it puts into cond
        // is what gets written, so the writer reads cond only after calling it.
        const int result = saveCfgFile(t.path("set.cfg"), goldenComm(), cond, [&] {
            ++calls;
            cond = goldenCondition();
        });
        QCOMPARE(result, 0);
        QCOMPARE(calls, 1);
        compareLines(t.readFile("set.cfg"), goldenEnvironmentFile());
    }

    void failedOpenSkipsAfterOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        // A missing folder gives 76, and a path that is a folder gives 75.
        QTest::newRow("missing folder") << "gone/set.cfg" << 76;
        QTest::newRow("a folder") << "sub" << 75;
#ifdef Q_OS_UNIX
        // Refused before it is opened: it stays a FIFO and nothing waits for a reader.
        QTest::newRow("a FIFO") << "fifo" << 75;
#endif
    }
    void failedOpenSkipsAfterOpen()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        TestEnv t;
        QVERIFY(QDir(t.dir.path()).mkdir("sub"));
        QStringList entries{"sub"};
#ifdef Q_OS_UNIX
        // The FIFO exists for every row, so each row also checks that a failed save leaves it
        // alone.
        QCOMPARE(::mkfifo(QFile::encodeName(t.path("fifo")).constData(), 0666), 0);
        // entryList sorts by name, so "fifo" comes before "sub".
        entries.prepend("fifo");
#endif
        int calls = 0;
        QCOMPARE(saveCfgFile(t.path(name), goldenComm(), goldenCondition(), [&] { ++calls; }),
                 error);
        // When the open fails, the callback never runs.
        QCOMPARE(calls, 0);
        // QDir::System is needed to list the FIFO; the listing shows that the failed save left no
        // file behind.
        QCOMPARE(
            QDir(t.dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            entries);
#ifdef Q_OS_UNIX
        struct stat st
        {
        };
        // lstat examines the entry itself, confirming it is still a FIFO and was not replaced by a
        // regular file.
        QCOMPARE(::lstat(QFile::encodeName(t.path("fifo")).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
#endif
    }

    // A folder where the user may rewrite the file but create none (no temporary file either):
    // the save writes the file in place, a new file still cannot be made, and a write that
    // fails in place is still reported.
    void savesInPlaceWhereNoFileCanBeCreated()
    {
#ifdef Q_OS_UNIX
        TestEnv t;
        t.writeFile("Tevra.cfg", "an older, longer file that must be replaced entirely\r\n");
        const ClosedFolder closed(t.dir.path(), {QStringLiteral("Tevra.cfg")});
        QVERIFY(closed.ok());
        // Results are kept here and checked after the block below has ended.
        int inPlace = -1;
        QByteArray saved;
        int newFile = -1;
        int failedWrite = -1;
        {
            // Saves in this block run with an ordinary user's rights; the test is skipped where
            // that cannot be arranged.
            UnprivilegedScope user;
            if (!user.ok())
                QSKIP("cannot act as an ordinary user");
            inPlace = saveCfgFile(t.path("Tevra.cfg"), goldenComm(), goldenCondition(), nullptr);
            saved = t.readFile("Tevra.cfg");
            newFile = saveCfgFile(t.path("new.cfg"), goldenComm(), goldenCondition(), nullptr);

            rlimit limit{};
            QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
            // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring
            // it turns the oversized write into a failed write call instead.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = limit;
            // Only the soft limit is lowered, to 256 bytes, so the saved limit can be set back
            // afterwards.
            small.rlim_cur = 256;
            QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
            failedWrite =
                saveCfgFile(t.path("Tevra.cfg"), goldenComm(), goldenCondition(), nullptr);
            // The limit and handler are restored inside the block, so later writes are unaffected.
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, oldHandler);
        }
        QCOMPARE(inPlace, 0);
        compareLines(saved, goldenEnvironmentFile());
        QVERIFY(newFile != 0); // its number depends on whose rights the check looks at
        QCOMPARE(failedWrite, 75);
        // Neither new.cfg nor any temporary file was left in the folder.
        QCOMPARE(QDir(t.dir.path()).entryList(QDir::Files), QStringList{"Tevra.cfg"});
#else
        QSKIP("needs Unix permissions");
#endif
    }

    void failedWriteKeepsTheOldFile()
    {
#ifdef Q_OS_UNIX
        TestEnv t;
        const QByteArray old = "PTN = 4\r\n";
        t.writeFile("Tevra.cfg", old);

        // A file size limit makes the write fail part-way, as a full disk would.
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // The same 256-byte soft limit, with SIGXFSZ ignored so the write fails instead of ending
        // the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 256;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const int result =
            saveCfgFile(t.path("Tevra.cfg"), goldenComm(), goldenCondition(), nullptr);
        // Restored right after the one save it is meant to break.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        // The old bytes survive intact, so the save did not truncate the file before its new
        // content was fully written.
        QCOMPARE(result, 75);
        QCOMPARE(t.readFile("Tevra.cfg"), old);
        // No half-written temporary file is left beside it.
        QCOMPARE(QDir(t.dir.path()).entryList(QDir::Files), QStringList{"Tevra.cfg"});
#else
        QSKIP("needs a file size limit to make a write fail");
#endif
    }
};

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstCfgFile)
#include "tst_cfgfile.moc"
