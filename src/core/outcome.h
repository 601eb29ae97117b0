#pragma once

#include <QString>

// How an instrument operation or an export ended: the one value that the windows, the launcher
// and the command line all read. The operation has already shown what the design gives it (a box,
// a status text); the outcome only tells the caller what happened, in the same words.
struct Outcome
{
    enum class Kind {
        Success,
        TimedOut,  // no answer in time, or the port went away
        Rejected,  // the instrument answered "?"
        WrongEcho, // the echo differed from the command
        FileFailed,
        PortFailed,
        Stopped, // asked to stop, or a dialog cancelled
    };

    Kind kind = Kind::Success;
    // What the user was shown or is to be shown; empty on success.
    QString text;
    // The error number where there is one (a file's or the serial control's), else 0.
    int error = 0;

    bool succeeded() const { return kind == Kind::Success; }
    static Outcome success() { return {}; }
    static Outcome failure(Kind kind, QString text, int error = 0)
    {
        return {kind, std::move(text), error};
    }
};
