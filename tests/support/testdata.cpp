/*
 * Locates and reads files under the test-data folder fixed at build time, and also offers plain
 * whole-file read and write helpers.
 */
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

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed open or a short write both give false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray testData(const QString &relative)
{
    return readFileBytes(testDataPath(relative));
}

QByteArray goldenEnvironmentFile()
{
    return testData(QStringLiteral("files/golden/env.cfg"));
}
