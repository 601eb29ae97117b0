#pragma once

#include <QDateTime>

// Every wait of the program goes through this seam: the real one sleeps and processes window
// events, the test one moves virtual time and plays scripted events, so a 30-second time-out
// costs a test nothing.
class Clock
{
  public:
    virtual ~Clock() = default;

    // Wall-clock date and time, for schedules and for dates sent to the instrument.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for time-outs: a change of the computer's clock or midnight never
    // stretches or cuts a wait.
    virtual qint64 monotonicMs() const = 0;
    // A fixed pause that processes no window events.
    virtual void sleep(int ms) = 0;
    // Processes pending window events once and returns.
    virtual void doEvents() = 0;
    // Blocks in the event loop until an event has been processed or maxMs have passed, whichever
    // comes first; used by loops that would otherwise spin.
    virtual void waitForEvents(int maxMs) = 0;
};

class Deadline
{
  public:
    Deadline(const Clock &clock, qint64 ms) : m_clock(clock), m_end(clock.monotonicMs() + ms) {}
    bool expired() const { return m_clock.monotonicMs() >= m_end; }
    qint64 remainingMs() const { return qMax<qint64>(0, m_end - m_clock.monotonicMs()); }

  private:
    const Clock &m_clock;
    qint64 m_end;
};

class RealClock final : public Clock
{
  public:
    RealClock();
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    void sleep(int ms) override;
    void doEvents() override;
    void waitForEvents(int maxMs) override;

  private:
    qint64 m_start;
};
