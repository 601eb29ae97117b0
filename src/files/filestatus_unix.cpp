/*
 * Fills a FileStatus from stat or fstat, either by path or from an open file's descriptor, and
 * pushes an open file's data to the disk with fsync.
 */
#include "filestatus.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileStatus fromStat(const struct stat &st)
{
    FileStatus status;
    status.kind = S_ISREG(st.st_mode) ? FileStatus::Kind::Regular : FileStatus::Kind::Other;
    status.volume = static_cast<quint64>(st.st_dev);
    status.index = static_cast<quint64>(st.st_ino);
    return status;
}

} // namespace

FileStatus fileStatus(const QString &path)
{
    struct stat st
    {
    };
    // An empty path, or a stat that fails (no such file, no access), gives a default-constructed
    // status.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return fromStat(st);
}

FileStatus fileStatus(const QFileDevice &file)
{
    struct stat st
    {
    };
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return {};
    return fromStat(st);
}

bool syncToDisk(const QFileDevice &file)
{
    if (file.handle() < 0)
        return false;
    int result = 0;
    do
        result = ::fsync(file.handle());
    while (result != 0 && errno == EINTR);
    // An fsync cut short by a signal is retried; EINVAL or ENOTSUP means the file cannot be synced
    // and counts as success.
    return result == 0 || errno == EINVAL || errno == ENOTSUP;
}
