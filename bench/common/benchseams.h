#pragma once

// The seams the export benchmarks run the real export frame with: no waiting, messages printed,
// the file dialog answered at once.

#include "core/clock.h"
#include "core/filedialog.h"
#include "core/prompts.h"

#include <QDateTime>

#include <cstdio>
#include <optional>

class NoWaitClock final : public Clock
{
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return 0; }
    void sleep(int) override {}
    void doEvents() override {}
    void waitForEvents(int) override {}
};

class PrintedPrompts final : public Prompts
{
  public:
    void message(const QString &text) override { std::printf("message: %s\n", qPrintable(text)); }
    bool confirm(const QString &) override { return true; }
};

class FixedDialog final : public FileDialog
{
  public:
    QString answer;

  protected:
    std::optional<QString> choose(bool) override { return answer; }
};
