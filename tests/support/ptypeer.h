#pragma once

#include <QByteArray>
#include <QString>

// The far end of a pseudo-terminal, held the way an instrument holds it: what is written here
// arrives at a serial control on the terminal, what the control sends can be read here. Given a
// folder, the terminal is linked there as COM1, the way a program folder names its port.
class PtyPeer
{
  public:
    enum class Reads { Blocking, NonBlocking };

    // A terminal that no folder names (the port list shows it as an entry of its own).
    PtyPeer();
    explicit PtyPeer(const QString &folder, Reads reads = Reads::Blocking);
    ~PtyPeer() { hangUp(); }
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    // The terminal is open and, when a folder was given, linked as COM1 there.
    bool ok() const { return m_ok; }
    int fd() const { return m_fd; }
    // The terminal's device (/dev/pts/3); empty when none could be opened.
    QString device() const { return m_device; }

    void write(const QByteArray &bytes);
    // What has arrived so far (with Reads::NonBlocking), or nothing.
    QByteArray read();
    // Closes the far end: the control sees the line hang up.
    void hangUp();

  private:
    bool open();

    int m_fd = -1;
    QString m_device;
    bool m_ok = false;
};
