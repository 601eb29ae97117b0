#include "portplatform.h"

#include <QDir>
#include <QFileInfo>

QString serialPortName(int port, const QString &programFolder)
{
    const QString entry = QDir(programFolder).filePath(QStringLiteral("COM%1").arg(port));
    // exists() follows a link; a dangling link is still what the user asked for, so it wins too
    // and its open fails with a clear error instead of silently using another device.
    const QFileInfo info(entry);
    if (info.exists() || info.isSymLink())
        return entry;
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

bool portLinksSupported()
{
    return true;
}

std::optional<int> systemPortNumber(const QString &)
{
    return std::nullopt;
}
