#include "consolestatusline.h"

#include "console.h"

#include <QRegularExpression>

ConsoleStatusLine::ConsoleStatusLine(Console &console, Clock &clock)
    : StatusLine(clock), m_console(console)
{}

void ConsoleStatusLine::display(const QString &text)
{
    static const QRegularExpression recordProgress(
        QStringLiteral("^計測データ受信中\\.\\.\\.\\d+ / "));
    const bool dot = !m_shown.isEmpty() && text.size() == m_shown.size() + 1 &&
                     text.startsWith(m_shown) && text.endsWith(QLatin1Char('.'));
    m_shown = text;
    if (dot)
        m_console.append(QStringLiteral("."));
    else if (!recordProgress.match(text).hasMatch())
        m_console.line(text);
}
