// The traffic log: how bytes show, how they are split into lines, the entries the serial control
// reports over a pseudo-terminal, the trace file and the logging category.

#include "link/linecounters.h"
#include "link/qtserialcontrol.h"
#include "link/trafficlog.h"
#include "ptypeer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixed time that every log here reads through setTimeSource, so each expected line starts with
// "12:34:56.789" and no check depends on the real clock.
const QTime kAt(12, 34, 56, 789);

// Counter source for the serial control that reports whatever the test has put into the shared
// LineErrorCounts. Raising a field between two reads is how serialControlReportsItsTraffic makes
// the control report a line error.
class ScriptedCounters final : public LineCounters
{
  public:
    // Keeps a reference, not a copy, so the counts object must outlive this instance, and any
    // change the test makes is seen at the next read.
    explicit ScriptedCounters(LineErrorCounts &counts) : m_counts(counts) {}
    // Ignores the handle and always succeeds by copying the current counts.
    bool read(PortHandle, LineErrorCounts &counts) override
    {
        counts = m_counts;
        return true;
    }

  private:
    LineErrorCounts &m_counts;
};

// A log of its own at a fixed time, listened to.
struct Listened
{
    // The time source is set before listen, so no entry can ever be stamped with the real clock.
    Listened()
    {
        log.setTimeSource([] { return kAt; });
        log.listen();
    }
    // A log of its own rather than the shared instance, so no other test's lines can appear in
    // lines().
    TrafficLog log;
};

} // namespace

class TstTrafficLog : public QObject
{
    Q_OBJECT

  private slots:
    void bytesShowExactly_data();
    void bytesShowExactly();
    void linesSplitAtCr_data();
    void linesSplitAtCr();
    void keepsTheLastLinesOnlyWhileListened();
    void serialControlReportsItsTraffic();
    void offCostsOneCheck();
    void traceFileHoldsEveryEntry();
    void categoryCarriesTheEntries();
};

// Each row pairs raw bytes with the exact text formatBytes must give. Printable text stays as it
// is, and control bytes become names in angle brackets. Bytes that form a character show as that
// character, and any byte that forms none shows as <0xNN> in upper-case hex.
void TstTrafficLog::bytesShowExactly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("text") << QByteArray("DATA  2") << QStringLiteral("DATA  2");
    QTest::newRow("CR LF") << QByteArray("gd\r\n") << QStringLiteral("gd<CR><LF>");
    QTest::newRow("controls") << QByteArray("\x00\x02\x03\x1b\x7f", 5)
                              << QStringLiteral("<NUL><STX><ETX><ESC><DEL>");
    // The '<' byte itself is escaped, so a shown "<CR>" can only come from a carriage return and
    // never from these four literal characters.
    QTest::newRow("angle bracket is a byte") << QByteArray("<CR>") << QStringLiteral("<0x3C>CR>");
    QTest::newRow("double-byte") << QByteArray("\x91\xaa\x92\xe8 1") << QStringLiteral("測定 1");
    QTest::newRow("half-width katakana") << QByteArray("\xb1") << QStringLiteral("ｱ");
    // A lead byte whose pair has no character is shown alone in hex, and the byte after it is then
    // read on its own, here as "@".
    QTest::newRow("undefined pair: lead byte alone")
        << QByteArray("\x85\x40") << QStringLiteral("<0x85>@");
    // A lead byte followed by CR, or by the end of the chunk, is not paired, so the CR keeps its
    // own name.
    QTest::newRow("lead byte before CR") << QByteArray("\x91\r") << QStringLiteral("<0x91><CR>");
    QTest::newRow("lead byte at the end") << QByteArray("A\x91") << QStringLiteral("A<0x91>");
    QTest::newRow("bytes with no character")
        << QByteArray("\x80\xa0\xfd\xff") << QStringLiteral("<0x80><0xA0><0xFD><0xFF>");
    // Here both bytes of the pair become hex, unlike the undefined pair above, where only the lead
    // byte does.
    QTest::newRow("user-defined pair") << QByteArray("\xf0\x40") << QStringLiteral("<0xF0><0x40>");
}

void TstTrafficLog::bytesShowExactly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(TrafficLog::formatBytes(bytes), shown);
}

