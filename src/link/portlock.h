#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Two programs must never talk on one port at once, and the one refused should learn who holds
// it. QSerialPort's exclusive open refuses the second opener but says nothing of the first, and
// does not cover two names for one device (a COM<n> link and the device itself). So every open
// also takes this lock: a lock file in the system's temporary folder, named after the device the
// port resolves to, holding the holder's process id and program name.
//
// A holder that has gone (a crash, a kill) does not block: a lock whose process no longer runs is
// taken over, and one that cannot be removed (another user's, in a shared folder) is ignored, the
// exclusive open still guarding the port.
class PortLock
{
  public:
    explicit PortLock(const QString &device);
    ~PortLock();
    PortLock(const PortLock &) = delete;
    PortLock &operator=(const PortLock &) = delete;

    // True when this process now holds the port (or could not tell and goes on unguarded).
    bool tryLock();
    void unlock();
    bool isLocked() const;

    // After a refused tryLock: the holder in the words the messages use, for example
    // "使用中: tevra3 (プロセス 1234)"; empty when nothing is known.
    QString holder() const { return m_holder; }

    // The lock file for device (exposed for the tests).
    static QString lockFilePath(const QString &device);

  private:
    std::unique_ptr<QLockFile> m_file;
    QString m_holder;
};
