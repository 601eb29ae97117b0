// The simulated instrument on its own, spoken to through QSerialPort over the pseudo-terminal it
// links: what the end-to-end tests of the program rely on it to do.

#include "simprocess.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Default limit in milliseconds for a write or for a reply to finish; readUntil, Port::ask and the
// hang-up loop all use it.
constexpr int kWaitMs = 5000;

// Everything the port delivers until the received bytes end with `end` (or time runs out).
QByteArray readUntil(QSerialPort &port, const QByteArray &end, int ms = kWaitMs)
{
    // Starts with whatever is already buffered, so an answer that arrived before the call is kept;
    // if that already ends with `end`, the loop never runs. On timeout the bytes gathered so far
    // are returned, so a failing comparison shows what did arrive.
    QByteArray got = port.readAll();
    QElapsedTimer timer;
    timer.start();
    // Only the tail of everything read is checked, so the loop stops at the first read that leaves
    // `end` last, polling in 50 ms slices so the deadline is checked at least that often.
    while (!got.endsWith(end) && timer.elapsed() < ms) {
        if (port.waitForReadyRead(50))
            got += port.readAll();
    }
    return got;
}

// Splits a reply into lines without their endings: "gc\r\nO\r\n" becomes {"gc", "O"}. The empty
// piece after a final LF is dropped, so empty input gives an empty list.
QList<QByteArray> lines(const QByteArray &bytes)
{
    QList<QByteArray> out = bytes.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    for (QByteArray &line : out) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return out;
}

// The settings block after the echo, as key -> value text.
QMap<QByteArray, QByteArray> conditionBlock(const QList<QByteArray> &reply)
{
    QMap<QByteArray, QByteArray> values;
    // mid(1) skips the echoed command; the closing "O" has no '=' and is dropped, as is any line
    // whose '=' is missing or first. A key seen twice keeps its later value, since QMap::insert
    // replaces.
    for (const QByteArray &line : reply.mid(1)) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

// Opens the simulator's link at 9600 baud on construction; ok() tells whether that open worked,
// and error() gives the port's reason when it did not.
class Port
{
  public:
    explicit Port(const QString &path)
    {
        m_port.setPortName(path);
        m_port.setBaudRate(QSerialPort::Baud9600);
        m_ok = m_port.open(QIODevice::ReadWrite);
    }
    bool ok() const { return m_ok; }
    QString error() const { return m_port.errorString(); }
    // Sends a command line with its CR and collects the answer up to the line ending `last`.
    QList<QByteArray> ask(const QByteArray &command, const QByteArray &last = "O")
    {
        // The CR ends the command line; the write is flushed before reading, so the timer in
        // readUntil counts only the wait for the answer.
        m_port.write(command + '\r');
        m_port.waitForBytesWritten(kWaitMs);
        // Waits for the terminating line with its CRLF, by default "O\r\n". A refused command ends
        // in "?" instead, so with the default it runs to the time limit and the caller's check of
        // last() fails.
        const QByteArray raw = readUntil(m_port, last + "\r\n");
        return lines(raw);
    }
    QSerialPort &serial() { return m_port; }

  private:
    QSerialPort m_port;
    bool m_ok = false;
};

} // namespace

class TestSim : public QObject
{
    Q_OBJECT

  private slots:
    void answersEachCommand_data();
    void answersEachCommand();
    void settersChangeTheSettingsBlock();
    void verdictDelayAndSilence();
    void downloadSendsItsLogLineByLine();
    void measureAndClearChangeTheLog();
    void questionInRecord();
    void countLineAndSerialLineFaults_data();
    void countLineAndSerialLineFaults();
    void hangsUpInTheMiddleOfADownload();
    void pacesAtTheBaudRate();
    void refusesBadStarts_data();
    void refusesBadStarts();
    void replacesOnlyAStaleLink();
};

