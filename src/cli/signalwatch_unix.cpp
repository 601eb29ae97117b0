#include "signalwatch.h"

#include "commandline.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_caught = 0;

static_assert(ExitCode::HungUp == 128 + SIGHUP && ExitCode::Interrupted == 128 + SIGINT &&
              ExitCode::Quit == 128 + SIGQUIT && ExitCode::BrokenPipe == 128 + SIGPIPE &&
              ExitCode::Terminated == 128 + SIGTERM);

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
struct sigaction g_previous[std::size(kSignals)];

void onSignal(int signal, siginfo_t *info, void *)
{
    const int saved = errno;
    // A write to a pipe whose reader has gone (standard error into a log that was closed)
    // raises SIGPIPE in the writer itself, as if the process had sent it: that write then fails
    // with EPIPE and the run goes on. Only a SIGPIPE from elsewhere asks the run to stop.
    const bool ownWrite = signal == SIGPIPE && info && info->si_code == SI_USER &&
                          (info->si_pid == 0 || info->si_pid == ::getpid());
    if (!ownWrite) {
        if (g_caught == 0)
            g_caught = signal;
        const char byte = 1;
        if (::write(g_pipe[1], &byte, 1) < 0) {
            // The pipe is full: a wake-up is already waiting.
        }
    }
    errno = saved;
}

} // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    g_caught = 0;
    if (::pipe(g_pipe) == 0) {
        for (const int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [] {
            char bytes[16];
            while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
            }
        });
    }
    struct sigaction action = {};
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

SignalWatch::~SignalWatch()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int SignalWatch::caught()
{
    return g_caught;
}

QString SignalWatch::name(int signal)
{
    switch (signal) {
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
    case SIGPIPE:
        return QStringLiteral("SIGPIPE");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QStringLiteral("シグナル %1").arg(signal);
    }
}

void SignalWatch::ignoreBrokenPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}
