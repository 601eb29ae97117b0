#include "console.h"

#include "consoleplatform.h"

#include <cstdio>

Console::Console(Sink sink, bool terminal) : m_sink(std::move(sink)), m_terminal(terminal) {}

Console::~Console()
{
    finish();
}

Console &Console::standardError()
{
    const bool terminal = standardErrorIsTerminal();
    static Console console(
        [](const QByteArray &bytes) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        },
        terminal);
    return console;
}

void Console::write(const QString &text)
{
    m_sink(text.toLocal8Bit());
}

void Console::closeLine()
{
    if (m_transientShown)
        clearTransient();
    if (m_lineOpen) {
        write(QStringLiteral("\n"));
        m_lineOpen = false;
    }
}

void Console::line(const QString &text)
{
    closeLine();
    write(text);
    m_lineOpen = true;
    m_last = text;
    // A line stays open for dots only on a terminal, where they show as they come; elsewhere a
    // reader of the log wants each line whole the moment it is written.
    if (!m_terminal)
        closeLine();
}

void Console::append(const QString &text)
{
    m_last += text;
    if (!m_terminal)
        return;
    if (m_transientShown)
        clearTransient();
    write(text);
    m_lineOpen = true;
}

void Console::transient(const QString &text)
{
    if (!m_terminal)
        return;
    if (m_lineOpen) {
        write(QStringLiteral("\n"));
        m_lineOpen = false;
    }
    // Back to the line's start, the text, then the rest of the old one erased.
    write(QStringLiteral("\r") + text + QStringLiteral("\x1b[K"));
    m_transientShown = true;
}

void Console::clearTransient()
{
    if (!m_transientShown)
        return;
    write(QStringLiteral("\r\x1b[K"));
    m_transientShown = false;
}

void Console::finish()
{
    closeLine();
}