// Each row gives the simulator's options, a command and the exact bytes expected back: the echo,
// CRLF, then "O" if accepted or "?" if refused. The wrong-echo rows expect the echo's second
// character replaced by 'x' while any arguments stay, as in "ca d" giving "cx d".
void TestSim::answersEachCommand_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("ms") << QStringList{} << QByteArray("ms") << QByteArray("ms\r\nO\r\n");
    QTest::newRow("cc") << QStringList{} << QByteArray("cc") << QByteArray("cc\r\nO\r\n");
    QTest::newRow("of") << QStringList{} << QByteArray("of") << QByteArray("of\r\nO\r\n");
    QTest::newRow("ac") << QStringList{} << QByteArray("ac") << QByteArray("ac\r\nO\r\n");
    QTest::newRow("unknown") << QStringList{} << QByteArray("zz") << QByteArray("zz\r\n?\r\n");
    QTest::newRow("ms with values")
        << QStringList{} << QByteArray("ms 1") << QByteArray("ms 1\r\n?\r\n");
    QTest::newRow("du") << QStringList{} << QByteArray("du 0.1,-0.2,3")
                        << QByteArray("du 0.1,-0.2,3\r\nO\r\n");
    QTest::newRow("du short") << QStringList{} << QByteArray("du 1,2")
                              << QByteArray("du 1,2\r\n?\r\n");
    QTest::newRow("ll empty") << QStringList{} << QByteArray("ll ") << QByteArray("ll \r\n?\r\n");
    QTest::newRow("la with a comma")
        << QStringList{} << QByteArray("la 3,0") << QByteArray("la 3,0\r\n?\r\n");
    QTest::newRow("ca outside a-g")
        << QStringList{} << QByteArray("ca h") << QByteArray("ca h\r\n?\r\n");
    QTest::newRow("sd no such day")
        << QStringList{} << QByteArray("sd 2013,02,30") << QByteArray("sd 2013,02,30\r\n?\r\n");
    QTest::newRow("st 24 o'clock")
        << QStringList{} << QByteArray("st 24,00,00") << QByteArray("st 24,00,00\r\n?\r\n");
    QTest::newRow("rejected") << QStringList{"--reject", "ms"} << QByteArray("ms")
                              << QByteArray("ms\r\n?\r\n");
    QTest::newRow("rejected gc") << QStringList{"--reject", "gc"} << QByteArray("gc")
                                 << QByteArray("gc\r\n?\r\n");
    QTest::newRow("wrong echo") << QStringList{"--wrong-echo", "ms"} << QByteArray("ms")
                                << QByteArray("mx\r\nO\r\n");
    QTest::newRow("wrong echo of a setter")
        << QStringList{"--wrong-echo", "ca"} << QByteArray("ca d") << QByteArray("cx d\r\nO\r\n");
}

void TestSim::answersEachCommand()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);

    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, options);
    Port port(sim.linkPath());
    QVERIFY2(port.ok(), qPrintable(port.error()));

    // answer.right(3) is the final "O\r\n" or "?\r\n", so reading stops at the end of the reply,
    // and comparing the whole buffer also catches any extra bytes sent before it.
    port.serial().write(command + '\r');
    QCOMPARE(readUntil(port.serial(), answer.right(3)), answer);
    // Stopping the simulator must also remove its COM link.
    QVERIFY(sim.stop());
    QVERIFY(!QFileInfo::exists(sim.linkPath()));
}

void TestSim::settersChangeTheSettingsBlock()
{
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1);
    Port port(sim.linkPath());
    QVERIFY2(port.ok(), qPrintable(port.error()));

    // A fresh "gc" reply is the echo, the settings lines and "O"; size() - 2 counts the settings
    // lines alone.
    const QList<QByteArray> fresh = port.ask("gc");
    QCOMPARE(fresh.first(), QByteArray("gc"));
    QCOMPARE(fresh.last(), QByteArray("O"));
    // The program refuses more than 26 lines before the "O".
    QVERIFY(fresh.size() - 2 <= 26);
    const auto before = conditionBlock(fresh);
    for (const char *key : {"SN", "JST", "SP", "UPOFFSET", "DNOFFSET", "UPGAIN", "DNGAIN", "WT",
                            "CM", "CA",  "AP", "LP",       "LV",       "TH",     "LX",     "LL",
                            "LA", "LB",  "RE", "CS",       "AI",       "SM",     "AV",     "VER"})
        QVERIFY2(before.contains(key), key);

    // Each setter is sent in turn and must be answered with "O" before the next one goes out.
    const QList<QByteArray> setters{
        "du 0.1,0.2,0.3", "dd 0.4,0.5,0.6", "wt 1.1,1.2,1.3", "cm 2,250",      "ll 5",
        "la 45",          "lb 38000",       "ca f",           "sd 2013,04,01", "st 09,05,03"};
    for (const QByteArray &command : setters)
        QCOMPARE(port.ask(command).last(), QByteArray("O"));

    const auto after = conditionBlock(port.ask("gc"));
    QCOMPARE(after["UPOFFSET"], QByteArray("0.1,0.2,0.3"));
    QCOMPARE(after["DNOFFSET"], QByteArray("0.4,0.5,0.6"));
    QCOMPARE(after["WT"], QByteArray("1.1,1.2,1.3"));
    QCOMPARE(after["CM"], QByteArray("2,250"));
    QCOMPARE(after["LL"], QByteArray("5"));
    QCOMPARE(after["LA"], QByteArray("45"));
    QCOMPARE(after["LB"], QByteArray("38000"));
    QCOMPARE(after["CA"], QByteArray("f"));
    // The instrument's clock runs on from the time it was set to.
    QVERIFY2(after["JST"].startsWith("2013/04/01,09:05:0"), after["JST"]);
    // Settings that no command writes stay as they were.
    QCOMPARE(after["SN"], before["SN"]);
    QCOMPARE(after["UPGAIN"], before["UPGAIN"]);

    // After "of", both offsets differ from the values just written by "du" and "dd".
    QCOMPARE(port.ask("of").last(), QByteArray("O"));
    const auto measured = conditionBlock(port.ask("gc"));
    QVERIFY(measured["UPOFFSET"] != after["UPOFFSET"]);
    QVERIFY(measured["DNOFFSET"] != after["DNOFFSET"]);

    // "ac" returns every setting to the fresh block except JST, which is compared by date only
    // because the clock keeps running.
    QCOMPARE(port.ask("ac").last(), QByteArray("O"));
    auto reset = conditionBlock(port.ask("gc"));
    QVERIFY2(reset["JST"].startsWith("2013/04/01,"), "a reset keeps the clock");
    reset.remove("JST");
    auto factory = before;
    factory.remove("JST");
    QCOMPARE(reset, factory);
}

