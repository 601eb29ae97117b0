#pragma once

#include "link/linecounters.h"

#include <QString>
#include <QStringList>

// Two programs must never talk on one port at once, and the one refused should learn who holds
// it. The other serial programs of a Unix system (picocom, minicom, cu) keep to conventions of
// their own, so this lock keeps to the same ones, and holds against them both ways:
//  - a lock file LCK..<device> in the system's lock folder (/run/lock, /var/lock) holding the
//    holder's process id as ten characters, right-aligned, and a newline;
//  - flock on the opened device;
//  - the exclusive open that QSerialPort does.
// A holder whose process runs is honoured and named; a lock file whose process has gone (or that
// holds no process id at all) is taken over. Nothing here depends on the temporary folder, the
// home folder or the working folder.
//
// On Windows the exclusive open is the lock, and the holder cannot be named.
class PortLock
{
  public:
    explicit PortLock(const QString &device);
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // Before the open: true when this process now holds the lock files of the port (or none can
    // be written here, and the device's own locks below must do).
    bool tryLock();
    // Right after the open, with the opened port's handle: true when this process holds the
    // device too. On false the caller closes the port again; holder() says who has it.
    bool lockDevice(PortHandle handle);
    void unlock();
    bool isLocked() const { return m_locked; }

    // After a refusal: the holder in the words the messages use, for example
    // "使用中: picocom (プロセス 1234)"; empty when nothing is known.
    QString holder() const { return m_holder; }

    // After tryLock: the name to open the port by (see portlock_unix.cpp for why it may differ
    // from device).
    QString openName() const { return m_openName; }

    // The lock files for device, the customary one first.
    static QStringList lockFilePaths(const QString &device);
    // Where the lock files go; empty restores the system's folder. Only for the tests, which
    // must not touch the system's folder.
    static void setLockFolder(const QString &folder);

  private:
    void release();

    QString m_device;
    QString m_openName;
    QStringList m_taken;
    QString m_holder;
    bool m_locked = false;
};
