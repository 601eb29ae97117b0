#include "console.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

Console::Console(Sink sink, bool terminal) : m_sink(std::move(sink)), m_terminal(terminal) {}

Console::~Console()
{
    finish();
}

Console &Console::standardError()
{
#ifdef Q_OS_UNIX
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
#else
    const bool terminal = false;
#endif
    static Console console(
        [](const QByteArray &bytes) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        },
        terminal);
    return console;
}

void Console::keepStandardStreamsOpen()
{
#ifdef Q_OS_UNIX
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, which is fd itself.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
#endif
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
