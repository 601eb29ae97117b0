/*
 * Writes message boxes to the console line by line; a question is logged with its answer, and
 * confirm always returns Cancel.
 */
#include "headlessprompts.h"

#include "console.h"

#include <QStringList>

void HeadlessPrompts::message(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        m_console.line(line);
}

bool HeadlessPrompts::confirm(const QString &text)
{
    m_console.line(text + QStringLiteral(" → キャンセル"));
    return false;
}
