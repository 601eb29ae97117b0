#include "outputfile.h"

#include "files/fileerror.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

int checkOutputPath(const QString &path)
{
    return fileStatus(path).kind == FileStatus::Kind::Other ? FileError::PathFileAccess : 0;
}

bool isSameFile(const QString &a, const QString &b)
{
    return fileStatus(a).sameFileAs(fileStatus(b));
}

OutputFile::OutputFile(const QString &path) : m_path(path) {}

OutputFile::~OutputFile()
{
    giveUp();
}

void OutputFile::close()
{
    giveUp();
}

void OutputFile::protect(const QString &path)
{
    const FileStatus status = fileStatus(path);
    if (status.kind != FileStatus::Kind::Missing)
        m_protected.push_back(status);
}

QFileDevice &OutputFile::file() const
{
    if (m_save)
        return *m_save;
    return *m_inPlace;
}

bool OutputFile::open(OpenMode mode)
{
    if (isOpen() || mode != WriteOnly) {
        m_errorNumber = FileError::PathFileAccess;
        return false;
    }
    m_errorNumber = 0;
    m_failed = false;
    // Looked at before anything opens it: opening a FIFO waits for a reader, and the safe save
    // would replace a device by a regular file.
    const FileStatus target = fileStatus(m_path);
    if (target.kind == FileStatus::Kind::Other) {
        m_errorNumber = FileError::PathFileAccess;
        return false;
    }
    // Unbuffered: every write reaches the file system at once, so its result is the real one;
    // our writers hand over large chunks anyway.
    m_save = std::make_unique<QSaveFile>(m_path);
    m_save->setDirectWriteFallback(false);
    if (m_save->open(WriteOnly | Unbuffered))
        return QIODevice::open(WriteOnly | Unbuffered);
    m_save.reset();
    if (target.kind == FileStatus::Kind::Regular && openInPlace(target))
        return QIODevice::open(WriteOnly | Unbuffered);
    if (m_errorNumber == 0)
        m_errorNumber = FileError::forFailedOpen(m_path, true);
    return false;
}

// Opened without emptying it, so that what it is can be checked on the open file itself (the
// path may have been changed since it was looked at) before a byte of it is given up.
bool OutputFile::openInPlace(const FileStatus &target)
{
    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(WriteOnly | Append | ExistingOnly | Unbuffered))
        return false;
    const FileStatus opened = fileStatus(*file);
    const bool isProtected = std::any_of(m_protected.begin(), m_protected.end(),
                                         [&](const FileStatus &p) { return p.sameFileAs(opened); });
    if (opened.kind != FileStatus::Kind::Regular || !opened.sameFileAs(target) || isProtected) {
        m_errorNumber = FileError::PathFileAccess;
        return false;
    }
    if (!file->resize(0) || !file->seek(0))
        return false;
    m_inPlace = std::move(file);
    return true;
}

qint64 OutputFile::writeData(const char *data, qint64 len)
{
    if (m_failed)
        return -1;
    // A full disk takes part of a write and refuses the rest; the rest is asked for again, so
    // that it is the refusal that is seen.
    qint64 done = 0;
    while (done < len) {
        const qint64 n = file().write(data + done, len - done);
        if (n <= 0) {
            m_failed = true;
            m_errorNumber = FileError::PathFileAccess;
            setErrorString(file().errorString());
            return -1;
        }
        done += n;
    }
    return len;
}

bool OutputFile::commit()
{
    if (!isOpen())
        return false;
    QIODevice::close();
    // QSaveFile::commit() alone is not enough: it ignores a failed push to the disk, and in place
    // it reports success even after cancelWriting().
    if (m_failed || !file().flush() || !syncToDisk(file())) {
        m_errorNumber = FileError::PathFileAccess;
        giveUp();
        return false;
    }
    bool ok = false;
    if (m_save) {
        ok = m_save->commit() && m_save->error() == QFileDevice::NoError;
        m_save.reset();
    } else {
        m_inPlace->close();
        ok = m_inPlace->error() == QFileDevice::NoError;
        m_inPlace.reset();
    }
    if (!ok)
        m_errorNumber = FileError::PathFileAccess;
    return ok;
}

void OutputFile::giveUp()
{
    if (isOpen())
        QIODevice::close();
    if (m_save) {
        m_save->cancelWriting();
        m_save.reset(); // removes the temporary file
    }
    m_inPlace.reset();
}
