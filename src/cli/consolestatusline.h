#pragma once

#include "core/statusline.h"

class Console;

// The status line of a command-line run: each text the windows would show becomes one line on
// standard error, in the same order. The dots a waiting command appends extend the line instead
// of repeating it, and the download's per-record texts ("...k / n") are left to its progress
// display. Its pauses do not wait: they are there for people watching a label.
class ConsoleStatusLine final : public StatusLine
{
  public:
    ConsoleStatusLine(Console &console, Clock &clock);

  protected:
    void display(const QString &text) override;
    void hold(int ms) override { Q_UNUSED(ms); }

  private:
    Console &m_console;
    QString m_shown;
};
