#pragma once

#include "linecounters.h"
#include "portlock.h"
#include "portplatform.h"
#include "serialcontrol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <memory>

// The numbers openPort's failure box shows, the classic serial control's where one fits, so users
// and old manuals recognise them. 13 and 6 do not come from the control: they are the conversion
// of a port setting that is not a number, or one too large for the control.
//   6     overflow: the port number does not fit a 16-bit integer
//   13    type mismatch: the port setting is not a number
//   8002  invalid port number (out of range, or no such device)
//   8005  port already open
//   8010  hardware not available or in use (the open was refused)
//   8015  could not set the line settings (a text that does not parse, or one the device refuses)
namespace SerialError {
constexpr int Overflow = 6;
constexpr int TypeMismatch = 13;
constexpr int InvalidPortNumber = 8002;
constexpr int PortAlreadyOpen = 8005;
constexpr int PortNotAvailable = 8010;
constexpr int CannotSetSettings = 8015;
} // namespace SerialError

// Line settings "9600,N,8,1" (baud, parity N/O/E/M/S, data bits, stop bits 1/1.5/2).
struct LineSettings
{
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};
// False when the text does not read as line settings.
bool parseLineSettings(const QString &text, LineSettings &out);

// Decoded characters waiting to be read: one string, not an allocation per character, so a fast
// sender costs two bytes a character at most.
class DecodedChars
{
  public:
    void clear()
    {
        m_text.clear();
        m_next = 0;
    }
    bool empty() const { return m_next >= m_text.size(); }
    qsizetype size() const { return m_text.size() - m_next; }
    void push_back(QChar c) { m_text.append(c); }
    QString takeFront();

  private:
    QString m_text;
    qsizetype m_next = 0;
};

// The serial control over QSerialPort. Characters arrive decoded from code page 932, one per
// input() call; a double-byte character is handed out whole once both bytes have come.
// Qt 6 reports no parity, framing, break or overrun conditions, so the driver's own error counters
// are read whenever the port is read, and commEventRaised is raised for each kind that grew (break
// 1001, framing 1004, overrun 1006, receive buffer overflow 1008, parity 1009), also while the port
// is open and no operation reads it. commEventRaised is not raised for received characters or a
// drained transmit buffer, which the operations ignore anyway (they poll).
class QtSerialControl final : public SerialControl
{
    Q_OBJECT

  public:
    explicit QtSerialControl(const QString &programFolder, QObject *parent = nullptr);
    // With the line-error counters of counters instead of the driver's.
    QtSerialControl(const QString &programFolder, std::unique_ptr<LineCounters> counters,
                    QObject *parent = nullptr);
    ~QtSerialControl() override;

    int setCommPort(int port) override;
    int setSettings(const QString &settings) override;
    int setInputLen(int length) override;
    int setDTREnable(bool on) override;
    int setRTSEnable(bool on) override;
    int setRThreshold(int count) override;
    int setSThreshold(int count) override;
    int setPortOpen(bool open) override;
    bool portOpen() const override;

    int inBufferCount() override;
    void clearInBuffer() override;
    void output(const QString &text) override;
    QString input() override;
    int commEvent() const override;
    QString openFailureDetail() const override { return m_openFailureDetail; }

    // The device the port number resolves to (for messages and tests).
    QString portName() const
    {
        return m_device.isEmpty() ? serialPortName(m_port, m_programFolder) : m_device;
    }
    // Every port number leads to device instead (a device named on the command line).
    void setDevice(const QString &device) { m_device = device; }

  private:
    // Takes bytes from the port and decodes them, a bounded amount ahead of the reads unless
    // everything is asked for (the port is about to close).
    void pull(bool everything = false);
    void checkLineErrors(bool gotBytes);
    void watchLineErrors();
    void raiseNextLineError();
    void postLineError();
    void onError(QSerialPort::SerialPortError error);
    int applySettings();
    int openPort();
    // The port as the traffic log names it.
    QString logPort() const { return QStringLiteral("COM%1").arg(m_port); }

    QString m_programFolder;
    QString m_device;
    QSerialPort m_serial;
    // Held from a successful open to the close (see PortLock).
    std::unique_ptr<PortLock> m_lock;
    QString m_openFailureDetail;
    int m_port = 1;
    LineSettings m_settings;
    QString m_settingsText = QStringLiteral("9600,N,8,1");
    bool m_dtr = false;
    bool m_rts = false;
    int m_commEvent = 0;
    // The device went away; the port is closed once the event loop runs again.
    bool m_gone = false;
    // Bytes pulled from the port but not yet decoded (a lead byte waiting for its partner).
    QByteArray m_pending;
    DecodedChars m_chars;

    std::unique_ptr<LineCounters> m_counters;
    // False once the device has refused its counters, until the port opens again.
    bool m_countersReadable = false;
    LineErrorCounts m_lastCounts;
    QElapsedTimer m_sinceCountersRead;
    // Reads the counters while the port is open and idle, so a break on a quiet line shows
    // within a second and not only at the next operation.
    QTimer m_idleLineCheck;
    // Line errors found but not yet raised, oldest first; a kind waits here at most once.
    QList<int> m_lineErrors;
    bool m_raisePosted = false;
};

// The real serial control for a run whose program folder is programFolder.
std::unique_ptr<SerialControl> makeQtSerial(const QString &programFolder);
