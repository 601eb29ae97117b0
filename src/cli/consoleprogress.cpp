/*
 * Shows download progress on a Console: a 24-cell bar with a count when a maximum is known,
 * otherwise a spinner with a line count, each followed by the rate since construction. Redraws are
 * throttled by the clock: a terminal gets its transient line redrawn, while other output gets a
 * summary line. The destructor clears the transient line and writes a final summary.
 */
#include "consoleprogress.h"

#include "console.h"
#include "core/clock.h"

ConsoleProgress::ConsoleProgress(Console &console, const Clock &clock, const QString &caption)
    : m_console(console), m_clock(clock), m_caption(caption), m_startMs(clock.monotonicMs()),
      m_lastDrawMs(m_startMs)
{}

ConsoleProgress::~ConsoleProgress()
{
    m_console.clearTransient();
    // Writes the final line only if lines were counted or a maximum was set, so a progress never
    // fed leaves nothing behind.
    if (m_lines > 0 || m_max > 0)
        m_console.line(summary());
}

void ConsoleProgress::setMax(int max)
{
    if (max <= 0)
        return;
    m_max = max;
    if (m_value > max)
        m_value = max;
    update(true);
}

void ConsoleProgress::setValue(int value)
{
    // Drops values outside 0..max, and any value given before a maximum exists.
    if (m_max <= 0 || value < 0 || value > m_max)
        return;
    m_value = value;
    update(false);
}

void ConsoleProgress::lineReceived()
{
    ++m_lines;
    update(false);
}

double ConsoleProgress::recordsPerSecond() const
{
    const qint64 elapsed = m_clock.monotonicMs() - m_startMs;
    // Counts records when a maximum is known, else lines; for example, 150 records after 3000 ms
    // gives 50 per second.
    const int done = m_max > 0 ? m_value : m_lines;
    return elapsed > 0 ? done * 1000.0 / double(elapsed) : 0.0;
}

QString ConsoleProgress::summary() const
{
    const QString speed = QStringLiteral("  (%1 件/秒)").arg(qRound64(recordsPerSecond()));
    if (m_max > 0)
        return m_caption + QStringLiteral("%1 / %2").arg(m_value).arg(m_max) + speed;
    return m_caption + QStringLiteral("%1 行").arg(m_lines) + speed;
}

QString ConsoleProgress::bar() const
{
    constexpr int kWidth = 24;
    if (m_max <= 0) {
        static const char spinner[] = {'|', '/', '-', '\\'};
        return QString(QLatin1Char(spinner[m_spin % 4])) + QLatin1Char(' ') + summary();
    }
    // For example, 30 of 120 at width 24 fills 6 cells and leaves 18 dots.
    const int filled = int(qint64(m_value) * kWidth / m_max);
    return QString(QLatin1Char('[')) + QString(filled, QLatin1Char('#')) +
           QString(kWidth - filled, QLatin1Char('.')) + QStringLiteral("] ") + summary();
}

void ConsoleProgress::update(bool force)
{
    const qint64 now = m_clock.monotonicMs();
    const qint64 every = m_console.isTerminal() ? kRedrawMs : kLogLineMs;
    if (!force && now - m_lastDrawMs < every)
        return;
    m_lastDrawMs = now;
    ++m_spin;
    if (m_console.isTerminal())
        m_console.transient(bar());
    else if (!force)
        m_console.line(summary());
}

ProgressFactory consoleProgressFactory(Console &console, const Clock &clock)
{
    return [&console, &clock](const QString &caption) -> std::unique_ptr<DownloadProgress> {
        return std::make_unique<ConsoleProgress>(console, clock, caption);
    };
}
