/*
 * Builds a test environment whose program state lives in its own temporary folder, and reads and
 * writes files there.
 */
#include "testenv.h"

#include "core/filedialog.h"

#include <QFile>

TestEnv::TestEnv()
    : state(dir.path()), env{clock, prompts,
                             [this]() -> std::unique_ptr<FileDialog> {
                                 return std::make_unique<ScriptedFileDialog>(files);
                             },
                             nullptr}
{}

void TestEnv::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile f(path(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TestEnv::readFile(const QString &name) const
{
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
