#include "portlock.h"

// Windows opens a serial port for one program at a time and has no common lock folder: the
// exclusive open is the lock, and it does not tell who holds the port.

PortLock::PortLock(const QString &device) : m_device(device), m_openName(device) {}

PortLock::~PortLock() = default;

QStringList PortLock::lockFilePaths(const QString &)
{
    return {};
}

void PortLock::setLockFolder(const QString &) {}

bool PortLock::tryLock()
{
    m_holder.clear();
    m_locked = true;
    return true;
}

bool PortLock::lockDevice(PortHandle)
{
    return true;
}

void PortLock::unlock()
{
    release();
}

void PortLock::release()
{
    m_locked = false;
}
