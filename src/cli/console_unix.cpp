/*
 * Unix side of Console: a terminal test on standard error, and closed standard descriptors
 * reopened on /dev/null before anything else can take their numbers.
 */
#include "console.h"
#include "consoleplatform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void Console::keepStandardStreamsOpen()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Skips descriptors that are open, or whose test failed for a reason other than EBADF.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, which is fd itself.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}
