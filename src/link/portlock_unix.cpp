#include "portlock.h"

#include "portlockholder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString &injectedFolder()
{
    static QString folder;
    return folder;
}

// The folder picocom, minicom and cu have compiled in. Where there is none, no lock file is
// written anywhere else: a lock in a folder of this user's choosing (the temporary folder, the
// working folder) is one no other program looks at, nor another run with other settings.
QString lockFolder()
{
    if (!injectedFolder().isEmpty())
        return injectedFolder();
    for (const QString &folder : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")}) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

// The device a name leads to, so that a COM<n> link and the device itself are one lock.
QString resolved(const QString &device)
{
    const QFileInfo info(device);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

const QString devFolder = QStringLiteral("/dev/");

// The device's names in the lock folder: the path below /dev with '/' as '_' (ttyUSB0, pts_3),
// and for a device deeper down also its last part, the name cu gives it (3 for /dev/pts/3).
QStringList lockNames(const QString &device)
{
    const bool inDev = device.startsWith(devFolder);
    const QString below = inDev ? device.mid(devFolder.size()) : device.mid(1);
    QStringList names{QString(below).replace(u'/', u'_')};
    const qsizetype slash = below.lastIndexOf(u'/');
    if (inDev && slash >= 0)
        names << below.mid(slash + 1);
    return names;
}

qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

// The lock files this process holds. One that names this process but is not among them was left
// by an earlier process that had the same id.
QMutex heldMutex;
QSet<QString> heldFiles;

bool heldHere(const QString &file)
{
    const QMutexLocker locker(&heldMutex);
    return heldFiles.contains(file);
}

void setHeldHere(const QString &file, bool held)
{
    const QMutexLocker locker(&heldMutex);
    if (held)
        heldFiles.insert(file);
    else
        heldFiles.remove(file);
}

bool running(qint64 pid)
{
    // EPERM: it runs, as another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString holderText(qint64 pid)
{
    return QStringLiteral("使用中: %1 (プロセス %2)").arg(processName(pid)).arg(pid);
}

// A lock file as found: whose it is, and which file it was, so that a stale one is removed only
// if it is still the file judged stale.
struct Found
{
    enum State { Missing, Unreadable, Live, Stale } state = Missing;
    qint64 pid = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

// The process id a lock file holds: the customary ten characters and a newline, and also any
// first line with a number alone on it (as QLockFile writes). Anything else holds none.
qint64 pidIn(const QByteArray &content)
{
    const qsizetype end = content.indexOf('\n');
    bool ok = false;
    const qint64 pid = content.left(end < 0 ? content.size() : end).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

Found inspect(const QByteArray &path)
{
    Found found;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        found.state = errno == ENOENT ? Found::Missing : Found::Unreadable;
        return found;
    }
    struct stat st
    {
    };
    char buf[128];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0)
        n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n < 0) {
        found.state = Found::Unreadable;
        return found;
    }
    found.dev = st.st_dev;
    found.ino = st.st_ino;
    found.pid = pidIn(QByteArray(buf, n));
    const bool live = found.pid == ownPid() ? heldHere(QFile::decodeName(path))
                                            : found.pid > 0 && running(found.pid);
    found.state = live ? Found::Live : Found::Stale;
    return found;
}

// Removes a lock file, unless another program replaced it since it was read.
bool removeIfUnchanged(const QByteArray &path, const Found &found)
{
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (st.st_dev != found.dev || st.st_ino != found.ino)
        return true;
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

// Our lock, written whole beside the lock files before it takes a name, so that no program ever
// reads it half written. Empty when the folder takes no file of ours.
QByteArray prepare(const QString &folder)
{
    QByteArray path = QFile::encodeName(folder) + "/LTMP.XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return {};
    const QByteArray content = QByteArray::number(ownPid()).rightJustified(10, ' ') + '\n';
    const bool written = ::fchmod(fd, 0644) == 0 &&
                         ::write(fd, content.constData(), content.size()) == content.size();
    ::close(fd);
    if (!written) {
        ::unlink(path.constData());
        return {};
    }
    return path;
}

// Who holds a flock on the device, from the kernel's list of locks.
QString flockHolder(PortHandle handle)
{
    const qint64 pid = flockHolderPid(handle);
    return pid > 0 ? holderText(pid) : QString();
}

// QSerialPort takes a lock file of its own in the same folder, named after the name it opens, in
// QLockFile's format. A file there that it does not recognise as its own it takes for stale and
// replaces: the live lock of cu, or ours. The device opened by an equal name with a doubled slash
// gets a file of a name no other program uses (LCK.._ttyUSB0), and the customary one is left to
// the programs that keep to it. Where such a file of QSerialPort's is left over and cannot be
// removed (another user's, after a crash), QSerialPort would refuse the port without a word, so
// another equal name is taken (LCK..__ttyUSB0, and so on).
QString openNameFor(const QString &device, const QString &folder)
{
    const QString path = resolved(device);
    if (!path.startsWith(devFolder))
        return device;
    const QString below = path.mid(devFolder.size());
    const QString flat = QString(below).replace(u'/', u'_');
    for (int slashes = 1; slashes <= 4 && !folder.isEmpty(); ++slashes) {
        const QByteArray qtFile =
            QFile::encodeName(folder + QStringLiteral("/LCK..") + QString(slashes, u'_') + flat);
        const Found found = inspect(qtFile);
        if (found.state == Found::Missing ||
            (found.state == Found::Stale && removeIfUnchanged(qtFile, found)))
            return devFolder + QString(slashes, u'/') + below;
    }
    return devFolder + u'/' + below;
}

} // namespace

PortLock::PortLock(const QString &device) : m_device(device), m_openName(device) {}

PortLock::~PortLock()
{
    release();
}

QStringList PortLock::lockFilePaths(const QString &device)
{
    const QString folder = lockFolder();
    QStringList paths;
    if (folder.isEmpty())
        return paths;
    for (const QString &name : lockNames(resolved(device)))
        paths << folder + QStringLiteral("/LCK..") + name;
    return paths;
}

void PortLock::setLockFolder(const QString &folder)
{
    injectedFolder() = folder;
}

bool PortLock::tryLock()
{
    m_holder.clear();
    if (m_locked)
        return true;
    const QString folder = lockFolder();
    // Where the folder is missing or not writable for this user (many users are not in the
    // group that may write it), the port is still opened: flock and the exclusive open guard it,
    // and a live lock file found there is still honoured.
    const QByteArray mine = folder.isEmpty() ? QByteArray() : prepare(folder);
    bool refused = false;
    for (const QString &file : lockFilePaths(m_device)) {
        const QByteArray path = QFile::encodeName(file);
        bool settled = false;
        // A stale lock is removed and the name tried once more; losing it again means another
        // program is taking the port this very moment.
        for (int attempt = 0; attempt < 2 && !settled; ++attempt) {
            if (!mine.isEmpty()) {
                if (::link(mine.constData(), path.constData()) == 0) {
                    m_taken << file;
                    setHeldHere(file, true);
                    settled = true;
                    break;
                }
                if (errno != EEXIST) {
                    settled = true;
                    break;
                }
            }
            const Found found = inspect(path);
            switch (found.state) {
            case Found::Missing:
                settled = mine.isEmpty();
                break;
            case Found::Unreadable:
                m_holder = QStringLiteral("使用中: %1").arg(file);
                refused = settled = true;
                break;
            case Found::Live:
                m_holder = holderText(found.pid);
                refused = settled = true;
                break;
            case Found::Stale:
                // Not ours to remove where the folder lets only a file's owner remove it (another
                // user's, or cu's): the device's own locks still keep two programs apart.
                if (mine.isEmpty() || !removeIfUnchanged(path, found))
                    settled = true;
                break;
            }
        }
        if (!settled) {
            const Found found = inspect(path);
            if (found.pid > 0)
                m_holder = holderText(found.pid);
            refused = true;
        }
        if (refused)
            break;
    }
    if (!mine.isEmpty())
        ::unlink(mine.constData());
    if (refused) {
        release();
        return false;
    }
    m_openName = openNameFor(m_device, folder);
    m_locked = true;
    return true;
}

bool PortLock::lockDevice(PortHandle handle)
{
    m_holder.clear();
    if (handle < 0 || ::flock(handle, LOCK_EX | LOCK_NB) == 0)
        return true;
    // A device or file system without flock: the lock files and the exclusive open must do.
    if (errno != EWOULDBLOCK)
        return true;
    m_holder = flockHolder(handle);
    return false;
}

void PortLock::unlock()
{
    release();
}

void PortLock::release()
{
    // Only a file that still names this process: one judged stale and taken over by another
    // program in the meantime is that program's now.
    for (const QString &file : std::as_const(m_taken)) {
        const QByteArray path = QFile::encodeName(file);
        const Found found = inspect(path);
        if (found.pid == ownPid())
            removeIfUnchanged(path, found);
        setHeldHere(file, false);
    }
    m_taken.clear();
    m_locked = false;
}