void TestSim::verdictDelayAndSilence()
{
    QTemporaryDir dir;
    {
        SimProcess sim;
        // Port numbers 1 and 2 give the two runs in the same folder separate links.
        SIM_START_OR_SKIP(sim, dir.path(), 1, {"--verdict-delay", "800"});
        Port port(sim.linkPath());
        QVERIFY(port.ok());
        QElapsedTimer timer;
        timer.start();
        port.serial().write("cc\r");
        QCOMPARE(readUntil(port.serial(), "cc\r\n"), QByteArray("cc\r\n"));
        // The echo comes back at once; only the "O" is held back by the 800 ms verdict delay.
        QVERIFY(timer.elapsed() < 800);
        QCOMPARE(readUntil(port.serial(), "O\r\n"), QByteArray("O\r\n"));
        QVERIFY(timer.elapsed() >= 800);
    }
    {
        SimProcess sim;
        SIM_START_OR_SKIP(sim, dir.path(), 2, {"--silent"});
        Port port(sim.linkPath());
        QVERIFY(port.ok());
        port.serial().write("gc\r");
        // With --silent nothing arrives within 500 ms, and the simulator's own record of the "gc"
        // reply holds no lines sent.
        QVERIFY(!port.serial().waitForReadyRead(500));
        // Still alive and listening: it ends cleanly when asked.
        QVERIFY(sim.stop());
        QVERIFY(sim.reply("gc").lines.isEmpty());
    }
}

void TestSim::downloadSendsItsLogLineByLine()
{
    const int records = 3000;
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, {"--records", QString::number(records), "--seed", "7"});
    Port port(sim.linkPath());
    QVERIFY(port.ok());

    const QList<QByteArray> got = port.ask("gd");
    // 3006 lines for 3000 records: the echo, three preamble lines, the count line, a header of 24
    // tab-separated fields, one line per record, then "O". Record i is therefore got[5 + i].
    QCOMPARE(got.size(), 1 + 3 + 1 + 1 + records + 1);
    QCOMPARE(got[0], QByteArray("gd"));
    // "測定データ表　（シミュレータ）" in code page 932.
    QCOMPARE(got[2], QByteArray("\x91\xaa\x92\xe8\x83\x66\x81\x5b\x83\x5e\x95\x5c\x81\x40\x81\x69"
                                "\x83\x56\x83\x7e\x83\x85\x83\x8c\x81\x5b\x83\x5e\x81\x6a"));
    // The count starts at the 7th character.
    QCOMPARE(got[4], QByteArray("DATA  3000"));
    QCOMPARE(got[5].split('\t').size(), 24);
    QCOMPARE(got.last(), QByteArray("O"));

    QDateTime previous;
    // Records are numbered from 1, their date and time fields must rise strictly, fields 4 to 12
    // must be positive numbers, and fields 14, 16 and 21 hold fixed letters.
    for (int i = 1; i <= records; ++i) {
        const QList<QByteArray> fields = got[5 + i].split('\t');
        QCOMPARE(fields.size(), 24);
        QCOMPARE(fields[0].toInt(), i);
        const QDateTime when =
            QDateTime::fromString(QString::fromLatin1(fields[2] + ' ' + fields[3]),
                                  QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        QVERIFY2(when.isValid() && when > previous, fields[2] + ' ' + fields[3]);
        previous = when;
        for (int f = 4; f < 13; ++f) {
            bool number = false;
            QVERIFY(fields[f].toDouble(&number) > 0 && number);
        }
        QCOMPARE(fields[14], QByteArray("N"));
        QCOMPARE(fields[16], QByteArray("E"));
        QCOMPARE(fields[21], QByteArray("c"));
        QVERIFY(!got[5 + i].contains('?'));
    }

    // The log holds exactly what went over the line; the end-to-end tests compare with it.
    QCOMPARE(sim.reply("gd").lines, got);

    // The same seed gives the same records in another run.
    SimProcess again;
    SIM_START_OR_SKIP(again, dir.path(), 2, {"--records", "5", "--seed", "7"});
    Port second(again.linkPath());
    QVERIFY(second.ok());
    // mid(6, 5) is records 1 to 5 in both runs, so a second run with seed 7 and only five records
    // must reproduce the first five of the 3000.
    QCOMPARE(second.ask("gd").mid(6, 5), got.mid(6, 5));
}

