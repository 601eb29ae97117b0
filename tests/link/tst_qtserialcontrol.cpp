// The serial control over QSerialPort: the port-name rule, the line settings, and, on a
// pseudo-terminal, how characters arrive, are discarded and are sent, and how the driver's line
// error counters become commEventRaised events.

#include "fakeserial.h"
#include "ptypeer.h"
#include "screenstatus.h"
#include "testenv.h"

#include "core/clock.h"
#include "files/cp932.h"
#include "link/instrumentlink.h"
#include "link/linecounters.h"
#include "link/qtserialcontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace {

// Opens the control on COM1 the way openPort does; any failure is returned.
int openLikeCommOpen(SerialControl &comm)
{
    for (int error : {comm.setCommPort(1), comm.setSettings(QStringLiteral("9600,N,8,1")),
                      comm.setInputLen(1), comm.setDTREnable(true), comm.setRTSEnable(true),
                      comm.setRThreshold(1), comm.setSThreshold(1), comm.setPortOpen(true)})
        if (error)
            return error;
    return 0;
}

QStringList takeAll(SerialControl &comm)
{
    QStringList out;
    while (comm.inBufferCount() > 0)
        out << comm.input();
    return out;
}

// Line-error totals a test sets at will, in place of a driver's; every reading is counted.
struct CounterScript
{
    LineErrorCounts counts;
    bool available = true;
    int reads = 0;
};

class ScriptedCounters final : public LineCounters
{
  public:
    explicit ScriptedCounters(CounterScript &script) : m_script(script) {}
    bool read(PortHandle, LineErrorCounts &counts) override
    {
        ++m_script.reads;
        if (m_script.available)
            counts = m_script.counts;
        return m_script.available;
    }

  private:
    CounterScript &m_script;
};

// Records what a handler of commEventRaised sees. Like the real handler it processes events before
// its pause, so an event delivered inside another one's pass shows as a nesting depth of 2; one
// raised in the middle of a read of the port (while `reading` is set) is noted too.
struct OnCommLog
{
    explicit OnCommLog(SerialControl &comm)
    {
        QObject::connect(&comm, &SerialControl::commEventRaised, &comm, [this, &comm] {
            codes << comm.commEvent();
            if (reading)
                raisedInsideRead = true;
            maxDepth = qMax(maxDepth, ++depth);
            QCoreApplication::processEvents();
            --depth;
        });
    }
    // A read of the port, as an operation's poll makes it.
    int pull(SerialControl &comm)
    {
        reading = true;
        const int n = comm.inBufferCount();
        reading = false;
        return n;
    }
    // Event passes enough for everything queued to be delivered.
    static void passes()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    QList<int> codes;
    bool reading = false;
    bool raisedInsideRead = false;
    int depth = 0;
    int maxDepth = 0;
};

// A serial control over a pseudo-terminal whose line-error counters the test scripts. The script
// may still be changed before the port is opened: the first reading is taken then.
struct CountedPort
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer =
        std::make_unique<PtyPeer>(dir.path(), PtyPeer::Reads::NonBlocking);
    CounterScript script;
    QtSerialControl comm{dir.path(), std::make_unique<ScriptedCounters>(script)};
    OnCommLog log{comm};
};

} // namespace

class TstQtSerialControl : public QObject
{
    Q_OBJECT

  private slots:
    void portName();
    void lineSettings_data();
    void lineSettings();
    void portNumberAndReopen();
    void missingDeviceFails();
    void doubleByteCharactersArriveWhole();
    void leadByteBeforeCRStandsAlone();
    void discardDropsPulledAndPending();
    void outputIsSentUnchanged();
    void echoLeavesTheVerdictInOneBurst();
    void deviceGoneClosesThePort();
    void downloadWakesForArrivingCharacters();
    void lineErrorsRaiseOnComm_data();
    void lineErrorsRaiseOnComm();
    void lineErrorsCountFromEachOpen();
    void silentLineIsReadNowAndThen();
    void idleOpenPortShowsLineErrors();
    void fastSenderArrivesWholeThroughBoundedBuffers();
    void deviceGoneKeepsMoreThanOneReadAhead();
    void deviceWithoutCountersIsAskedOncePerOpen();
    void realPseudoTerminalRaisesNothing();
    void lineErrorShowsWhileAVerdictIsAwaited();