// Steps: ">text" sent, "<text" received, "close", "error N"; the chunks as they come.
void TstTrafficLog::linesSplitAtCr_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");

    // Each entry is "time port direction text", with ">" for sent and "<" for received. A line
    // ends after a CR, or after the LF that directly follows that CR.
    QTest::newRow("command and answer")
        << QStringList{">gd\r", "<DATA  2\r\n"}
        << QStringList{"12:34:56.789 COM1 > gd<CR>", "12:34:56.789 COM1 < DATA  2<CR><LF>"};
    // An LF that starts the next read still joins the line its CR ended, so the split between
    // reads never shows in the lines.
    QTest::newRow("CR LF split across reads")
        << QStringList{"<AB\r", "<\nCD\r", "<\n", "close"}
        << QStringList{"12:34:56.789 COM1 < AB<CR><LF>", "12:34:56.789 COM1 < CD<CR><LF>",
                       "12:34:56.789 COM1 close"};
    // In "1\r2\r\r\n" the first two CRs each end a line on their own, and the third is followed by
    // LF, which leaves a line holding only "<CR><LF>".
    QTest::newRow("CR alone ends a line")
        << QStringList{"<1\r2\r\r\n", "close"}
        << QStringList{"12:34:56.789 COM1 < 1<CR>", "12:34:56.789 COM1 < 2<CR>",
                       "12:34:56.789 COM1 < <CR><LF>", "12:34:56.789 COM1 close"};
    // A received half line is held across reads ("DA", then "TA") and emitted as "DATA" when the
    // port closes, just before the close entry.
    QTest::newRow("half line shows at close")
        << QStringList{">gd\r", "<DA", "<TA", "close"}
        << QStringList{"12:34:56.789 COM1 > gd<CR>", "12:34:56.789 COM1 < DATA",
                       "12:34:56.789 COM1 close"};
    // Traffic in the other direction flushes a pending half line first, so sent and received text
    // never mix within one line.
    QTest::newRow("the other direction ends a half line")
        << QStringList{">g", "<?", ">d\r", "close"}
        << QStringList{"12:34:56.789 COM1 > g", "12:34:56.789 COM1 < ?",
                       "12:34:56.789 COM1 > d<CR>", "12:34:56.789 COM1 close"};
    // The error entry flushes "AB<CR>" before the LF arrives, so that LF is left on a line of its
    // own and not joined to the CR.
    QTest::newRow("line error in between")
        << QStringList{"<AB\r", "error 1004", "<\n", "close"}
        << QStringList{"12:34:56.789 COM1 < AB<CR>",
                       "12:34:56.789 COM1 line error 1004 Framing error detected",
                       "12:34:56.789 COM1 < <LF>", "12:34:56.789 COM1 close"};
}

void TstTrafficLog::linesSplitAtCr()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);

    // A fresh listened log per row; the spy's count must equal the number of lines, so each
    // emitted line is signalled exactly once.
    Listened l;
    QSignalSpy added(&l.log, &TrafficLog::lineAdded);
    const QString port = QStringLiteral("COM1");
    for (const QString &step : steps) {
        // The first character selects the call and the rest is the payload; an "error N" step
        // takes N from the word after the space.
        const QByteArray bytes = step.mid(1).toLatin1();
        if (step.startsWith(u'>'))
            l.log.sent(port, bytes);
        else if (step.startsWith(u'<'))
            l.log.received(port, bytes);
        else if (step == QLatin1String("close"))
            l.log.closed(port);
        else
            l.log.lineError(port, step.section(u' ', 1).toInt());
    }
    QCOMPARE(l.log.lines(), lines);
    QCOMPARE(added.size(), lines.size());
}

void TstTrafficLog::keepsTheLastLinesOnlyWhileListened()
{
    TrafficLog log;
    log.setTimeSource([] { return kAt; });
    // A new log is not wanted until someone listens, traces or enables the category.
    QVERIFY(!log.wanted());
    log.listen();
    QVERIFY(log.wanted());
    // Sends kKeptLines + 5 lines numbered from 0. The last is "10004", so kKeptLines is 10000, and
    // the five oldest lines, "0" to "4", are dropped, which leaves "5" first.
    for (int i = 0; i < TrafficLog::kKeptLines + 5; ++i)
        log.sent(QStringLiteral("COM2"), QByteArray::number(i) + "\r\n");
    QCOMPARE(log.lines().size(), TrafficLog::kKeptLines);
    QCOMPARE(log.lines().first(), QStringLiteral("12:34:56.789 COM2 > 5<CR><LF>"));
    QCOMPARE(log.lines().last(), QStringLiteral("12:34:56.789 COM2 > 10004<CR><LF>"));
    log.stopListening();
    QVERIFY(!log.wanted());
}

