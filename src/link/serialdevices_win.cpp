#include "serialdeviceplatform.h"
#include "serialdevices.h"

// Windows keeps no by-id links, and the system decides who may open a port only when it opens.

QString systemByIdPath(const QString &, const QString &)
{
    return {};
}

bool mayOpenDevice(const QString &)
{
    return true;
}

QString deviceGroup(const QString &)
{
    return {};
}
