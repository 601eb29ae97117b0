/*
 * Builds the list of serial devices the system offers. Each QSerialPortInfo port is copied into a
 * SerialDevice, given its by-id link, access check and group from the platform file, and the list
 * is then sorted by node path. SystemDeviceList wraps this so that each devices() call asks the
 * system again. findByIdPath finds a link by comparing canonical paths.
 */
#include "serialdevices.h"

#include "serialdeviceplatform.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

class SystemDeviceList final : public SerialDeviceList
{
  public:
    // Asks the system afresh on every call, with the default by-id folder.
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
        // The IDs stay empty optionals when the port reports none, so a real ID of 0 is not
        // confused with no ID.
        if (port.hasVendorIdentifier())
            d.vendorId = port.vendorIdentifier();
        if (port.hasProductIdentifier())
            d.productId = port.productIdentifier();
        d.byIdPath = systemByIdPath(d.systemLocation, byIdFolder);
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
    // canonicalFilePath is empty for a node that does not exist, and also for a broken link;
    // returning here keeps an empty path from matching such a link.
    const QString wanted = QFileInfo(node).canonicalFilePath();
    if (wanted.isEmpty())
        return {};
    const QDir folder(byIdFolder);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // canonicalFilePath follows the whole chain, so a relative link such as "../../ttyUSB0"
        // matches the node's real path; the link's own path is returned, not its target.
        if (entry.isSymbolicLink() && entry.canonicalFilePath() == wanted)
            return entry.absoluteFilePath();
    }
    return {};
}
