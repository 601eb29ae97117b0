#pragma once

#include <QString>
#include <QtGlobal>

class QFileDevice;

// What the output checks need to know of a file and that each platform tells its own way
// (filestatus_unix.cpp, filestatus_win.cpp).
struct FileStatus
{
    enum class Kind { Missing, Regular, Other };

    Kind kind = Kind::Missing;
    // Which file it is, whatever name it is reached by (a hard link, a symbolic link, another
    // spelling of the path): the device and the inode on Unix, the volume serial number and the
    // file index on Windows.
    quint64 volume = 0;
    quint64 index = 0;

    bool sameFileAs(const FileStatus &other) const
    {
        return kind != Kind::Missing && other.kind != Kind::Missing && volume == other.volume &&
               index == other.index;
    }
};

// The file a path names, through symbolic links; Missing as well when it cannot be looked at.
FileStatus fileStatus(const QString &path);
// The file an open device has open.
FileStatus fileStatus(const QFileDevice &file);
// Hands what was written to the disk itself and tells whether that worked: a full disk or a lost
// network share may only show here. True where the file system has no such step.
bool syncToDisk(const QFileDevice &file);
