#pragma once

#include "clock.h"

#include <QString>

// The status line an operation reports on: the settings window's status label, or a stand-in
// where no window shows one. A text set on it reaches the screen at the next event pass; a fixed
// pause processes no events, so pause() paints the current text first, or nobody would ever see
// a text such as "...完了" that is shown only for the pause that follows it.
class StatusLine
{
  public:
    explicit StatusLine(Clock &clock) : m_clock(clock) {}
    virtual ~StatusLine() = default;
    StatusLine(const StatusLine &) = delete;
    StatusLine &operator=(const StatusLine &) = delete;

    virtual QString text() const = 0;
    virtual void show(const QString &text) = 0;

    void appendDot() { show(text() + QLatin1Char('.')); }
    // The current text is on screen for the whole pause; no events are processed meanwhile.
    void pause(int ms)
    {
        paint();
        m_clock.sleep(ms);
    }
    void showAndPause(const QString &text, int ms)
    {
        show(text);
        pause(ms);
    }

  protected:
    // Puts the current text on screen before returning, without an event pass (which would let
    // clicks run inside the pause).
    virtual void paint() = 0;

  private:
    Clock &m_clock;
};