  private:
    bool makePeer(QTemporaryDir &dir, std::unique_ptr<PtyPeer> &peer);
};

bool TstQtSerialControl::makePeer(QTemporaryDir &dir, std::unique_ptr<PtyPeer> &peer)
{
    peer = std::make_unique<PtyPeer>(dir.path(), PtyPeer::Reads::NonBlocking);
    return peer->ok();
}

void TstQtSerialControl::portName()
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    QCOMPARE(serialPortName(3, dir.path()), QStringLiteral("COM3"));
#else
    QCOMPARE(serialPortName(1, dir.path()), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(serialPortName(3, dir.path()), QStringLiteral("/dev/ttyS2"));
    // An entry in the program folder wins, a link to a device or a dangling one alike.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("COM3"))));
    QCOMPARE(serialPortName(3, dir.path()), dir.filePath(QStringLiteral("COM3")));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("COM4"))));
    QCOMPARE(serialPortName(4, dir.path()), dir.filePath(QStringLiteral("COM4")));
    QCOMPARE(serialPortName(5, dir.path()), QStringLiteral("/dev/ttyS4"));
#endif
}

void TstQtSerialControl::lineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");

    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << true << 9600 << int(QSerialPort::NoParity) << 8
                                << int(QSerialPort::OneStop);
    QTest::newRow("19200,E,7,2") << "19200,E,7,2" << true << 19200 << int(QSerialPort::EvenParity)
                                 << 7 << int(QSerialPort::TwoStop);
    QTest::newRow("odd") << "4800,O,8,1" << true << 4800 << int(QSerialPort::OddParity) << 8
                         << int(QSerialPort::OneStop);
    QTest::newRow("mark, 1.5 stop")
        << "1200,M,5,1.5" << true << 1200 << int(QSerialPort::MarkParity) << 5
        << int(QSerialPort::OneAndHalfStop);
    QTest::newRow("space") << "9600,S,8,1" << true << 9600 << int(QSerialPort::SpaceParity) << 8
                           << int(QSerialPort::OneStop);
    for (const char *bad : {"9600,X,8,1", "9600,N,9,1", "9600,N,8,3", "abc,N,8,1", "0,N,8,1",
                            "9600,N,8", "9600,N,8,1,1", "", "9600, N,8,1"})
        QTest::addRow("bad \"%s\"", bad) << bad << false << 0 << 0 << 0 << 0;
}

void TstQtSerialControl::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);

    LineSettings s;
    QCOMPARE(parseLineSettings(text, s), ok);
    QtSerialControl comm(QDir::tempPath());
    QCOMPARE(comm.setSettings(text), ok ? 0 : SerialError::CannotSetSettings);
    if (!ok)
        return;
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QCOMPARE(s.baud, baud);
    QCOMPARE(int(s.parity), parity);
    QCOMPARE(int(s.dataBits), dataBits);
    QCOMPARE(int(s.stopBits), stopBits);
}

void TstQtSerialControl::portNumberAndReopen()
{
    QTemporaryDir dir;
    QtSerialControl comm(dir.path());
    QCOMPARE(comm.setCommPort(0), SerialError::InvalidPortNumber);
    QCOMPARE(comm.setCommPort(256), SerialError::InvalidPortNumber);

    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    // A pseudo-terminal has no modem lines: raising DTR and RTS is still no error.
    QCOMPARE(openLikeCommOpen(comm), 0);
    QVERIFY(comm.portOpen());
    QCOMPARE(comm.setPortOpen(true), SerialError::PortAlreadyOpen);
    QCOMPARE(comm.setCommPort(2), SerialError::PortAlreadyOpen);
    QCOMPARE(comm.setPortOpen(false), 0);
    QVERIFY(!comm.portOpen());
}

void TstQtSerialControl::missingDeviceFails()
{
    QTemporaryDir dir;
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nothing")), dir.filePath("COM1")));
    QtSerialControl comm(dir.path());
    const int error = openLikeCommOpen(comm);
    QVERIFY2(error == SerialError::InvalidPortNumber || error == SerialError::PortNotAvailable,
             qPrintable(QString::number(error)));
    QVERIFY(!comm.portOpen());
}

