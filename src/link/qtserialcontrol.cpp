#include "qtserialcontrol.h"

#include "files/textfile.h"
#include "trafficlog.h"

#include <QFileInfo>

bool parseLineSettings(const QString &text, LineSettings &out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    LineSettings s;

    bool ok = false;
    const int baud = parts[0].toInt(&ok);
    if (!ok || baud <= 0)
        return false;
    s.baud = baud;

    const QString parity = parts[1].toUpper();
    if (parity == QLatin1String("N"))
        s.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("O"))
        s.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("E"))
        s.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("M"))
        s.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("S"))
        s.parity = QSerialPort::SpaceParity;
    else
        return false;

    const int bits = parts[2].toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return false;
    s.dataBits = static_cast<QSerialPort::DataBits>(bits);

    const QString stop = parts[3];
    if (stop == QLatin1String("1"))
        s.stopBits = QSerialPort::OneStop;
    else if (stop == QLatin1String("1.5"))
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == QLatin1String("2"))
        s.stopBits = QSerialPort::TwoStop;
    else
        return false;

    out = s;
    return true;
}

QtSerialControl::QtSerialControl(const QString &programFolder, QObject *parent)
    : QtSerialControl(programFolder, makeLineCounters(), parent)
{}

namespace {
// The port's own buffer holds what the program has not taken yet. Bounded, a pseudo-terminal or
// USB adapter holds back its sender instead of growing it for the length of a whole log; 1 MiB
// is still 18 minutes at 9,600 baud, far more than the program ever falls behind.
constexpr qint64 kReadBufferBytes = 1 << 20;
// Decoded ahead of the reads: enough to read a line or two without going back to the port.
constexpr qsizetype kDecodeAhead = 4096;
constexpr int kIdleLineCheckMs = 250;
} // namespace

QString DecodedChars::takeFront()
{
    QString ch(m_text.at(m_next++));
    if (m_next == m_text.size())
        clear();
    else if (m_next >= kDecodeAhead) {
        m_text.remove(0, m_next);
        m_next = 0;
    }
    return ch;
}

QtSerialControl::QtSerialControl(const QString &programFolder,
                                 std::unique_ptr<LineCounters> counters, QObject *parent)
    : SerialControl(parent), m_programFolder(programFolder), m_counters(std::move(counters))
{
    connect(&m_serial, &QSerialPort::errorOccurred, this, &QtSerialControl::onError);
    m_serial.setReadBufferSize(kReadBufferBytes);
    m_idleLineCheck.setInterval(kIdleLineCheckMs);
    connect(&m_idleLineCheck, &QTimer::timeout, this, [this] {
        if (portOpen())
            checkLineErrors(false);
        if (!m_countersReadable)
            m_idleLineCheck.stop();
    });
}

QtSerialControl::~QtSerialControl()
{
    if (m_serial.isOpen()) {
        m_serial.close();
        if (TrafficLog &log = TrafficLog::instance(); log.wanted())
            log.closed(logPort());
    }
    m_lock.reset();
}

int QtSerialControl::setCommPort(int port)
{
    if (portOpen())
        return SerialError::PortAlreadyOpen;
    if (port < 1 || port > 255)
        return SerialError::InvalidPortNumber;
    m_port = port;
    return 0;
}

int QtSerialControl::setSettings(const QString &settings)
{
    LineSettings parsed;
    if (!parseLineSettings(settings, parsed))
        return SerialError::CannotSetSettings;
    m_settings = parsed;
    m_settingsText = settings;
    if (m_serial.isOpen())
        return applySettings();
    return 0;
}

int QtSerialControl::setInputLen(int length)
{
    // Only one character per input() is offered; the operations read no other way.
    if (length != 1)
        return SerialError::CannotSetSettings;
    return 0;
}

int QtSerialControl::setDTREnable(bool on)
{
    m_dtr = on;
    // A pseudo-terminal or an adapter without modem lines refuses this; the instrument does not
    // need them, so that is not an error.
    if (m_serial.isOpen())
        m_serial.setDataTerminalReady(on);
    return 0;
}

int QtSerialControl::setRTSEnable(bool on)
{
    m_rts = on;
    if (m_serial.isOpen() && m_serial.flowControl() != QSerialPort::HardwareControl)
        m_serial.setRequestToSend(on);
    return 0;
}

