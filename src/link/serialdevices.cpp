#include "serialdevices.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

class SystemDeviceList final : public SerialDeviceList
{
  public:
    QList<SerialDevice> devices() override { return systemSerialDevices(); }
};

} // namespace

QString defaultByIdFolder()
{
    return QStringLiteral("/dev/serial/by-id");
}

QList<SerialDevice> systemSerialDevices(const QString &byIdFolder)
{
    QList<SerialDevice> out;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        SerialDevice d;
        d.portName = port.portName();
        d.systemLocation = port.systemLocation();
        d.description = port.description();
        d.manufacturer = port.manufacturer();
        d.serialNumber = port.serialNumber();
        if (port.hasVendorIdentifier())
            d.vendorId = port.vendorIdentifier();
        if (port.hasProductIdentifier())
            d.productId = port.productIdentifier();
#ifndef Q_OS_WIN
        d.byIdPath = findByIdPath(d.systemLocation, byIdFolder);
#else
        Q_UNUSED(byIdFolder);
#endif
        d.accessible = mayOpenDevice(d.systemLocation);
        d.group = deviceGroup(d.systemLocation);
        out.append(d);
    }
    // The system hands them out in no fixed order; a list that reshuffles itself every second
    // would be hard to read.
    std::sort(out.begin(), out.end(), [](const SerialDevice &a, const SerialDevice &b) {
        return a.systemLocation < b.systemLocation;
    });
    return out;
}

std::unique_ptr<SerialDeviceList> makeSystemDeviceList()
{
    return std::make_unique<SystemDeviceList>();
}

QString findByIdPath(const QString &node, const QString &byIdFolder)
{
    const QString wanted = QFileInfo(node).canonicalFilePath();
    if (wanted.isEmpty())
        return {};
    const QDir folder(byIdFolder);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymbolicLink() && entry.canonicalFilePath() == wanted)
            return entry.absoluteFilePath();
    }
    return {};
}

bool mayOpenDevice(const QString &node)
{
#ifdef Q_OS_WIN
    Q_UNUSED(node);
    return true;
#else
    // access() would judge by the real user; AT_EACCESS judges by the effective user and its
    // groups, which is who opens the port.
    return faccessat(AT_FDCWD, QFile::encodeName(node).constData(), R_OK | W_OK, AT_EACCESS) == 0;
#endif
}

QString deviceGroup(const QString &node)
{
#ifdef Q_OS_WIN
    Q_UNUSED(node);
    return {};
#else
    const QFileInfo info(node);
    const QString group = info.group();
    if (group.isEmpty() || group == QLatin1String("root") ||
        !info.permission(QFile::ReadGroup | QFile::WriteGroup))
        return {};
    return group;
#endif
}
