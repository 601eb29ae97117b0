#include "testdata.h"

#include <QFile>

QString testDataPath(const QString &relative)
{
    return QStringLiteral(TEVRA_TEST_DATA "/") + relative;
}

QByteArray fixture(const QString &name)
{
    QFile f(testDataPath(QStringLiteral("export/data/") + name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

QByteArray testData(const QString &relative)
{
    QFile file(testDataPath(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray goldenEnvironmentFile()
{
    return testData(QStringLiteral("files/golden/env.cfg"));
}