void TestSim::measureAndClearChangeTheLog()
{
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, {"--records", "3"});
    Port port(sim.linkPath());
    QVERIFY(port.ok());

    // The date and calibration letter set here must show up in the record that "ms" adds, raising
    // the count from 3 to 4; the new record is four[9], that is 5 + 4.
    QCOMPARE(port.ask("sd 2014,05,06").last(), QByteArray("O"));
    QCOMPARE(port.ask("ca e").last(), QByteArray("O"));
    QCOMPARE(port.ask("ms").last(), QByteArray("O"));
    const QList<QByteArray> four = port.ask("gd");
    QCOMPARE(four[4], QByteArray("DATA  4"));
    const QList<QByteArray> newest = four[9].split('\t');
    QCOMPARE(newest[0], QByteArray("4"));
    QCOMPARE(newest[2], QByteArray("2014/05/06"));
    QCOMPARE(newest[21], QByteArray("e"));

    // "cc" empties the log: the count reads 0 and the reply shrinks to 7 lines, with no record
    // between the header and "O".
    QCOMPARE(port.ask("cc").last(), QByteArray("O"));
    const QList<QByteArray> none = port.ask("gd");
    QCOMPARE(none[4], QByteArray("DATA  0"));
    QCOMPARE(none.size(), 1 + 3 + 1 + 1 + 1);
}

void TestSim::questionInRecord()
{
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, {"--records", "5", "--question-in-record", "3"});
    Port port(sim.linkPath());
    QVERIFY(port.ok());

    const QList<QByteArray> got = port.ask("gd");
    QCOMPARE(got.size(), 1 + 3 + 1 + 1 + 5 + 1);
    // With five records and the fault on record 3, only got[8] (5 + 3) may contain a '?'; every
    // other line, the preamble included, must not.
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i].contains('?'), i == 5 + 3);
}

void TestSim::countLineAndSerialLineFaults_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("countLine");
    QTest::addColumn<bool>("serialLine");
    // The announced count is 5 plus the delta: 5 + 3 = 8, 5 - 2 = 3, and 5 - 9 is held at 0.
    // --no-serial-line leaves 5 but cuts the preamble to two lines.
    QTest::newRow("announces more")
        << QStringList{"--count-delta", "3"} << QByteArray("DATA  8") << true;
    QTest::newRow("announces fewer")
        << QStringList{"--count-delta", "-2"} << QByteArray("DATA  3") << true;
    QTest::newRow("never below zero")
        << QStringList{"--count-delta", "-9"} << QByteArray("DATA  0") << true;
    QTest::newRow("no serial line")
        << QStringList{"--no-serial-line"} << QByteArray("DATA  5") << false;
}

// Only the count line or the preamble changes: the records go out all the same.
void TestSim::countLineAndSerialLineFaults()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, countLine);
    QFETCH(bool, serialLine);
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, QStringList{"--records", "5"} + options);
    Port port(sim.linkPath());
    QVERIFY(port.ok());

    const QList<QByteArray> got = port.ask("gd");
    // Line indexes shift with the preamble: the count is got[1 + preamble] and record n is got[2 +
    // preamble + n], so record 5 is got[3 + preamble + 4], got[10] with three preamble lines.
    const int preamble = serialLine ? 3 : 2;
    QCOMPARE(got.size(), 1 + preamble + 1 + 1 + 5 + 1);
    QCOMPARE(got[1 + preamble], countLine);
    // The serial number appears as a line of the download only when the preamble carries it.
    QCOMPARE(got.contains("SN=SIM0000001-01"), serialLine);
    QCOMPARE(got[3 + preamble + 4].split('\t').value(0), QByteArray("5"));
    // The settings block still names the instrument.
    QVERIFY(port.ask("gc").contains("SN=SIM0000001-01"));
}

