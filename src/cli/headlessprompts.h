#pragma once

#include "core/prompts.h"

class Console;

// Message boxes of a run without a person: each is written to standard error, line by line. The
// run decides its exit status by the outcomes the operations return, never by what was shown
// here. A question (OK or Cancel) is answered Cancel, the answer that starts nothing nobody asked
// for; the operations a command-line run uses raise none today.
class HeadlessPrompts final : public Prompts
{
  public:
    explicit HeadlessPrompts(Console &console) : m_console(console) {}

    void message(const QString &text) override;
    bool confirm(const QString &text) override;

  private:
    Console &m_console;
};
