#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/types.h>
#include <unistd.h>
#endif

// Root passes every permission check, so a test of what a folder's permissions forbid runs that
// part as an ordinary user ("nobody"): the effective user and group change for the scope's
// lifetime and come back at its end (the saved set-user-ID allows that). Any other user stays
// who it is and is subject to the permissions already. ok() is false only for root when the
// switch failed; the test then has to skip.
//
//   UnprivilegedScope user;
//   if (!user.ok())
//       QSKIP("cannot act as an ordinary user");
class UnprivilegedScope
{
  public:
#ifdef Q_OS_UNIX
    UnprivilegedScope()
    {
        if (geteuid() != 0)
            return;
        m_dropped = setegid(kNobody) == 0 && seteuid(kNobody) == 0;
        if (!m_dropped) {
            restore();
            m_ok = false;
        }
    }
    ~UnprivilegedScope()
    {
        if (m_dropped)
            restore();
    }
#else
    UnprivilegedScope() = default;
#endif
    UnprivilegedScope(const UnprivilegedScope &) = delete;
    UnprivilegedScope &operator=(const UnprivilegedScope &) = delete;

    bool ok() const
    {
        return m_ok;
    }

  private:
#ifdef Q_OS_UNIX
    void restore()
    {
        // Root again, the process can always take its group back.
        const bool back = seteuid(0) == 0 && setegid(m_gid) == 0;
        Q_UNUSED(back);
    }

    static constexpr uid_t kNobody = 65534;
    gid_t m_gid = getegid();
    bool m_dropped = false;
#endif
    bool m_ok = true;
};

// A folder in which the files named may be rewritten by anyone but no file may be created: the
// case of a shared program folder. The owner's rights to the folder come back at the end of the
// scope, so the temporary folder can be removed.
class ClosedFolder
{
  public:
    ClosedFolder(const QString &folder, const QStringList &writableFiles) : m_folder(folder)
    {
        using P = QFileDevice;
        const auto readable = P::ReadOwner | P::ReadGroup | P::ReadOther;
        for (const QString &name : writableFiles)
            m_ok =
                QFile::setPermissions(QDir(folder).filePath(name),
                                      readable | P::WriteOwner | P::WriteGroup | P::WriteOther) &&
                m_ok;
        m_ok = QFile::setPermissions(folder, readable | P::ExeOwner | P::ExeGroup | P::ExeOther) &&
               m_ok;
    }
    ~ClosedFolder()
    {
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    }
    ClosedFolder(const ClosedFolder &) = delete;
    ClosedFolder &operator=(const ClosedFolder &) = delete;

    bool ok() const { return m_ok; }

  private:
    QString m_folder;
    bool m_ok = true;
};
