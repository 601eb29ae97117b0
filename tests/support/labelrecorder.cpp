/*
 * Records a label's text changes with their virtual moments, and forwards clock and prompt calls
 * with a step hook around them. That hook is the point where a test calls sample().
 */
#include "labelrecorder.h"

#include <QLabel>

void LabelRecorder::sample()
{
    const QString text = m_label.text();
    // Consecutive identical texts collapse into one entry, and each entry keeps the moment it was
    // first seen.
    if (entries.isEmpty() || entries.last().text != text)
        entries.append({m_clock.monotonicMs(), text});
}

QStringList LabelRecorder::texts()
{
    sample();
    QStringList out;
    for (const Entry &e : entries)
        out << e.text;
    return out;
}

qint64 LabelRecorder::firstAt(const QString &text)
{
    sample();
    for (const Entry &e : entries)
        if (e.text == text)
            return e.ms;
    return -1;
}

void ObservedClock::sleep(int ms)
{
    // The hook runs before and after, so a text set just before a pause and one set during the
    // inner call are both sampled.
    m_step();
    m_inner.sleep(ms);
    m_step();
}

void ObservedClock::doEvents()
{
    m_step();
    m_inner.doEvents();
    m_step();
}

void ObservedClock::waitForEvents(int maxMs)
{
    m_step();
    m_inner.waitForEvents(maxMs);
    m_step();
}

void ObservedPrompts::message(const QString &text)
{
    m_step();
    m_inner.message(text);
}

bool ObservedPrompts::confirm(const QString &text)
{
    m_step();
    return m_inner.confirm(text);
}