void TstQtSerialControl::doubleByteCharactersArriveWhole()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path());
    QCOMPARE(openLikeCommOpen(comm), 0);

    // "日" is 0x93 0xFA in code page 932; "表" has the trail byte 0x5C, a backslash alone.
    peer->write("ab\x93");
    QTRY_COMPARE(comm.inBufferCount(), 2);
    QCOMPARE(takeAll(comm), (QStringList{"a", "b"}));
    QCOMPARE(comm.input(), QString());
    peer->write("\xFA\x95\x5C\xB1\r");
    QTRY_COMPARE(comm.inBufferCount(), 4);
    QCOMPARE(takeAll(comm), (QStringList{"日", "表", "ｱ", "\r"}));
}

void TstQtSerialControl::leadByteBeforeCRStandsAlone()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path());
    QCOMPARE(openLikeCommOpen(comm), 0);

    // A broken character must not swallow the line end.
    peer->write("x\x93\rO");
    QTRY_COMPARE(comm.inBufferCount(), 4);
    const QStringList chars = takeAll(comm);
    QCOMPARE(chars.at(0), QStringLiteral("x"));
    QCOMPARE(chars.at(2), QStringLiteral("\r"));
    QCOMPARE(chars.at(3), QStringLiteral("O"));
}

void TstQtSerialControl::discardDropsPulledAndPending()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path());
    QCOMPARE(openLikeCommOpen(comm), 0);

    peer->write("O\r\n\x93");
    QTRY_COMPARE(comm.inBufferCount(), 3); // pulled in, the lead byte held back
    comm.input();
    peer->write("late");
    QTest::qWait(50); // now also in QSerialPort's own buffer
    comm.clearInBuffer();
    QCOMPARE(comm.inBufferCount(), 0);
    // The held lead byte went too: the next byte is not paired with it.
    peer->write("A");
    QTRY_COMPARE(comm.inBufferCount(), 1);
    QCOMPARE(comm.input(), QStringLiteral("A"));
}

void TstQtSerialControl::outputIsSentUnchanged()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path());
    QCOMPARE(openLikeCommOpen(comm), 0);

    comm.output(QStringLiteral("la 3,0\r"));
    QByteArray got;
    QTRY_VERIFY((got += peer->read()).size() >= 7);
    QCOMPARE(got, QByteArray("la 3,0\r"));
}

void TstQtSerialControl::echoLeavesTheVerdictInOneBurst()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    auto comm = makeQtSerial(dir.path());
    QCOMPARE(openLikeCommOpen(*comm), 0);

    RealClock clock;
    ScriptedPrompts prompts;
    Environment env{clock, prompts, nullptr, nullptr};
    AppState state(dir.path());
    ScreenStatus status(clock);
    InstrumentLink link(env, state, status, *comm, PanelAccess{});
    QStringList traced;
    link.traceSink = [&](const QString &t) { traced << t; };

    peer->write("ms\r\nO\r\n");
    QTRY_VERIFY(comm->inBufferCount() > 0);
    link.checkEcho(QStringLiteral("ms"));
    QCOMPARE(link.waitForAck(), 0);
    QVERIFY(traced.isEmpty());
}

void TstQtSerialControl::deviceGoneClosesThePort()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path());
    QCOMPARE(openLikeCommOpen(comm), 0);

    peer->write("r1\r\nr2");
    QTest::qWait(50);
    peer->hangUp();
    QTRY_VERIFY(!comm.portOpen());
    // What came before the hang-up can still be read.
    QCOMPARE(takeAll(comm).join(QString()), QStringLiteral("r1\r\nr2"));
    comm.output(QStringLiteral("gd\r")); // no crash, nothing to send to
    QCOMPARE(comm.setPortOpen(false), 0);
}

