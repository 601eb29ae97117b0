#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// For the scope's lifetime no file of the process may grow past the limit: a write that crosses
// it is cut short and the next one fails (EFBIG), as on a full disk. Unlike mounting a small file
// system it needs no privileges, holds for root too, and reaches the temporary file of a safe
// save and a file written in place alike. SIGXFSZ is ignored meanwhile, so the write fails
// rather than the process. ok() is false where there is no such limit; the test then skips.
//
//   FileSizeLimit full(4096);
//   if (!full.ok())
//       QSKIP("needs a file size limit");
class FileSizeLimit
{
  public:
#ifdef Q_OS_UNIX
    explicit FileSizeLimit(qint64 bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        if (!m_ok)
            std::signal(SIGXFSZ, m_handler);
    }
    ~FileSizeLimit()
    {
        if (!m_ok)
            return;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
#else
    explicit FileSizeLimit(qint64) {}
#endif
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const
    {
        return m_ok;
    }

  private:
#ifdef Q_OS_UNIX
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
#endif
    bool m_ok = false;
};
