#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The simulated instrument (tools/instrument-sim) run for one test: linked as COM<n> in a test's
// program folder, stopped again when the object goes.
class SimProcess
{
  public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the simulator with extra options and waits until its port can be opened. False when
    // it could not start; unavailable() then tells whether this machine simply cannot run it.
    bool start(const QString &folder, int port, const QStringList &options = {});
    bool unavailable() const { return m_unavailable; }
    QString errorString() const { return m_error; }

    QString ptyPath() const { return m_pty; }
    QString linkPath() const { return m_link; }
    // The file that --log writes, set by start().
    QString logPath() const { return m_logPath; }

    // Asks it to end (SIGTERM) and waits; true when it ended cleanly.
    bool stop();
    // For runs that end on their own (a hang-up).
    bool waitForExit(int ms);
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    static QString executable();

    // What the simulator sent in answer to one command, read back from its log.
    struct Reply
    {
        QList<QByteArray> lines; // complete lines, without CR LF; the echo first
        QByteArray partial;      // a line cut off by a hang-up
        bool hungUp = false;
    };
    // The answer to the occurrence-th (from 0; -1 for the last) command line equal to command.
    Reply reply(const QByteArray &command, int occurrence = -1) const;
    // Every command line it received, in order.
    QList<QByteArray> commands() const;

  private:
    QList<QByteArray> logEntries() const;

    QProcess m_process;
    QString m_pty;
    QString m_link;
    QString m_logPath;
    QString m_error;
    bool m_unavailable = false;
};

// DL.dat as a download of reply must leave it: what the instrument sent after its echo, up to its
// closing "O", less the empty lines.
QList<QByteArray> expectedDownload(const SimProcess::Reply &reply);

// Starts sim in a test function, skipping the test where no simulator or pseudo-terminal exists.
#define SIM_START_OR_SKIP(sim, ...)                                                                \
    do {                                                                                           \
        if (!(sim).start(__VA_ARGS__)) {                                                           \
            if ((sim).unavailable())                                                               \
                QSKIP(qPrintable((sim).errorString()));                                            \
            QFAIL(qPrintable((sim).errorString()));                                                \
        }                                                                                          \
    } while (false)
