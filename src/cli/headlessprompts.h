#pragma once

#include "core/prompts.h"

class Console;

// Message boxes of a run without a person. Every message the operations raise reports a failure
// (a port that did not open, a command the instrument refused or did not answer, a file that
// could not be read or written), so each is written to standard error, line by line, and counted:
// the run decides its exit status by what was raised during each step. A question (OK or
// Cancel) is answered Cancel, the answer that starts nothing nobody asked for; the operations a
// command-line run uses raise none today.
class HeadlessPrompts final : public Prompts
{
  public:
    explicit HeadlessPrompts(Console &console) : m_console(console) {}

    void message(const QString &text) override;
    bool confirm(const QString &text) override;

    int count() const { return m_count; }
    const QString &last() const { return m_last; }

  private:
    Console &m_console;
    int m_count = 0;
    QString m_last;
};