// Receive and transmit notifications are not raised: the operations poll, and a signal per
// character would only cost time.
int QtSerialControl::setRThreshold(int count)
{
    return count < 0 ? SerialError::CannotSetSettings : 0;
}

int QtSerialControl::setSThreshold(int count)
{
    return count < 0 ? SerialError::CannotSetSettings : 0;
}

int QtSerialControl::applySettings()
{
    if (!m_serial.setBaudRate(m_settings.baud) || !m_serial.setParity(m_settings.parity) ||
        !m_serial.setDataBits(m_settings.dataBits) || !m_serial.setStopBits(m_settings.stopBits) ||
        !m_serial.setFlowControl(QSerialPort::NoFlowControl))
        return SerialError::CannotSetSettings;
    return 0;
}

int QtSerialControl::setPortOpen(bool open)
{
    TrafficLog &log = TrafficLog::instance();
    if (!open) {
        m_gone = false;
        if (m_serial.isOpen()) {
            m_serial.close();
            if (log.wanted())
                log.closed(logPort());
        }
        m_lock.reset();
        m_pending.clear();
        m_chars.clear();
        watchLineErrors();
        return 0;
    }
    if (m_gone) {
        m_gone = false;
        if (m_serial.isOpen() && log.wanted())
            log.closed(logPort());
        m_serial.close();
        m_lock.reset();
    }
    if (m_serial.isOpen())
        return SerialError::PortAlreadyOpen;

    const int err = openPort();
    if (log.wanted()) {
        if (err)
            log.openFailed(logPort(), err, portName());
        else
            log.opened(logPort(), m_settingsText, portName());
    }
    return err;
}

int QtSerialControl::openPort()
{
    m_openFailureDetail.clear();
    const QString name = portName();
    // Another program on the same device is refused before the device is touched where its lock
    // file tells, so that opening it cannot disturb the line of the one that holds it.
    auto lock = std::make_unique<PortLock>(name);
    if (QFileInfo::exists(name) && !lock->tryLock()) {
        m_openFailureDetail = lock->holder();
        return SerialError::PortNotAvailable;
    }
    m_serial.setPortName(lock->openName());
    if (!m_serial.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError why = m_serial.error();
        m_serial.clearError();
        if (why == QSerialPort::DeviceNotFoundError)
            return SerialError::InvalidPortNumber;
        return SerialError::PortNotAvailable;
    }
    if (!lock->lockDevice(m_serial.handle())) {
        m_serial.close();
        m_openFailureDetail = lock->holder();
        return SerialError::PortNotAvailable;
    }
    if (const int err = applySettings()) {
        m_serial.close();
        return err;
    }
    m_lock = std::move(lock);
    m_serial.setDataTerminalReady(m_dtr);
    m_serial.setRequestToSend(m_rts);
    m_serial.clearError();
    m_pending.clear();
    m_chars.clear();
    watchLineErrors();
    return 0;
}

bool QtSerialControl::portOpen() const
{
    return m_serial.isOpen() && !m_gone;
}

void QtSerialControl::pull(bool everything)
{
    // Also after the device went away: what it sent before is still in the port's buffer.
    if (!m_serial.isOpen())
        return;
    const qint64 available = m_serial.bytesAvailable();
    checkLineErrors(available > 0);
    // What is not decoded yet stays in the port's bounded buffer.
    if (available <= 0 || (!everything && m_chars.size() >= kDecodeAhead))
        return;
    const QByteArray bytes = everything ? m_serial.readAll() : m_serial.read(kDecodeAhead);
    if (TrafficLog &log = TrafficLog::instance(); log.wanted())
        log.received(logPort(), bytes);
    m_pending += bytes;
    qsizetype i = 0;
    while (i < m_pending.size()) {
        // A lead byte without a partner the code page defines stands alone, so a CR after it is
        // never lost.
        const Cp932::Char ch = Cp932::decodeOne(QByteArrayView(m_pending).sliced(i));
        if (ch.length == 0)
            break; // keep the lead byte until its partner comes
        m_chars.push_back(ch.character);
        i += ch.length;
    }
    m_pending.remove(0, i);
}

