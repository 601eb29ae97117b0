#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstring>

// A file that breaks off: it gives its bytes, then every further read fails, as a read from a
// failing disk or a pulled USB stick does.
class FailingDevice final : public QIODevice
{
  public:
    explicit FailingDevice(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_bytes.size() - m_pos);
        if (n <= 0)
            return -1;
        std::memcpy(data, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    QByteArray m_bytes;
    qint64 m_pos = 0;
};
