#include "signalwatch.h"

#include <csignal>

// Windows has no sigaction, and of the signals watched on Unix its C library knows only SIGINT and
// SIGTERM: the handler notes the signal and no pipe wakes the event loop, so the operations' waits
// read the note at their next poll. There is no SIGPIPE to ignore.

namespace {

volatile std::sig_atomic_t g_caught = 0;

} // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    g_caught = 0;
    std::signal(SIGINT, [](int signal) { g_caught = signal; });
    std::signal(SIGTERM, [](int signal) { g_caught = signal; });
}

SignalWatch::~SignalWatch()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int SignalWatch::caught()
{
    return g_caught;
}

QString SignalWatch::name(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QStringLiteral("シグナル %1").arg(signal);
    }
}

void SignalWatch::ignoreBrokenPipes() {}