// Each reading compares the driver's totals with the previous one. Readings follow the reads of
// the port: whenever bytes have come, and now and then while the line is silent, so a break on a
// quiet line shows too without a system call at every poll.
void QtSerialControl::checkLineErrors(bool gotBytes)
{
    constexpr qint64 kSilentLineReadingMs = 50;
    if (!m_countersReadable || (!gotBytes && !m_sinceCountersRead.hasExpired(kSilentLineReadingMs)))
        return;
    m_sinceCountersRead.start();
    LineErrorCounts now;
    if (!m_counters->read(m_serial.handle(), now)) {
        m_countersReadable = false;
        return;
    }
    // One event per kind, however often it happened: a noisy cable must not queue a 2-second
    // pause of the handler for every damaged character.
    for (int code : grownLineErrors(m_lastCounts, now)) {
        if (TrafficLog &log = TrafficLog::instance(); log.wanted())
            log.lineError(logPort(), code);
        if (!m_lineErrors.contains(code))
            m_lineErrors.append(code);
    }
    m_lastCounts = now;
    postLineError();
}

// A newly opened port starts from the totals as they are: what happened before the open is not
// this session's. A closed port raises nothing more; a device that refused its counters is asked
// again at the next open, which may well be another adapter behind the same name.
void QtSerialControl::watchLineErrors()
{
    m_lineErrors.clear();
    m_countersReadable = m_serial.isOpen() && m_counters->read(m_serial.handle(), m_lastCounts);
    m_sinceCountersRead.start();
    if (m_countersReadable)
        m_idleLineCheck.start();
    else
        m_idleLineCheck.stop();
}

void QtSerialControl::raiseNextLineError()
{
    m_raisePosted = false;
    if (m_lineErrors.isEmpty())
        return;
    m_commEvent = m_lineErrors.takeFirst();
    emit commEventRaised();
    // The handler shows its text and pauses inside this event pass; posting the next error only
    // now gives it a pass of its own instead of one nested in the handler's, where it would paint
    // over that text at once.
    postLineError();
}

// The operations expect commEventRaised inside their event processing, not in the middle of a read.
void QtSerialControl::postLineError()
{
    if (m_lineErrors.isEmpty() || m_raisePosted)
        return;
    m_raisePosted = true;
    QMetaObject::invokeMethod(this, &QtSerialControl::raiseNextLineError, Qt::QueuedConnection);
}

int QtSerialControl::inBufferCount()
{
    pull();
    return static_cast<int>(m_chars.size());
}

void QtSerialControl::clearInBuffer()
{
    if (portOpen()) {
        m_serial.clear(QSerialPort::Input);
        const QByteArray dropped = m_serial.readAll();
        if (TrafficLog &log = TrafficLog::instance(); log.wanted() && !dropped.isEmpty())
            log.received(logPort(), dropped);
    }
    m_pending.clear();
    m_chars.clear();
}

void QtSerialControl::output(const QString &text)
{
    if (!portOpen())
        return;
    const QByteArray bytes = Cp932::encode(text);
    m_serial.write(bytes);
    if (TrafficLog &log = TrafficLog::instance(); log.wanted())
        log.sent(logPort(), bytes);
    // The operations pause without processing events; hand the bytes to the device now.
    m_serial.flush();
}

QString QtSerialControl::input()
{
    pull();
    if (m_chars.empty())
        return QString();
    return m_chars.takeFront();
}

int QtSerialControl::commEvent() const
{
    return m_commEvent;
}

void QtSerialControl::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        if (m_gone)
            break;
        // The device went away (an adapter pulled out; on Linux a hung-up line reads as end of
        // file, which Qt reports as a read error): the port reports closed from here on, so
        // the waits of a running operation end at once with their time-out outcome. What arrived
        // before stays readable, so a download keeps every complete line. The close itself waits
        // for the event loop: this runs inside the port's own notifier.
        m_serial.clearError();
        m_gone = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_gone && m_serial.isOpen()) {
                    pull(true);
                    m_serial.close();
                    if (TrafficLog &log = TrafficLog::instance(); log.wanted())
                        log.closed(logPort());
                    // Nobody talks on a port that is gone; another program may take it.
                    m_lock.reset();
                }
            },
            Qt::QueuedConnection);
        break;
    default:
        // Line errors come from the driver's counters (checkLineErrors); modem line requests
        // that the device does not support are no errors for the instrument either.
        break;
    }
}

std::unique_ptr<SerialControl> makeQtSerial(const QString &programFolder)
{
    return std::make_unique<QtSerialControl>(programFolder);
}
