#pragma once

#include "core/clock.h"
#include "core/progress.h"
#include "core/prompts.h"
#include "core/statusline.h"

#include <QList>
#include <QString>
#include <QStringList>

// A status line that knows what a person would see. A text reaches the screen only when it is
// painted or when events run (the label repaints itself then); the fixed pauses process no
// events. So tests hand out clock() to the code under test, and ScreenStatus notes the text on
// screen at every event pass, every message box and the start of every pause.
class ScreenStatus final : public StatusLine
{
  public:
    struct Pause
    {
        QString screen;
        int ms;
        friend bool operator==(const Pause &a, const Pause &b)
        {
            return a.screen == b.screen && a.ms == b.ms;
        }
    };

    explicit ScreenStatus(Clock &inner);

    // The clock the code under test must use, so that its event passes and pauses are seen.
    Clock &clock() { return m_clock; }
    // Prompts that note the screen when a box opens (a modal box runs events, so it paints).
    Prompts &prompts(Prompts &inner);

    // What is on screen now.
    QString onScreen() const { return m_screen; }
    // Every text that reached the screen, in order (a text repeated in a row counted once).
    QStringList screens;
    // Every text set, in order (repeats in a row counted once): what the code asked for.
    QStringList shown;
    // The text on screen at the start of each pause of at least minMs (the polls of the waits
    // pause 5 to 50 ms; the fixed pauses are 60 ms and longer).
    QList<Pause> pauses(int minMs = 60) const;
    // The text on screen as each message box opened.
    QStringList atBoxes;

  protected:
    void display(const QString &text) override;
    void paint() override { reachScreen(); }

  private:
    class ObservingClock final : public Clock
    {
      public:
        ObservingClock(ScreenStatus &owner, Clock &inner) : m_owner(owner), m_inner(inner) {}
        QDateTime now() const override { return m_inner.now(); }
        qint64 monotonicMs() const override { return m_inner.monotonicMs(); }
        void sleep(int ms) override;
        void doEvents() override;
        void waitForEvents(int maxMs) override;

      private:
        ScreenStatus &m_owner;
        Clock &m_inner;
    };
    class ObservingPrompts final : public Prompts
    {
      public:
        ObservingPrompts(ScreenStatus &owner, Prompts &inner) : m_owner(owner), m_inner(inner) {}
        void message(const QString &text) override;
        bool confirm(const QString &text) override;

      private:
        ScreenStatus &m_owner;
        Prompts &m_inner;
    };

    void reachScreen();

    ObservingClock m_clock;
    std::unique_ptr<ObservingPrompts> m_prompts;
    QString m_screen;
    QList<Pause> m_pauses;
};

// A progress display that remembers what it was given.
class RecordingProgress final : public DownloadProgress
{
  public:
    struct State
    {
        bool exists = false;
        QString caption;
        int max = 100;
        int value = 0;
    };
    RecordingProgress(State &state, const QString &caption) : m_state(state)
    {
        m_state = {true, caption, 100, 0};
    }
    ~RecordingProgress() override { m_state.exists = false; }
    void setMax(int max) override
    {
        if (max > 0)
            m_state.max = max;
    }
    void setValue(int value) override
    {
        if (value >= 0 && value <= m_state.max)
            m_state.value = value;
    }

    // A factory for Environment::makeProgress that reports into state.
    static ProgressFactory factory(State &state)
    {
        return [&state](const QString &caption) {
            return std::make_unique<RecordingProgress>(state, caption);
        };
    }

  private:
    State &m_state;
};
