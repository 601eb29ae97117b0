#pragma once

#include <QString>

// The number shown after a file open-error message. The classic file error numbers are used, as
// users and old manuals know them; this is the one place that maps a failed open to them:
//   53  file not found          (reading a file that does not exist)
//   76  path not found          (its folder does not exist)
//   70  permission denied       (the file, or for a new file its folder, may not be accessed)
//   75  path/file access error  (anything else: a folder in place of the file, a device error)
// and, for a file that opened but then could not be read:
//   57  device I/O error
namespace FileError {
constexpr int DeviceIo = 57;
constexpr int FileNotFound = 53;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;

// Call right after an open of path failed.
int forFailedOpen(const QString &path, bool forWriting);
} // namespace FileError
