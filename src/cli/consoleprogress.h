#pragma once

#include "core/progress.h"

#include <QString>

class Clock;
class Console;

// The download's progress on standard error. On a terminal: a bar with the records done, the
// records in total and the speed, redrawn in place; without a count from the instrument, a
// spinner with the number of lines. Elsewhere (a log file, a pipe): a plain line now and then.
// Either way a last line with the final figures when the download ends.
class ConsoleProgress final : public DownloadProgress
{
  public:
    // A terminal is redrawn at most this often, a log written at most this often.
    static constexpr qint64 kRedrawMs = 100;
    static constexpr qint64 kLogLineMs = 5000;

    ConsoleProgress(Console &console, const Clock &clock, const QString &caption);
    ~ConsoleProgress() override;

    void setMax(int max) override;
    void setValue(int value) override;
    void lineReceived() override;

    // The progress as a plain text (what the log lines and the last line say).
    QString summary() const;

  private:
    void update(bool force);
    QString bar() const;
    double recordsPerSecond() const;

    Console &m_console;
    const Clock &m_clock;
    QString m_caption;
    int m_max = 0;
    int m_value = 0;
    int m_lines = 0;
    int m_spin = 0;
    qint64 m_startMs;
    qint64 m_lastDrawMs;
};

// The factory a command-line run hands its operations.
ProgressFactory consoleProgressFactory(Console &console, const Clock &clock);
