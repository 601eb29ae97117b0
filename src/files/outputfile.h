#pragma once

#include "files/filestatus.h"

#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

class QFile;
class QSaveFile;

// Checks a path that the user names as an output before anything is opened: 0 when it may be
// written (it does not exist yet, or it is a regular file or a symbolic link to one), otherwise
// the classic file error number to report (FileError::PathFileAccess). A device, a FIFO or a
// folder is never an output: replacing one by a regular file, or writing into it, is not what
// anyone asked for, and opening a FIFO for writing would wait for a reader.
int checkOutputPath(const QString &path);

// The same file by identity (see FileStatus), so a hard link or a symbolic link to a file is that
// file; false when either does not exist.
bool isSameFile(const QString &a, const QString &b);

// Every output file the user names is written through this: an export, an environment file, a
// saved plot. The text goes to a temporary file beside the target that replaces it only once it
// is complete (QSaveFile), so a failed write never destroys the earlier file. Where the folder
// takes no new file, an existing regular file is rewritten in place instead (a failed write is
// still reported, but leaves that file short), except a file protected as an input.
//
// Every write is checked, and so are the last flush and the push to the disk in commit(): a write
// that fails is never taken for a complete file. Nothing reaches the file after a failed write.
class OutputFile final : public QIODevice
{
  public:
    explicit OutputFile(const QString &path);
    // Without commit(), the output is given up: the temporary file goes, a file written in place
    // stays as far as it got.
    ~OutputFile() override;

    // Never write this file in place, by whatever name the output reaches it: it is still to be
    // read (DL.dat, which an export would empty before reading it).
    void protect(const QString &path);

    // Only WriteOnly. False when the output cannot be written; errorNumber() says why.
    bool open(OpenMode mode) override;
    // Flushes, pushes to the disk and puts the file in place; false, with errorNumber() set, when
    // any write or any of these failed, and the earlier file was then kept (but see above for a
    // file written in place).
    bool commit();
    // Gives the output up, as the destructor does.
    void close() override;
    // The classic file error number of the failure (see FileError), 0 while none.
    int errorNumber() const { return m_errorNumber; }
    bool writesInPlace() const { return m_inPlace != nullptr; }

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

  private:
    bool openInPlace(const FileStatus &target);
    QFileDevice &file() const;
    void giveUp();

    QString m_path;
    std::vector<FileStatus> m_protected;
    std::unique_ptr<QSaveFile> m_save;
    std::unique_ptr<QFile> m_inPlace;
    bool m_failed = false;
    int m_errorNumber = 0;
};
