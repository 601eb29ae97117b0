#pragma once

#include "core/clock.h"

#include <QList>

#include <functional>
#include <map>

// Virtual time: sleep() and waitForEvents() move the clock, and actions scheduled for a moment
// (bytes arriving, a click) run inside doEvents()/waitForEvents() once that moment has come, the
// way real events arrive while an operation polls.
class FakeClock final : public Clock
{
  public:
    FakeClock();

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_mono; }
    void sleep(int ms) override;
    void doEvents() override;
    void waitForEvents(int maxMs) override;

    void setNow(const QDateTime &wall);
    // Runs action at the first doEvents() at or after msFromNow of virtual time.
    void at(qint64 msFromNow, std::function<void()> action);
    // Runs action at the next doEvents().
    void onNextEvents(std::function<void()> action) { at(0, std::move(action)); }
    void advance(qint64 ms) { m_mono += ms; }

    // The fixed pauses taken, in order (sleep() only).
    QList<int> sleeps;
    int doEventsCalls = 0;

  private:
    void runDue();

    QDateTime m_wallAtZero;
    qint64 m_mono = 0;
    std::multimap<qint64, std::function<void()>> m_actions;
};
