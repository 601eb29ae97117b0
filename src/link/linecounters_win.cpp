#include "linecounters.h"

#include <qt_windows.h>

namespace {

// Windows keeps no totals, only flags that say "at least one since the last look", and the look
// (ClearCommError) clears them. Each flag seen counts one up here, so growth reads the same as on
// a system with real totals.
class WindowsLineCounters final : public LineCounters
{
  public:
    bool read(PortHandle handle, LineErrorCounts &counts) override
    {
        DWORD errors = 0;
        if (handle == INVALID_HANDLE_VALUE || !::ClearCommError(handle, &errors, nullptr))
            return false;
        if (errors & CE_BREAK)
            ++m_totals.breaks;
        if (errors & CE_FRAME)
            ++m_totals.framing;
        if (errors & CE_OVERRUN)
            ++m_totals.overrun;
        if (errors & CE_RXOVER)
            ++m_totals.bufferOverflow;
        if (errors & CE_RXPARITY)
            ++m_totals.parity;
        counts = m_totals;
        return true;
    }

  private:
    LineErrorCounts m_totals;
};

} // namespace

std::unique_ptr<LineCounters> makeLineCounters()
{
    return std::make_unique<WindowsLineCounters>();
}
