#include "linecounters.h"

namespace {

// No portable way to ask a driver for its line errors here; nothing is raised for them.
class NoLineCounters final : public LineCounters
{
  public:
    bool read(PortHandle, LineErrorCounts &) override { return false; }
};

} // namespace

std::unique_ptr<LineCounters> makeLineCounters()
{
    return std::make_unique<NoLineCounters>();
}
