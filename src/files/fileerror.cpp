/*
 * Picks the error number by looking at the path after a failed open. It checks for a folder in the
 * file's place, then the parent folder, then the file's existence and permissions, and gives 75
 * for whatever remains.
 */
#include "fileerror.h"

#include <QDir>
#include <QFileInfo>

namespace FileError {

int forFailedOpen(const QString &path, bool forWriting)
{
    const QFileInfo info(QDir::fromNativeSeparators(path));
    if (info.isDir())
        return PathFileAccess;
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists() || !folder.isDir())
        return PathNotFound;
    if (!info.exists())
        return forWriting ? (folder.isWritable() ? PathFileAccess : PermissionDenied)
                          : FileNotFound;
    if (forWriting ? !info.isWritable() : !info.isReadable())
        return PermissionDenied;
    return PathFileAccess;
}

} // namespace FileError