void TstQtSerialControl::downloadWakesForArrivingCharacters()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    auto comm = makeQtSerial(dir.path());
    QCOMPARE(openLikeCommOpen(*comm), 0);

    // The instrument answers "gd" and sends its records in two bursts a moment apart; the
    // receive loop, asleep in the event loop between them, must wake for each.
    QSocketNotifier notifier(peer->fd(), QSocketNotifier::Read);
    QByteArray heard;
    connect(&notifier, &QSocketNotifier::activated, this, [&] {
        heard += peer->read();
        if (!heard.endsWith("gd\r"))
            return;
        peer->write("gd\r\n\x93\xFA\x96\x7B\r\nDATA  2\r\ncols\r\n");
        QTimer::singleShot(300, [&] { peer->write("r1\r\nr2\r\nO\r\n"); });
    });

    RealClock clock;
    ScriptedPrompts prompts;
    Environment env{clock, prompts, nullptr, nullptr};
    AppState state(dir.path());
    ScreenStatus status(clock);
    InstrumentLink link(env, state, status, *comm, PanelAccess{});

    QElapsedTimer timer;
    timer.start();
    Outcome downloaded = link.download();

    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(downloaded.succeeded());
    QFile file(state.programFile(QStringLiteral("DL.dat")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Bytes beyond ASCII come back as they were sent.
    QCOMPARE(file.readAll(), QByteArray("\x93\xFA\x96\x7B\r\nDATA  2\r\ncols\r\nr1\r\nr2\r\n"));
}

void TstQtSerialControl::lineErrorsRaiseOnComm_data()
{
    QTest::addColumn<LineErrorCounts>("growth");
    QTest::addColumn<QList<int>>("codes");

    auto grow = [](quint32 breaks, quint32 framing, quint32 overrun, quint32 overflow,
                   quint32 parity) {
        return LineErrorCounts{breaks, framing, overrun, overflow, parity};
    };
    QTest::newRow("break") << grow(1, 0, 0, 0, 0) << QList<int>{1001};
    QTest::newRow("framing") << grow(0, 1, 0, 0, 0) << QList<int>{1004};
    QTest::newRow("overrun") << grow(0, 0, 1, 0, 0) << QList<int>{1006};
    QTest::newRow("receive buffer overflow") << grow(0, 0, 0, 1, 0) << QList<int>{1008};
    QTest::newRow("parity") << grow(0, 0, 0, 0, 1) << QList<int>{1009};
    QTest::newRow("all five, in the handler's order")
        << grow(1, 1, 1, 1, 1) << QList<int>{1001, 1004, 1006, 1008, 1009};
    QTest::newRow("many of two kinds, once each") << grow(0, 40, 0, 0, 7) << QList<int>{1004, 1009};
    QTest::newRow("no growth") << grow(0, 0, 0, 0, 0) << QList<int>{};
}

void TstQtSerialControl::lineErrorsRaiseOnComm()
{
    QFETCH(LineErrorCounts, growth);
    QFETCH(QList<int>, codes);

    CountedPort port;
    if (!port.peer->ok())
        QSKIP("no pseudo-terminal");
    auto &[dir, peer, script, comm, log] = port;
    script.counts = {3, 3, 3, 3, 3}; // from before the open: never raised
    QCOMPARE(openLikeCommOpen(comm), 0);

    script.counts.breaks += growth.breaks;
    script.counts.framing += growth.framing;
    script.counts.overrun += growth.overrun;
    script.counts.bufferOverflow += growth.bufferOverflow;
    script.counts.parity += growth.parity;
    peer->write("x");
    QTRY_COMPARE(log.pull(comm), 1);
    OnCommLog::passes();
    QCOMPARE(log.codes, codes);
    QVERIFY(!log.raisedInsideRead);
    // Each error has an event pass of its own, so the handler's text is not painted over.
    QVERIFY(log.maxDepth <= 1);

    // Further reads without growth raise nothing more.
    peer->write("y");
    QTRY_COMPARE(log.pull(comm), 2);
    OnCommLog::passes();
    QCOMPARE(log.codes, codes);
    QCOMPARE(takeAll(comm), (QStringList{"x", "y"}));
}

void TstQtSerialControl::lineErrorsCountFromEachOpen()
{
    CountedPort port;
    if (!port.peer->ok())
        QSKIP("no pseudo-terminal");
    auto &[dir, peer, script, comm, log] = port;
    QCOMPARE(openLikeCommOpen(comm), 0);

    // Found, but the port closes before an event pass delivers it: a closed port raises nothing.
    ++script.counts.framing;
    peer->write("a");
    QTRY_COMPARE(log.pull(comm), 1);
    QCOMPARE(comm.setPortOpen(false), 0);
    OnCommLog::passes();
    QCOMPARE(log.codes, QList<int>{});

    // What the driver counted while the port was closed is not this session's either.
    ++script.counts.framing;
    ++script.counts.breaks;
    QCOMPARE(comm.setPortOpen(true), 0);
    peer->write("b");
    QTRY_COMPARE(log.pull(comm), 1);
    OnCommLog::passes();
    QCOMPARE(log.codes, QList<int>{});

    ++script.counts.parity;
    peer->write("c");
    QTRY_COMPARE(log.pull(comm), 2);
    OnCommLog::passes();
    QCOMPARE(log.codes, QList<int>{1009});
}

void TstQtSerialControl::silentLineIsReadNowAndThen()
{
    CountedPort port;
    if (!port.peer->ok())
        QSKIP("no pseudo-terminal");
    auto &[dir, peer, script, comm, log] = port;
    QCOMPARE(openLikeCommOpen(comm), 0);

    // A break on a line that sends nothing else still shows while an operation polls.
    ++script.counts.breaks;
    QTRY_COMPARE((log.pull(comm), log.codes), QList<int>{1001});
    QVERIFY(!log.raisedInsideRead);

    // ...but the polls of a wait do not each cost a reading.
    script.reads = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 2000; ++i)
        comm.inBufferCount();
    QVERIFY2(
        script.reads <= timer.elapsed() / 50 + 1,
        qPrintable(QStringLiteral("%1 readings in %2 ms").arg(script.reads).arg(timer.elapsed())));
}

