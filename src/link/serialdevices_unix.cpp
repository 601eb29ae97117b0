#include "serialdeviceplatform.h"
#include "serialdevices.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

QString systemByIdPath(const QString &node, const QString &byIdFolder)
{
    return findByIdPath(node, byIdFolder);
}

bool mayOpenDevice(const QString &node)
{
    // access() would judge by the real user; AT_EACCESS judges by the effective user and its
    // groups, which is who opens the port.
    return faccessat(AT_FDCWD, QFile::encodeName(node).constData(), R_OK | W_OK, AT_EACCESS) == 0;
}

QString deviceGroup(const QString &node)
{
    const QFileInfo info(node);
    const QString group = info.group();
    if (group.isEmpty() || group == QLatin1String("root") ||
        !info.permission(QFile::ReadGroup | QFile::WriteGroup))
        return {};
    return group;
}
