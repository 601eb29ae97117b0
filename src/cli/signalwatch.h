#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// The signals that ask a command-line run to stop: SIGHUP, SIGINT, SIGQUIT, SIGPIPE and SIGTERM.
// The handler only notes the signal and writes a byte to a pipe (both safe inside a handler);
// the pipe wakes an event loop that is blocked waiting for the port, and the operations' waits
// read the note at their next poll, so the run ends the way it ends on its own: port closed,
// complete lines kept. One watch at a time; the previous handlers come back when it goes.
class SignalWatch final : public QObject
{
    Q_OBJECT

  public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

    // The number of the first signal caught, or 0.
    static int caught();
    // "SIGTERM" for SIGTERM, for the last line of a stopped run.
    static QString name(int signal);
    // From here on a write to a pipe that nobody reads fails (EPIPE) instead of ending the
    // process. A watch still stops the run on a SIGPIPE that another process sends.
    static void ignoreBrokenPipes();

  private:
    QSocketNotifier *m_notifier = nullptr;
};