void TstTrafficLog::serialControlReportsItsTraffic()
{
    QTemporaryDir dir;
    PtyPeer peer(dir.path(), PtyPeer::Reads::NonBlocking);
    if (!peer.ok())
        QSKIP("no pseudo-terminal");
    // Shared with ScriptedCounters by reference, so incrementing framing below is seen at the
    // control's next counter read.
    LineErrorCounts counts;
    // The shared instance is used because the serial control reports to it rather than to a log
    // the test could pass in.
    TrafficLog &log = TrafficLog::instance();
    log.setTimeSource([] { return kAt; });
    log.listen();
    {
        QtSerialControl comm(dir.path(), std::make_unique<ScriptedCounters>(counts));
        QCOMPARE(comm.setCommPort(1), 0);
        QCOMPARE(comm.setSettings(QStringLiteral("9600,N,8,1")), 0);
        QCOMPARE(comm.setPortOpen(true), 0);
        comm.output(QStringLiteral("gd\r"));
        peer.write("DATA  2\r\n");
        // Waits until the nine bytes of "DATA  2\r\n" are buffered.
        QTRY_COMPARE(comm.inBufferCount(), 9);
        // Raising framing before the second write lets the control see the change and log line
        // error 1004 between the two received lines.
        counts.framing += 1;
        peer.write("\x91\xaa\x92\xe8\r");
        // The count grows by 3 for the 5 bytes written, so each byte pair counts once, as one
        // character.
        QTRY_COMPARE(comm.inBufferCount(), 12);
        QCOMPARE(comm.setPortOpen(false), 0);
    }
    log.stopListening();
    const QString device = QDir(dir.path()).filePath(QStringLiteral("COM1"));
    // The open entry carries the settings string and the device path, which is the port name under
    // the directory given to the control.
    QCOMPARE(log.lines(), (QStringList{
                              "12:34:56.789 COM1 open 9600,N,8,1 " + device,
                              "12:34:56.789 COM1 > gd<CR>",
                              "12:34:56.789 COM1 < DATA  2<CR><LF>",
                              "12:34:56.789 COM1 line error 1004 Framing error detected",
                              "12:34:56.789 COM1 < 測定<CR>",
                              "12:34:56.789 COM1 close",
                          }));
}

void TstTrafficLog::offCostsOneCheck()
{
    // Off by default: nothing listens and the category writes nothing below a warning.
    QVERIFY(!lcSerialTraffic().isDebugEnabled());
    QVERIFY(!lcSerialTraffic().isInfoEnabled());
    QVERIFY(lcSerialTraffic().isWarningEnabled());
    // With the category below info and nothing listening or tracing, the shared log reports itself
    // as not wanted.
    QVERIFY(!TrafficLog::instance().wanted());
}

void TstTrafficLog::traceFileHoldsEveryEntry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    TrafficLog log;
    log.setTimeSource([] { return kAt; });
    // Starting a trace alone makes the log wanted, and every entry is then written to the file,
    // each ending in "\n".
    QVERIFY(log.startTrace(path));
    QVERIFY(log.wanted());
    log.opened(QStringLiteral("COM3"), QStringLiteral("9600,N,8,1"), QStringLiteral("/dev/ttyS2"));
    log.sent(QStringLiteral("COM3"), "gd\r");
    // The trailing "DA" has no CR, yet by the time stopTrace returns it is in the file as a line
    // of its own.
    log.received(QStringLiteral("COM3"), "\x91\xaa\x92\xe8\r\nDA");
    QVERIFY(log.stopTrace());
    QVERIFY(!log.wanted());
    QVERIFY(log.lines().isEmpty()); // nobody listened

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("12:34:56.789 COM3 open 9600,N,8,1 /dev/ttyS2\n"
                                        "12:34:56.789 COM3 > gd<CR>\n"
                                        "12:34:56.789 COM3 < \xe6\xb8\xac\xe5\xae\x9a<CR><LF>\n"
                                        "12:34:56.789 COM3 < DA\n"));

    // A folder is no trace file.
    QVERIFY(!log.startTrace(dir.path()));
    // A failed start leaves a message in traceError and does not make the log wanted.
    QVERIFY(!log.traceError().isEmpty());
    QVERIFY(!log.wanted());
}

namespace {
// Texts of the tevra3.serial category only, so other output passing through the handler cannot
// disturb the comparison.
QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (QByteArrayView(context.category) == "tevra3.serial")
        g_messages << text;
}
} // namespace

void TstTrafficLog::categoryCarriesTheEntries()
{
    // Enabling debug output for the category is enough to make the log wanted, with no listen or
    // trace.
    QLoggingCategory::setFilterRules(QStringLiteral("tevra3.serial.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    TrafficLog log;
    log.setTimeSource([] { return kAt; });
    const bool wanted = log.wanted();
    log.sent(QStringLiteral("COM1"), "gd\r");
    log.closed(QStringLiteral("COM1"));
    // The handler and the filter rules are restored before any check, so a failing check cannot
    // leave them changed for later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QVERIFY(wanted);
    QCOMPARE(g_messages, (QStringList{"12:34:56.789 COM1 > gd<CR>", "12:34:56.789 COM1 close"}));
    // Once the rules are reset, the category no longer passes debug output and the log is no
    // longer wanted.
    QVERIFY(!log.wanted());
}

QTEST_GUILESS_MAIN(TstTrafficLog)
#include "tst_trafficlog.moc"
