#include "testenv.h"

#include "core/cdialog1.h"

#include <QFile>

TestEnv::TestEnv()
    : state(dir.path()), env{clock, prompts,
                             [this]() -> std::unique_ptr<CDialog1> {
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
