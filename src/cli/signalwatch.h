#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM during a command-line run. The handler only notes the signal and writes a
// byte to a pipe (both safe inside a handler); the pipe wakes an event loop that is blocked
// waiting for the port, and the operations' waits read the note at their next poll. One watch at
// a time; the previous handlers come back when it goes.
class SignalWatch final : public QObject
{
    Q_OBJECT

  public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

    // The number of the first signal caught, or 0.
    static int caught();

  private:
    QSocketNotifier *m_notifier = nullptr;
};
