#pragma once

// What the fuzz targets share: a Qt application object, a check that stops the run with a
// message libFuzzer keeps beside the crash file, message boxes that only count, and the settings
// files' way in (the readers take a path, so the bytes go to a file first).

#include "core/prompts.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

// Some of the code under test processes events; Qt wants an application object for that.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
}

class CountingPrompts final : public Prompts
{
  public:
    void message(const QString &text) override
    {
        ++messages;
        last = text;
    }
    bool confirm(const QString &) override { return false; }

    int messages = 0;
    QString last;
};

// One scratch folder for the whole run; each input overwrites the same file.
inline QString scratchFile(const QString &name)
{
    static QTemporaryDir dir;
    return dir.filePath(name);
}

inline QString writeScratch(const QString &name, const QByteArray &bytes)
{
    const QString path = scratchFile(name);
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    return path;
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace fuzz