// Nobody polls an open port between operations; a break or a framing error then still shows
// within a second, and a closed port is not asked at all.
void TstQtSerialControl::idleOpenPortShowsLineErrors()
{
    CountedPort port;
    if (!port.peer->ok())
        QSKIP("no pseudo-terminal");
    auto &[dir, peer, script, comm, log] = port;
    QCOMPARE(openLikeCommOpen(comm), 0);

    ++script.counts.framing;
    QTRY_COMPARE_WITH_TIMEOUT(log.codes, QList<int>{1004}, 1000);

    QCOMPARE(comm.setPortOpen(false), 0);
    script.reads = 0;
    ++script.counts.breaks;
    QTest::qWait(600);
    QCOMPARE(script.reads, 0);
    QCOMPARE(log.codes, QList<int>{1004});
}

// A sender faster than the reader: the control decodes only a little ahead and the port's buffer
// is bounded, so the sender is held back instead of memory growing; nothing is lost or reordered.
void TstQtSerialControl::fastSenderArrivesWholeThroughBoundedBuffers()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path());
    QCOMPARE(openLikeCommOpen(comm), 0);

    QByteArray sent;
    for (int i = 0; sent.size() < 3 * 1024 * 1024; ++i)
        sent += QByteArray::number(i) + "\tあ\t" + QByteArray(100, 'x') + "\r\n";
    const QByteArray encoded = Cp932::encode(QString::fromUtf8(sent));
    qsizetype written = 0;
    QString received;
    QElapsedTimer guard;
    guard.start();
    while ((written < encoded.size() || received.size() < QString::fromUtf8(sent).size()) &&
           !guard.hasExpired(60000)) {
        if (written < encoded.size()) {
            const ssize_t n = ::write(peer->fd(), encoded.constData() + written,
                                      size_t(qMin<qsizetype>(65536, encoded.size() - written)));
            if (n > 0)
                written += n;
        }
        QCoreApplication::processEvents();
        // Read a little at a time, as a download does between its writes of lines.
        for (int i = 0; i < 2000 && comm.inBufferCount() > 0; ++i)
            received += comm.input();
    }
    QCOMPARE(written, encoded.size());
    QVERIFY(received == QString::fromUtf8(sent));
}