void TestSim::hangsUpInTheMiddleOfADownload()
{
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, {"--records", "10", "--hangup-after", "4"});
    Port port(sim.linkPath());
    QVERIFY(port.ok());

    // Reads until the simulator has gone or kWaitMs passes; the readAll after the loop takes any
    // bytes that came in after the last wait.
    port.serial().write("gd\r");
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (sim.running() && timer.elapsed() < kWaitMs) {
        if (port.serial().waitForReadyRead(50))
            got += port.serial().readAll();
        sim.waitForExit(0);
    }
    got += port.serial().readAll();
    QVERIFY(sim.waitForExit(kWaitMs));
    QVERIFY(!QFileInfo::exists(sim.linkPath()));

    const SimProcess::Reply reply = sim.reply("gd");
    QVERIFY(reply.hungUp);
    // Ten complete lines: the echo, three preamble lines, the count, the header and four records,
    // with no "O".
    QCOMPARE(reply.lines.size(), 1 + 3 + 1 + 1 + 4);
    QVERIFY(!reply.partial.isEmpty());
    // Every byte before the hang-up reached the program: the complete lines and half a record.
    QCOMPARE(got, reply.lines.join("\r\n") + "\r\n" + reply.partial);
}

void TestSim::pacesAtTheBaudRate()
{
    QTemporaryDir dir;
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 1, {"--records", "8", "--baud", "9600"});
    Port port(sim.linkPath());
    QVERIFY(port.ok());

    QElapsedTimer timer;
    timer.start();
    const QList<QByteArray> got = port.ask("gd");
    const qint64 elapsed = timer.elapsed();
    qint64 characters = 0;
    for (const QByteArray &line : got)
        characters += line.size() + 2;
    // A 9600-baud line carries 960 characters a second; it can be slower, never faster.
    const qint64 lineMs = characters * 1000 / 960;
    QVERIFY2(elapsed >= lineMs * 95 / 100,
             qPrintable(QStringLiteral("%1 ms for %2 ms of line").arg(elapsed).arg(lineMs)));
}

void TestSim::refusesBadStarts_data()
{
    QTest::addColumn<QStringList>("options");
    // 32768 records must be refused, along with an unknown option and a baud rate that is not a
    // number.
    QTest::newRow("too many records") << QStringList{"--records", "32768"};
    QTest::newRow("unknown option") << QStringList{"--loud"};
    QTest::newRow("baud not a number") << QStringList{"--baud", "fast"};
}

void TestSim::refusesBadStarts()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    SimProcess sim;
    if (SimProcess::executable().isEmpty())
        QSKIP("the simulated instrument is not built on this system");
    // A refused start fails outright, must not count as the simulator being unavailable, and must
    // leave no COM1 link behind.
    QVERIFY(!sim.start(dir.path(), 1, options));
    QVERIFY(!sim.unavailable());
    QVERIFY(!QFileInfo::exists(dir.filePath("COM1")));
}

void TestSim::replacesOnlyAStaleLink()
{
    QTemporaryDir dir;
    if (SimProcess::executable().isEmpty())
        QSKIP("the simulated instrument is not built on this system");

    // A plain file, or a link to something that is not a pseudo-terminal, may be the user's own.
    QFile plain(dir.filePath("COM1"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("mine");
    plain.close();
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath("COM2")));
    // Ports 1 and 2 clash with the plain file and with the link to /dev/null; each start must
    // fail, and both must be left as they were.
    for (int port : {1, 2}) {
        SimProcess sim;
        QVERIFY(!sim.start(dir.path(), port));
        QVERIFY(!sim.unavailable());
    }
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.readAll(), QByteArray("mine"));
    QCOMPARE(QFileInfo(dir.filePath("COM2")).symLinkTarget(), QStringLiteral("/dev/null"));

    // A dangling link, left by a simulator that was killed, is taken over.
    QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("COM3")));
    SimProcess sim;
    SIM_START_OR_SKIP(sim, dir.path(), 3);
    QCOMPARE(QFileInfo(sim.linkPath()).symLinkTarget(), sim.ptyPath());
}

QTEST_MAIN(TestSim)
#include "tst_sim.moc"
