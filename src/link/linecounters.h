#pragma once

#include <QList>
#include <QSerialPort>

#include <memory>
#include <utility>

// The native descriptor that QSerialPort::handle() gives: a file descriptor, or a Windows HANDLE.
// QSerialPort keeps the name of its type private.
using PortHandle = decltype(std::declval<const QSerialPort &>().handle());

// Running totals of the line errors a serial driver has seen on a port. Only growth means
// anything: what the totals held before the port was opened is no concern of this session.
struct LineErrorCounts
{
    quint32 breaks = 0;
    quint32 framing = 0;
    quint32 overrun = 0;        // the UART's own receive register
    quint32 bufferOverflow = 0; // the driver's receive buffer
    quint32 parity = 0;
};

// The serial control's event codes for the line errors a driver counts.
namespace LineErrorCode {
constexpr int Break = 1001;
constexpr int Framing = 1004;
constexpr int Overrun = 1006;
constexpr int BufferOverflow = 1008;
constexpr int Parity = 1009;
} // namespace LineErrorCode

// The serial control's text for a line-error event code (those above and the modem-line events
// 1002, 1003, 1007, 1010, 1011), as the status line and the traffic log show it; null for a code
// that is no line error.
const char *lineErrorText(int code);

// The codes of the kinds that grew from before to now, once each however much they grew, in the
// order the line-error handler tests them (break, framing, overrun, buffer overflow, parity).
QList<int> grownLineErrors(const LineErrorCounts &before, const LineErrorCounts &now);

// Where the totals come from: the driver of this system, or a test's script.
class LineCounters
{
  public:
    virtual ~LineCounters() = default;
    // The totals for the open port behind handle. False when the device keeps none (a
    // pseudo-terminal, many USB adapters) or cannot be asked; nothing is raised for it then.
    virtual bool read(PortHandle handle, LineErrorCounts &counts) = 0;
};

// The driver's counters on Linux and Windows; elsewhere a source that never has any.
std::unique_ptr<LineCounters> makeLineCounters();