// A device that goes away hands over everything that came before, not only what was decoded.
void TstQtSerialControl::deviceGoneKeepsMoreThanOneReadAhead()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path());
    QCOMPARE(openLikeCommOpen(comm), 0);

    QByteArray sent;
    for (int chunk = 0; chunk < 4; ++chunk) {
        QByteArray part;
        for (int i = 0; i < 250; ++i)
            part += "record " + QByteArray::number(chunk * 250 + i).rightJustified(4, '0') + "\r\n";
        QCOMPARE(::write(peer->fd(), part.constData(), size_t(part.size())), ssize_t(part.size()));
        sent += part;
        QTest::qWait(30);
    }
    QVERIFY(sent.size() > 3 * 4096);
    QTest::qWait(100);
    peer->hangUp();
    QTRY_VERIFY(!comm.portOpen());
    QCOMPARE(takeAll(comm).join(QString()).toLatin1(), sent);
}

void TstQtSerialControl::deviceWithoutCountersIsAskedOncePerOpen()
{
    CountedPort port;
    if (!port.peer->ok())
        QSKIP("no pseudo-terminal");
    auto &[dir, peer, script, comm, log] = port;
    script.available = false;
    QCOMPARE(openLikeCommOpen(comm), 0);
    QCOMPARE(script.reads, 1);

    peer->write("O\r\n");
    QTRY_COMPARE(log.pull(comm), 3);
    QTest::qWait(120); // long enough for a reading of a silent line
    QCOMPARE(takeAll(comm), (QStringList{"O", "\r", "\n"}));
    OnCommLog::passes();
    QCOMPARE(script.reads, 1);
    QCOMPARE(log.codes, QList<int>{});

    // The next open may be another device behind the same name.
    QCOMPARE(comm.setPortOpen(false), 0);
    script.available = true;
    QCOMPARE(comm.setPortOpen(true), 0);
    QCOMPARE(script.reads, 2);
    ++script.counts.overrun;
    peer->write("x");
    QTRY_COMPARE(log.pull(comm), 1);
    OnCommLog::passes();
    QCOMPARE(log.codes, QList<int>{1006});
}

void TstQtSerialControl::realPseudoTerminalRaisesNothing()
{
    QTemporaryDir dir;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(dir, peer))
        QSKIP("no pseudo-terminal");
    QtSerialControl comm(dir.path()); // the system's own counters, which a pseudo-terminal lacks
    OnCommLog log(comm);
    QCOMPARE(openLikeCommOpen(comm), 0);

    peer->write("gc\r\nO\r\n");
    QTRY_COMPARE(log.pull(comm), 7);
    QTest::qWait(120);
    QCOMPARE(takeAll(comm).join(QString()), QStringLiteral("gc\r\nO\r\n"));
    OnCommLog::passes();
    QCOMPARE(log.codes, QList<int>{});
}

void TstQtSerialControl::lineErrorShowsWhileAVerdictIsAwaited()
{
    TestEnv t;
    std::unique_ptr<PtyPeer> peer;
    if (!makePeer(t.dir, peer))
        QSKIP("no pseudo-terminal");
    CounterScript script;
    QtSerialControl comm(t.dir.path(), std::make_unique<ScriptedCounters>(script));
    QCOMPARE(openLikeCommOpen(comm), 0);
    t.state.comm.PTN = QStringLiteral("1");
    ScreenStatus status(t.clock);
    Environment env{status.clock(), t.prompts, nullptr, nullptr};
    InstrumentLink link(env, t.state, status, comm, PanelAccess{});
    status.show(QStringLiteral("計測スタート"));

    // A framing error leaves a NUL in the stream; the verdict follows.
    ++script.counts.framing;
    peer->write(QByteArray("\0O\r\n", 4));
    QThread::msleep(50); // in the pseudo-terminal before the virtual-time wait begins
    QCOMPARE(link.waitForAck(), 0);
    // The error text is on screen for its 2-second pause; the verdict wait's dots follow it.
    QVERIFY(status.pauses().contains(
        ScreenStatus::Pause{QStringLiteral("Com1 : Framing error detected"), 2000}));
    QVERIFY2(status.text().startsWith(QStringLiteral("Com1 : Framing error detected")),
             qPrintable(status.text()));
}

QTEST_MAIN(TstQtSerialControl)
#include "tst_qtserialcontrol.moc"
