/*
 * A virtual clock for tests. Wall time is kept as a base plus the monotonic count, so setNow() and
 * every advance stay consistent. Scheduled actions sit in a multimap keyed by due moment.
 * doEvents() runs the ones already due and then Qt's events, and waitForEvents() first jumps ahead
 * to the earliest due action within its limit.
 */
#include "fakeclock.h"

#include <QCoreApplication>

FakeClock::FakeClock() : m_wallAtZero(QDate(2026, 4, 1), QTime(9, 0, 0)) {}

QDateTime FakeClock::now() const
{
    return m_wallAtZero.addMSecs(m_mono);
}

void FakeClock::setNow(const QDateTime &wall)
{
    // Example: setNow(W) at monotonic 500 stores W minus 500 ms, so now() returns W, and after
    // sleep(100) it returns W plus 100 ms.
    m_wallAtZero = wall.addMSecs(-m_mono);
}

void FakeClock::sleep(int ms)
{
    sleeps.append(ms);
    // A negative pause is still recorded in sleeps but does not move time back.
    m_mono += qMax(0, ms);
}

void FakeClock::at(qint64 msFromNow, std::function<void()> action)
{
    // Equal due moments run in the order they were scheduled, and a negative delay makes the
    // action due at once.
    m_actions.emplace(m_mono + msFromNow, std::move(action));
}

void FakeClock::runDue()
{
    // An action may schedule further actions; take one at a time.
    while (!m_actions.empty() && m_actions.begin()->first <= m_mono) {
        auto action = std::move(m_actions.begin()->second);
        m_actions.erase(m_actions.begin());
        action();
    }
}

void FakeClock::doEvents()
{
    ++doEventsCalls;
    runDue();
    QCoreApplication::processEvents();
}

void FakeClock::waitForEvents(int maxMs)
{
    ++doEventsCalls;
    const qint64 limit = m_mono + qMax(0, maxMs);
    // Example: at 1000 with maxMs 50, an action due at 1020 sets time to 1020, and one due at 2000
    // leaves it at 1050; qMax keeps an overdue action from moving time back.
    if (!m_actions.empty() && m_actions.begin()->first <= limit)
        m_mono = qMax(m_mono, m_actions.begin()->first);
    else
        m_mono = limit;
    runDue();
    QCoreApplication::processEvents();
}
