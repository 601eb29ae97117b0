#pragma once

#include "clock.h"

#include <QString>

// The status line an operation reports on. It keeps the text; a window shows it in its label
// (the derived class), and where no window shows one the texts go nowhere. A text reaches the
// screen at the next event pass; a fixed pause processes no events, so pause() paints the current
// text first, or nobody would ever see a text such as "...完了" that stands only for the pause
// that follows it.
class StatusLine
{
  public:
    explicit StatusLine(Clock &clock) : m_clock(clock) {}
    virtual ~StatusLine() = default;
    StatusLine(const StatusLine &) = delete;
    StatusLine &operator=(const StatusLine &) = delete;

    const QString &text() const { return m_text; }
    void show(const QString &text)
    {
        m_text = text;
        display(m_text);
    }
    void appendDot() { show(m_text + QLatin1Char('.')); }
    // The current text is on screen for the whole pause; no events are processed meanwhile.
    void pause(int ms)
    {
        paint();
        hold(ms);
    }
    void showAndPause(const QString &text, int ms)
    {
        show(text);
        pause(ms);
    }

  protected:
    // Hands the text to what shows it, to be drawn at the next event pass.
    virtual void display(const QString &text) { Q_UNUSED(text); }
    // Draws the current text before returning, without an event pass (which would let clicks
    // run inside the pause).
    virtual void paint() {}
    // The pause itself. A line that nobody watches (a script's) has no reason to wait.
    virtual void hold(int ms) { m_clock.sleep(ms); }

  private:
    Clock &m_clock;
    QString m_text;
};
