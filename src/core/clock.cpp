/*
 * Implements the clock with real time: wall time from the system, monotonic milliseconds from
 * QDeadlineTimer, sleeps that block the thread, and event processing through the Qt event loop.
 */
#include "clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

RealClock::RealClock() : m_start(0) {}

QDateTime RealClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 RealClock::monotonicMs() const
{
    return QDeadlineTimer::current().deadline();
}

void RealClock::sleep(int ms)
{
    // A zero or negative pause returns at once.
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void RealClock::doEvents()
{
    QCoreApplication::processEvents();
}

void RealClock::waitForEvents(int maxMs)
{
    // A single-shot timer guarantees the blocking wait returns by maxMs even if nothing happens.
    QTimer wake;
    wake.setSingleShot(true);
    // A negative maxMs counts as 0, so the timer fires at once.
    wake.start(qMax(0, maxMs));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
