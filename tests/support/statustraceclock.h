#pragma once

#include "core/clock.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Forwards to another clock and notes what the status line shows at every fixed pause and every
// run of events: the moments a text stays on screen for a person to read. What "shows" means is
// the test's to say: the label's text, or what the label last painted.
class StatusTraceClock final : public Clock
{
  public:
    explicit StatusTraceClock(Clock &inner) : m_inner(inner) {}

    QDateTime now() const override { return m_inner.now(); }
    qint64 monotonicMs() const override { return m_inner.monotonicMs(); }
    void sleep(int ms) override
    {
        note(QStringLiteral("sleep %1").arg(ms));
        // The polls of the waits sleep 5 to 50 ms; the pauses are 60 ms and longer.
        if (screen && ms >= 60)
            pauses.append({ms, screen()});
        m_inner.sleep(ms);
    }
    void doEvents() override
    {
        note(QStringLiteral("events"));
        m_inner.doEvents();
    }
    void waitForEvents(int maxMs) override
    {
        note(QStringLiteral("wait"));
        m_inner.waitForEvents(maxMs);
    }

    // The text on screen now; while unset, an empty one, and no pauses are noted.
    std::function<QString()> screen;
    // Every pause and run of events in order: "sleep 500: Ready", "events: ...", "wait: ...".
    QStringList log;
    // The pauses of 60 ms and more, each with the text on screen as it began.
    QList<QPair<int, QString>> pauses;
    // The same as "500 Ready".
    QStringList pauseLines() const
    {
        QStringList out;
        for (const auto &pause : pauses)
            out << QStringLiteral("%1 %2").arg(pause.first).arg(pause.second);
        return out;
    }

  private:
    void note(const QString &what)
    {
        log << what + QStringLiteral(": ") + (screen ? screen() : QString());
    }

    Clock &m_inner;
};
