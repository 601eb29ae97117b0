/*
 * Writes each status text to standard error: a text that only adds a dot to the one before appends
 * that dot, per-record download texts are skipped, and others become lines.
 */
#include "consolestatusline.h"

#include "console.h"

namespace {

// "計測データ受信中..." followed by a count: one text per record, so told apart cheaply.
bool isRecordProgress(const QString &text)
{
    static const QString prefix = QStringLiteral("計測データ受信中...");
    // The size test keeps at() in range, and the digit test rejects most texts before the full
    // prefix comparison.
    return text.size() > prefix.size() && text.at(prefix.size()).isDigit() &&
           text.startsWith(prefix);
}

} // namespace

ConsoleStatusLine::ConsoleStatusLine(Console &console, Clock &clock)
    : StatusLine(clock), m_console(console)
{}

void ConsoleStatusLine::display(const QString &text)
{
    const bool dot = !m_shown.isEmpty() && text.size() == m_shown.size() + 1 &&
                     text.startsWith(m_shown) && text.endsWith(QLatin1Char('.'));
    // Kept even for skipped texts, so the next text's dot test compares against it.
    m_shown = text;
    if (dot)
        m_console.append(QStringLiteral("."));
    else if (!isRecordProgress(text))
        m_console.line(text);
}
