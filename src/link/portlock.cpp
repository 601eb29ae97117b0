#include "portlock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace {

// Whether the process is known to have ended. Where that cannot be told, it is taken as running:
// refusing a port wrongly can be undone by the user, two programs on one line cannot.
bool processGone(qint64 pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

} // namespace

PortLock::PortLock(const QString &device)
    : m_file(std::make_unique<QLockFile>(lockFilePath(device)))
{
    // A download may hold the port for minutes; only a holder that has gone makes a lock stale.
    m_file->setStaleLockTime(0);
}

PortLock::~PortLock() = default;

QString PortLock::lockFilePath(const QString &device)
{
    // One device, one lock, whatever name led to it.
    const QFileInfo info(device);
    QString key = info.canonicalFilePath();
    if (key.isEmpty())
        key = info.absoluteFilePath();
    key.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    key.remove(QLatin1Char(':'));
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("tevra3-port") + key + QStringLiteral(".lock"));
}

bool PortLock::tryLock()
{
    m_holder.clear();
    if (m_file->isLocked())
        return true;
    if (m_file->tryLock(0))
        return true;

    qint64 pid = 0;
    QString host;
    QString program;
    const bool known = m_file->getLockInfo(&pid, &host, &program);
    if (m_file->error() == QLockFile::LockFailedError && known && processGone(pid) &&
        host == QSysInfo::machineHostName()) {
        // QLockFile takes over such a lock itself; it could not, so the file is not ours to
        // remove. The exclusive open still keeps a second program off the line.
        return true;
    }
    if (known) {
        m_holder = QStringLiteral("使用中: %1 (プロセス %2)")
                       .arg(program.isEmpty() ? QStringLiteral("?") : program)
                       .arg(pid);
    }
    return false;
}

void PortLock::unlock()
{
    m_file->unlock();
}

bool PortLock::isLocked() const
{
    return m_file->isLocked();
}
