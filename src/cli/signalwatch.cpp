/*
 * Watches SIGINT and SIGTERM: the handler notes the first signal in a flag that caught() reads,
 * and on Unix also writes a byte to a non-blocking pipe whose read end a socket notifier watches,
 * so a blocked event loop wakes. The constructor clears the flag and installs the handlers; the
 * destructor restores the previous Unix handlers (defaults elsewhere) and closes the pipe.
 */
#include "signalwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t g_caught = 0;

#ifdef Q_OS_UNIX
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void onSignal(int signal)
{
    // errno is saved and restored so the handler's write cannot change what the interrupted code
    // reads from it.
    const int saved = errno;
    if (g_caught == 0)
        g_caught = signal;
    const char byte = 1;
    if (::write(g_pipe[1], &byte, 1) < 0) {
        // The pipe is full: a wake-up is already waiting.
    }
    errno = saved;
}
#endif

} // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    g_caught = 0;
#ifdef Q_OS_UNIX
    if (::pipe(g_pipe) == 0) {
        for (const int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [] {
            char bytes[16];
            // Drains every pending byte so the notifier does not fire again for the same wake-ups;
            // the non-blocking read end makes the loop stop once the pipe is empty.
            while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
            }
        });
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // An interrupted system call restarts instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
#else
    std::signal(SIGINT, [](int signal) { g_caught = signal; });
    std::signal(SIGTERM, [](int signal) { g_caught = signal; });
#endif
}

SignalWatch::~SignalWatch()
{
#ifdef Q_OS_UNIX
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#else
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#endif
}

int SignalWatch::caught()
{
    return g_caught;
}
