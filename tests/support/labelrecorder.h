#pragma once

#include "core/clock.h"
#include "core/prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;

// The sequence of texts a status label showed. QLabel::setText is neither virtual nor a signal,
// so the label is sampled at every point where an operation hands control away: each call into the
// clock, the prompts, the serial control or the panel (see ObservedClock/ObservedPrompts). A text
// shows on screen only at such a point anyway, when events run or the program waits.
class LabelRecorder
{
  public:
    struct Entry
    {
        qint64 ms;
        QString text;
    };

    LabelRecorder(const QLabel &label, const Clock &clock) : m_label(label), m_clock(clock) {}

    // Records the label's text when it differs from the last one recorded.
    void sample();
    // Every text in order (samples once more first, so the final text is there).
    QStringList texts();
    // The virtual moment a text was first seen, or -1.
    qint64 firstAt(const QString &text);
    void clear() { entries.clear(); }

    QList<Entry> entries;

  private:
    const QLabel &m_label;
    const Clock &m_clock;
};

// A clock that runs a step hook around every call and forwards to another clock.
class ObservedClock final : public Clock
{
  public:
    ObservedClock(Clock &inner, std::function<void()> step)
        : m_inner(inner), m_step(std::move(step))
    {}

    QDateTime now() const override { return m_inner.now(); }
    qint64 monotonicMs() const override { return m_inner.monotonicMs(); }
    void sleep(int ms) override;
    void doEvents() override;
    void waitForEvents(int maxMs) override;

  private:
    Clock &m_inner;
    std::function<void()> m_step;
};

// Prompts that run a step hook before each box and forward to other prompts.
class ObservedPrompts final : public Prompts
{
  public:
    ObservedPrompts(Prompts &inner, std::function<void()> step)
        : m_inner(inner), m_step(std::move(step))
    {}

    void message(const QString &text) override;
    bool confirm(const QString &text) override;

  private:
    Prompts &m_inner;
    std::function<void()> m_step;
};
