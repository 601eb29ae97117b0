/*
 * Runs the simulated instrument as a child process and takes the pseudo-terminal and link paths it
 * announces on standard output. Afterwards it parses the log file the simulator writes, to tell
 * which commands it received and what it answered. start() must succeed before the paths or the
 * log mean anything. The destructor calls stop(). The log is read again on every query, so each
 * query sees what has been written so far.
 */
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The simulator's exit code when the machine offers no pseudo-terminal.
constexpr int kNoPty = 3;
// The limit in milliseconds for each wait: the start, each read of the ready line, and each step
// of shutting down.
constexpr int kStartMs = 10000;
} // namespace

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::executable()
{
#ifdef TEVRA_INSTRUMENT_SIM
    return QStringLiteral(TEVRA_INSTRUMENT_SIM);
#else
    return {};
#endif
}

bool SimProcess::start(const QString &folder, int port, const QStringList &options)
{
    const QString program = executable();
    // A missing build counts as unavailable, so SIM_START_OR_SKIP skips the test instead of
    // failing it.
    if (program.isEmpty() || !QFileInfo::exists(program)) {
        m_unavailable = true;
        m_error = QStringLiteral("the simulated instrument is not built on this system");
        return false;
    }
    // Port 4, for example, gives sim-COM4.log inside the folder, next to what the simulator links.
    m_logPath = QDir(folder).filePath(QStringLiteral("sim-COM%1.log").arg(port));
    QStringList arguments{QStringLiteral("--dir"),  folder,
                          QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--log"),  m_logPath};
    arguments += options;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(kStartMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    QByteArray ready;
    // Output is gathered until a newline arrives or a read wait times out. The first line must be
    // exactly three space-separated words: READY, the pty path and the link path.
    while (!ready.contains('\n') && m_process.waitForReadyRead(kStartMs))
        ready += m_process.readAllStandardOutput();
    const QList<QByteArray> words = ready.trimmed().split(' ');
    if (words.size() == 3 && words[0] == "READY") {
        m_pty = QString::fromLocal8Bit(words[1]);
        m_link = QString::fromLocal8Bit(words[2]);
        return true;
    }
    m_process.waitForFinished(kStartMs);
    const QString err = QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
    // Only a normal exit with code kNoPty marks the machine as unable to run the simulator. Any
    // other failure to come up is reported as a real error.
    m_unavailable =
        m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == kNoPty;
    m_error = QStringLiteral("the simulated instrument did not come up: %1").arg(err);
    return false;
}

bool SimProcess::stop()
{
    // A process that has already ended counts as clean only for a normal exit with code 0.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    // If terminate is not obeyed within the limit, the process is killed and stop reports false,
    // whatever its exit code.
    if (!m_process.waitForFinished(kStartMs)) {
        m_process.kill();
        m_process.waitForFinished(kStartMs);
        return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool SimProcess::waitForExit(int ms)
{
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
}

QList<QByteArray> SimProcess::logEntries() const
{
    QFile file(m_logPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
}

QList<QByteArray> SimProcess::commands() const
{
    QList<QByteArray> received;
    for (const QByteArray &entry : logEntries()) {
        if (entry.startsWith("> "))
            received.append(entry.mid(2));
    }
    return received;
}

SimProcess::Reply SimProcess::reply(const QByteArray &command, int occurrence) const
{
    QList<Reply> replies;
    bool collecting = false;
    for (const QByteArray &entry : logEntries()) {
        if (entry.startsWith("> ")) {
            // Each "> " entry switches collecting: it stays on only while the latest command
            // equals the wanted one, and every match opens a new Reply for the lines that follow.
            collecting = entry.mid(2) == command;
            if (collecting)
                replies.append(Reply{});
        } else if (collecting && entry.startsWith("< ")) {
            replies.last().lines.append(entry.mid(2));
        } else if (collecting && entry.startsWith("<| ")) {
            replies.last().partial = entry.mid(3);
        } else if (collecting && entry == "! hangup") {
            replies.last().hungUp = true;
        }
    }
    // A negative occurrence counts from the end. With three replies, -1 becomes 2. An index still
    // out of range yields an empty Reply.
    if (occurrence < 0)
        occurrence += int(replies.size());
    return occurrence >= 0 && occurrence < replies.size() ? replies[occurrence] : Reply{};
}

QList<QByteArray> expectedDownload(const SimProcess::Reply &reply)
{
    QList<QByteArray> lines;
    // mid(1) drops the echo. Collection stops at the first line that is exactly "O", which is not
    // included.
    for (const QByteArray &line : reply.lines.mid(1)) {
        if (line == "O")
            break;
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}
