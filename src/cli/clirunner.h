#pragma once

#include "commandline.h"

#include <QString>

#include <functional>
#include <memory>

class AppState;
class Clock;
class Console;
class SerialControl;

// What a command-line run is built on: main hands in the real ones, the tests virtual time, a
// scripted serial control and a console that writes into a buffer.
struct CliSeams
{
    Clock &clock;
    Console &console;
    // A serial control; device, when not empty, is where every port number leads (--device).
    std::function<std::unique_ptr<SerialControl>(const QString &device)> makeSerial;
    // The number of the signal that asks the run to stop, or 0.
    std::function<int()> stopSignal;
    // Standard output, for what a run prints as its result (the archive's listing); when not
    // set, the process's own.
    std::function<void(const QString &line)> standardOutput = {};
};

// One command-line run: the same operations, texts, time-outs and files as the windows, reported
// on standard error, ending in an exit status (see ExitCode). On failure the last line names it
// in the windows' words. It never writes Tevra.cfg.
class CliRunner
{
  public:
    CliRunner(CliSeams seams, AppState &state);
    int run(const CliRequest &request);

  private:
    CliSeams m_seams;
    AppState &m_state;
};

// The whole headless program, after main's one parse: answers --help and --version, reports a
// refusal, runs the request with the real seams and returns the exit status. arguments are the
// ones parsed, for --help-all, which the parser answers from them.
int runCommandLine(CommandLine &commandLine, const Invocation &invocation,
                   const QStringList &arguments);
