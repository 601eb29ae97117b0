#include "filestatus.h"

#include <QDir>
#include <QFileDevice>

#include <io.h>
#include <qt_windows.h>

namespace {

FileStatus fromHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info))
        return {};
    FileStatus status;
    // Only a file on a disk is a file to write an export into; NUL, CON, pipes and folders are
    // not.
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    status.kind = regular ? FileStatus::Kind::Regular : FileStatus::Kind::Other;
    status.volume = info.dwVolumeSerialNumber;
    status.index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return status;
}

HANDLE nativeHandle(const QFileDevice &file)
{
    return file.handle() < 0 ? INVALID_HANDLE_VALUE
                             : reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
}

} // namespace

FileStatus fileStatus(const QString &path)
{
    if (path.isEmpty())
        return {};
    // No access asked for: enough to read the file's information, and it opens a file that is
    // open elsewhere, a folder (backup semantics) and a device alike, without touching them.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle =
        ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    const FileStatus status = fromHandle(handle);
    ::CloseHandle(handle);
    return status;
}

FileStatus fileStatus(const QFileDevice &file)
{
    return fromHandle(nativeHandle(file));
}

bool syncToDisk(const QFileDevice &file)
{
    const HANDLE handle = nativeHandle(file);
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle);
}
