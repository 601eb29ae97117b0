#include "core/clock.h"
#include "export/dataexport.h"
#include "filesizelimit.h"
#include "screenstatus.h"
#include "testdata.h"
#include "testenv.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QString kCsvConverting = QStringLiteral("ＣＳＶ形式でファイルに保存");
const QString kCsvSaved = QStringLiteral("ＣＳＶ形式でファイルが保存されました");
const QString kTextConverting = QStringLiteral("テキスト形式でファイルが保存");
const QString kTextSaved = QStringLiteral("テキスト形式でファイルが保存されました");
const QString kWriteError = QStringLiteral("データファイル書き込みエラー. ");
const QString kEarlierLabel = QStringLiteral("Ready");

// Virtual time that also notes what the status line has on screen at every event pass and
// pause, so a test sees the texts the user gets to see, in order.
class TracingClock final : public Clock
{
  public:
    explicit TracingClock(QStringList &trace) : m_trace(trace) {}

    QDateTime now() const override { return QDateTime(QDate(2026, 4, 1), QTime(9, 0)); }
    qint64 monotonicMs() const override { return m_ms; }
    void sleep(int ms) override
    {
        m_trace << QStringLiteral("sleep %1|%2").arg(ms).arg(status->onScreen());
        m_ms += ms;
    }
    void doEvents() override { m_trace << QStringLiteral("events|") + status->onScreen(); }
    void waitForEvents(int) override { QFAIL("an export never waits for events"); }

    const ScreenStatus *status = nullptr;

  private:
    QStringList &m_trace;
    qint64 m_ms = 0;
};

// One settings window's worth of export: state, status line, dialog and the seams around them.
struct Fixture
{
    Fixture()
    {
        t.state.fillFormulaNames();
        t.state.dataAcquired = true;
        clock.status = &status;
        status.show(kEarlierLabel);
        t.prompts.whileOpen = [this] {
            trace
                << QStringLiteral("box %1|%2").arg(t.prompts.shown.last().text, status.onScreen());
        };
    }

    void run(const QString &typ, std::optional<QString> answer)
    {
        t.files.answers.push_back(std::move(answer));
        outcome = exporter.exportFile(typ);
        QVERIFY(t.prompts.allAnswered());
        QVERIFY(t.files.answers.empty());
    }

    TestEnv t;
    Outcome outcome;
    QStringList trace;
    TracingClock clock{trace};
    ScreenStatus status{clock};
    Environment env{status.clock(), status.prompts(t.prompts), nullptr, nullptr};
    ScriptedFileDialog dialog{t.files};
    DataExport exporter{env, t.state, status, dialog};
};

QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TstDataExport : public QObject
{
    Q_OBJECT

  private slots:
    // The whole frame of a successful export, for both formats: the dialog it shows, the file it
    // writes (over a longer earlier one), the texts in order, the pause and the flag.
    void savesThroughTheDialog_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("converting");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("golden");
        const QString all = QStringLiteral("すべてのファイル (*.*)|*.*|");
        const QString csv = all + QStringLiteral("データファイル (*.CSV)|*.csv|");
        const QString txt = all + QStringLiteral("データファイル (*.TXT)|*.txt|");
        QTest::newRow("csv") << "csv" << csv << "*.csv" << kCsvConverting << kCsvSaved
                             << "basic.csv";
        QTest::newRow("txt") << "txt" << txt << "*.txt" << kTextConverting << kTextSaved
                             << "basic.txt";
        QTest::newRow("upper-case CSV is text")
            << "CSV" << txt << "*.txt" << kTextConverting << kTextSaved << "basic.txt";
        QTest::newRow("empty typ is text")
            << "" << txt << "*.txt" << kTextConverting << kTextSaved << "basic.txt";
    }
    void savesThroughTheDialog()
    {
        QFETCH(QString, typ);
        QFETCH(QString, filter);
        QFETCH(QString, pattern);
        QFETCH(QString, converting);
        QFETCH(QString, saved);
        QFETCH(QString, golden);
        Fixture f;
        const QByteArray dl = fixture("basic.dat");
        f.t.writeFile("DL.dat", dl);
        f.t.writeFile("out.dat", QByteArray(10000, 'x'));

        f.run(typ, f.t.path("out.dat"));

        QVERIFY(f.outcome.succeeded());
        QCOMPARE(f.t.files.calls.size(), 1);
        const FileDialogScript::Call &call = f.t.files.calls.first();
        QVERIFY(call.save);
        QVERIFY(call.cancelError);
        QCOMPARE(call.flags, 6);
        QCOMPARE(call.filter, filter);
        QCOMPARE(call.filterIndex, 2);
        QCOMPARE(call.fileName, QDir::toNativeSeparators(f.t.dir.path() + "/") + pattern);

        QCOMPARE(f.t.readFile("out.dat"), fixture(golden));
        QCOMPARE(f.t.readFile("DL.dat"), dl);
        QCOMPARE(f.trace, (QStringList{"events|" + converting, "events|" + saved, "events|" + saved,
                                       "sleep 500|" + saved}));
        QCOMPARE(f.status.text(), QStringLiteral("Ready"));
        QVERIFY(!f.t.state.dataAcquired);
        QCOMPARE(folderEntries(f.t.dir.path()), (QStringList{"DL.dat", "out.dat"}));
    }

    // A cancel ends the export before anything shows: no text, no pause, no file.
    void cancelEndsAtOnce()
    {
        Fixture f;
        f.t.writeFile("DL.dat", fixture("basic.dat"));
        f.status.show(QStringLiteral("前の表示"));

        f.run("csv", std::nullopt);

        QCOMPARE(f.outcome.kind, Outcome::Kind::Stopped);
        QVERIFY(f.trace.isEmpty());
        QCOMPARE(f.status.text(), QStringLiteral("前の表示"));
        QVERIFY(!f.t.state.dataAcquired);
        QCOMPARE(folderEntries(f.t.dir.path()), QStringList{"DL.dat"});
    }

    void emptyFileNameOnlyPauses()
    {
        Fixture f;
        f.t.writeFile("DL.dat", fixture("basic.dat"));
        f.status.show(QStringLiteral("前の表示"));

        f.run("txt", QString());

        QCOMPARE(f.trace, (QStringList{"events|前の表示", "sleep 500|前の表示"}));
        QCOMPARE(f.status.text(), QStringLiteral("Ready"));
        QVERIFY(!f.t.state.dataAcquired);
        QCOMPARE(folderEntries(f.t.dir.path()), QStringList{"DL.dat"});
    }

    // Without a download the error is reported, and the file still gets what does not depend on
    // DL.dat, reported as saved.
    void missingDownloadFile_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("converting");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("golden");
        QTest::newRow("csv") << "csv" << kCsvConverting << kCsvSaved << "empty.csv";
        QTest::newRow("txt") << "txt" << kTextConverting << kTextSaved << "empty.txt";
    }
    void missingDownloadFile()
    {
        QFETCH(QString, typ);
        QFETCH(QString, converting);
        QFETCH(QString, saved);
        QFETCH(QString, golden);
        Fixture f;
        f.t.prompts.expectMessage(kWriteError + "53");

        f.run(typ, f.t.path("out.dat"));

        // Written all the same, but the box it showed is the outcome.
        QCOMPARE(f.outcome.kind, Outcome::Kind::FileFailed);
        QCOMPARE(f.outcome.text, kWriteError + "53");
        QCOMPARE(f.outcome.error, 53);
        QCOMPARE(f.t.readFile("out.dat"), fixture(golden));
        QCOMPARE(f.trace,
                 (QStringList{"events|" + converting, "box " + kWriteError + "53|" + converting,
                              "events|" + saved, "events|" + saved, "sleep 500|" + saved}));
        QCOMPARE(f.status.text(), QStringLiteral("Ready"));
        QVERIFY(!f.t.state.dataAcquired);
    }

    // An output that cannot be created is reported and never announced as saved; whatever lies
    // at the path stays as it was, and nothing half-written is left beside it.
    void outputCannotBeOpened_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("withDlDat");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("folder missing")
            << "nofolder/out.csv" << true << QStringList{kWriteError + "76"};
        QTest::newRow("path is a folder") << "keep" << true << QStringList{kWriteError + "75"};
        QTest::newRow("both files fail")
            << "nofolder/out.csv" << false << QStringList{kWriteError + "53", kWriteError + "76"};
    }
    void outputCannotBeOpened()
    {
        QFETCH(QString, target);
        QFETCH(bool, withDlDat);
        QFETCH(QStringList, messages);
        Fixture f;
        if (withDlDat)
            f.t.writeFile("DL.dat", fixture("basic.dat"));
        QDir(f.t.dir.path()).mkdir("keep");
        f.t.writeFile("keep/earlier.csv", "earlier");
        const QStringList before = folderEntries(f.t.dir.path());
        QStringList boxes;
        for (const QString &text : std::as_const(messages)) {
            f.t.prompts.expectMessage(text);
            boxes << "box " + text + "|" + kCsvConverting;
        }

        f.run("csv", f.t.path(target));

        const QStringList expected =
            QStringList{"events|" + kCsvConverting} + boxes +
            QStringList{"events|" + kCsvConverting, "sleep 500|" + kCsvConverting};
        QCOMPARE(f.trace, expected);
        QCOMPARE(f.status.text(), QStringLiteral("Ready"));
        QVERIFY(!f.t.state.dataAcquired);
        QCOMPARE(folderEntries(f.t.dir.path()), before);
        QCOMPARE(folderEntries(f.t.path("keep")), QStringList{"earlier.csv"});
        QCOMPARE(f.t.readFile("keep/earlier.csv"), QByteArray("earlier"));
    }

    // A write that fails half-way (a full disk) is told with its number and never announced as
    // saved, for both formats. Beside the target the earlier file stays whole; where the folder
    // takes no new file the file is written in place, and the failure there is told the same way.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("csv beside") << "csv" << false;
        QTest::newRow("txt beside") << "txt" << false;
        QTest::newRow("csv in place") << "csv" << true;
        QTest::newRow("txt in place") << "txt" << true;
    }
    void failedWriteIsReported()
    {
        QFETCH(QString, typ);
        QFETCH(bool, inPlace);
        Fixture f;
        QByteArray dl = fixture("basic.dat");
        const QByteArray record = "3\t00003\t2026/04/01\t09:17:00\t1240\t1200\t2350\t2290\t3460"
                                  "\t3395\t1.471\t1.480\t1.015\t35.6814\tN\t139.7673\tE\t42"
                                  "\t52.6\t47.3\t38.1\tc\t10\t00\r\n";
        for (int i = 0; i < 2000; ++i)
            dl += record;
        f.t.writeFile("DL.dat", dl);
        f.t.writeFile("out.dat", "earlier");
        f.t.prompts.expectMessage(kWriteError + "75");
        std::optional<ClosedFolder> closed;
        if (inPlace) {
            closed.emplace(f.t.dir.path(), QStringList{QStringLiteral("out.dat")});
            QVERIFY(closed->ok());
        }
        {
            std::optional<UnprivilegedScope> user;
            if (inPlace && !user.emplace().ok())
                QSKIP("cannot act as an ordinary user");
            FileSizeLimit full(64 * 1024);
            if (!full.ok())
                QSKIP("needs a file size limit");
            f.run(typ, f.t.path("out.dat"));
        }

        QVERIFY(!f.trace.join('\n').contains(kCsvSaved));
        QVERIFY(!f.trace.join('\n').contains(kTextSaved));
        QCOMPARE(f.status.text(), QStringLiteral("Ready"));
        QVERIFY(!f.t.state.dataAcquired);
        QCOMPARE(folderEntries(f.t.dir.path()), (QStringList{"DL.dat", "out.dat"}));
        if (!inPlace)
            QCOMPARE(f.t.readFile("out.dat"), QByteArray("earlier"));
    }

    // An output that is not a regular file is refused before it is opened: a FIFO stays a FIFO
    // (and nothing waits for a reader), and nothing is announced as saved.
    void refusesAFifo()
    {
#ifdef Q_OS_UNIX
        Fixture f;
        f.t.writeFile("DL.dat", fixture("basic.dat"));
        QCOMPARE(::mkfifo(QFile::encodeName(f.t.path("out.csv")).constData(), 0666), 0);
        f.t.prompts.expectMessage(kWriteError + "75");

        f.run("csv", f.t.path("out.csv"));

        QVERIFY(!f.trace.join('\n').contains(kCsvSaved));
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(f.t.path("out.csv")).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(f.t.readFile("DL.dat"), fixture("basic.dat"));
#else
        QSKIP("needs FIFOs");
#endif
    }

    // A DL.dat that opens but cannot be read gives no export at all: the earlier file stays, the
    // failure is told, and nothing is announced as saved.
    void unreadableDownloadFile_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("converting");
        QTest::newRow("csv") << "csv" << kCsvConverting;
        QTest::newRow("txt") << "txt" << kTextConverting;
    }
    void unreadableDownloadFile()
    {
#ifdef Q_OS_LINUX
        QFETCH(QString, typ);
        QFETCH(QString, converting);
        Fixture f;
        // Reading a process's memory at address 0 fails with an I/O error, for root too.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), f.t.path("DL.dat")));
        f.t.writeFile("out.dat", "earlier");
        f.t.prompts.expectMessage(kWriteError + "57");

        f.run(typ, f.t.path("out.dat"));

        QCOMPARE(f.t.readFile("out.dat"), QByteArray("earlier"));
        QCOMPARE(f.trace,
                 (QStringList{"events|" + converting, "box " + kWriteError + "57|" + converting,
                              "events|" + converting, "sleep 500|" + converting}));
        QCOMPARE(f.status.text(), QStringLiteral("Ready"));
        QVERIFY(!f.t.state.dataAcquired);
        QCOMPARE(folderEntries(f.t.dir.path()), (QStringList{"DL.dat", "out.dat"}));
#else
        QSKIP("needs a file that opens but cannot be read");
#endif
    }

    // DL.dat chosen as the output is read whole before it is replaced, so no record is lost.
    void downloadFileAsOutput()
    {
        Fixture f;
        f.t.writeFile("DL.dat", fixture("basic.dat"));

        f.run("csv", f.t.path("DL.dat"));

        QCOMPARE(f.t.readFile("DL.dat"), fixture("basic.csv"));
        QVERIFY(f.trace.contains("events|" + kCsvSaved));
    }
};

QTEST_MAIN(TstDataExport)
#include "tst_dataexport.moc"
