/*
 * Opens the master side of a pseudo-terminal and keeps its descriptor for tests to write to and
 * read from. Optionally, the terminal's device is linked into a folder as COM1. ok() is set only
 * when the terminal opened and the link, if asked for, succeeded.
 */
#include "ptypeer.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

PtyPeer::PtyPeer()
{
    m_ok = open();
}

PtyPeer::PtyPeer(const QString &folder, Reads reads)
{
    if (!open())
        return;
    // A symbolic link from COM1 to the device. It fails if COM1 already exists there.
    m_ok = QFile::link(m_device, QDir(folder).filePath(QStringLiteral("COM1")));
    // Non-blocking reads are set even when linking failed.
    if (reads == Reads::NonBlocking)
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

bool PtyPeer::open()
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY);
    // A failure here leaves m_device empty, and m_fd may stay open until hangUp().
    if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0)
        return false;
    const char *name = ptsname(m_fd);
    if (!name)
        return false;
    m_device = QString::fromLocal8Bit(name);
    return true;
}

void PtyPeer::write(const QByteArray &bytes)
{
    QVERIFY(::write(m_fd, bytes.data(), bytes.size()) > 0);
}

QByteArray PtyPeer::read()
{
    char buf[256];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    // A read error, including nothing waiting in non-blocking mode, returns an empty array, as end
    // of input does.
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

void PtyPeer::hangUp()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
