/*
 * Tracks which status text a person would actually see. display() collects every text the code
 * set. The clock and prompt wrappers call reachScreen() at each event pass and each box, and
 * reachScreen() copies the current text into the on-screen record. Pauses note the on-screen text
 * without updating it, because a pause paints nothing.
 */
#include "screenstatus.h"

// The clock is handed to the base before it is built; the base only keeps the reference.
ScreenStatus::ScreenStatus(Clock &inner) : StatusLine(m_clock), m_clock(*this, inner) {}

void ScreenStatus::display(const QString &text)
{
    // Only a change from the last text set is appended.
    if (shown.isEmpty() || shown.last() != text)
        shown.append(text);
}

Prompts &ScreenStatus::prompts(Prompts &inner)
{
    m_prompts = std::make_unique<ObservingPrompts>(*this, inner);
    return *m_prompts;
}

QList<ScreenStatus::Pause> ScreenStatus::pauses(int minMs) const
{
    QList<Pause> out;
    // Example: with pauses of 5, 60 and 200 ms and minMs 60, the last two are returned.
    for (const Pause &p : m_pauses)
        if (p.ms >= minMs)
            out.append(p);
    return out;
}

void ScreenStatus::reachScreen()
{
    m_screen = text();
    if (screens.isEmpty() || screens.last() != m_screen)
        screens.append(m_screen);
}

void ScreenStatus::ObservingClock::sleep(int ms)
{
    // The text recorded is the one last reached, not the one last set: a text set just before a
    // pause was never painted.
    m_owner.m_pauses.append({m_owner.m_screen, ms});
    m_inner.sleep(ms);
}

void ScreenStatus::ObservingClock::doEvents()
{
    // Reaching the screen both before and after the inner call catches texts set by actions that
    // run inside it.
    m_owner.reachScreen();
    m_inner.doEvents();
    m_owner.reachScreen();
}

void ScreenStatus::ObservingClock::waitForEvents(int maxMs)
{
    m_owner.reachScreen();
    m_inner.waitForEvents(maxMs);
    m_owner.reachScreen();
}

void ScreenStatus::ObservingPrompts::message(const QString &text)
{
    m_owner.reachScreen();
    // The screen is brought up to date first, so the box records the text current as it opens.
    m_owner.atBoxes.append(m_owner.m_screen);
    m_inner.message(text);
}

bool ScreenStatus::ObservingPrompts::confirm(const QString &text)
{
    m_owner.reachScreen();
    m_owner.atBoxes.append(m_owner.m_screen);
    return m_inner.confirm(text);
}
