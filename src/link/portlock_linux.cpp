/*
 * Finds which process holds a flock on an opened device. It builds the kernel's key for the device
 * ("major:minor:inode", from fstat) and scans /proc/locks for a FLOCK line with that key. It
 * returns the first positive process id found there, or 0.
 */
#include "portlockholder.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>

qint64 flockHolderPid(PortHandle handle)
{
    struct stat st
    {
    };
    if (::fstat(handle, &st) != 0)
        return 0;
    const QByteArray node = QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                                              static_cast<unsigned long long>(st.st_ino))
                                .toLatin1();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:4 0 EOF"; a waiter's line has "->" after the number.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Requiring FLOCK as the second field skips a waiter's line, whose second field is "->",
        // so only the holder is named.
        if (f.size() > 5 && f[1] == "FLOCK" && f[5] == node) {
            bool ok = false;
            const qint64 pid = f[4].toLongLong(&ok);
            if (ok && pid > 0)
                return pid;
        }
    }
    return 0;
}
