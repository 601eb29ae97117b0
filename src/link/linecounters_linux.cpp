#include "linecounters.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

// The kernel counts line errors per port; TIOCGICOUNT hands out the totals without touching them.
// Drivers that keep none (pseudo-terminals, several USB adapters) refuse it with ENOTTY or EINVAL.
class LinuxLineCounters final : public LineCounters
{
  public:
    bool read(PortHandle handle, LineErrorCounts &counts) override
    {
        serial_icounter_struct icount{};
        if (handle < 0 || ::ioctl(handle, TIOCGICOUNT, &icount) != 0)
            return false;
        counts.breaks = static_cast<quint32>(icount.brk);
        counts.framing = static_cast<quint32>(icount.frame);
        counts.overrun = static_cast<quint32>(icount.overrun);
        counts.bufferOverflow = static_cast<quint32>(icount.buf_overrun);
        counts.parity = static_cast<quint32>(icount.parity);
        return true;
    }
};

} // namespace

std::unique_ptr<LineCounters> makeLineCounters()
{
    return std::make_unique<LinuxLineCounters>();
}
