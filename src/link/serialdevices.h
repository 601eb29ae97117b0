#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One serial device the system offers, as the port assignment dialog shows it.
struct SerialDevice
{
    // "ttyUSB0" (on Windows "COM3") and the node that opens it, "/dev/ttyUSB0".
    QString portName;
    QString systemLocation;
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    // The link under /dev/serial/by-id that leads to the node, or empty. It names the adapter
    // (maker, model, serial number) rather than the USB socket, so it survives replugging.
    QString byIdPath;
    // False when the running user may not open the node for reading and writing.
    bool accessible = true;
    // The group whose members may open the node ("dialout" on Debian), or empty when no
    // ordinary group gets read and write access to it.
    QString group;

    bool operator==(const SerialDevice &) const = default;
};

// The serial devices of the system. The real list asks QSerialPortInfo each time; tests script
// devices coming and going.
class SerialDeviceList
{
  public:
    virtual ~SerialDeviceList() = default;
    virtual QList<SerialDevice> devices() = 0;
};

// "/dev/serial/by-id", where udev keeps one link per serial adapter.
QString defaultByIdFolder();

// The system's devices, with by-id links looked up in byIdFolder.
QList<SerialDevice> systemSerialDevices(const QString &byIdFolder = defaultByIdFolder());
std::unique_ptr<SerialDeviceList> makeSystemDeviceList();

// The entry of byIdFolder that is a symbolic link leading to node, or empty. When several do,
// the first in name order wins, so the choice is the same each time.
QString findByIdPath(const QString &node, const QString &byIdFolder);

// Whether the effective user (with its groups) may open node for reading and writing. Always
// true on Windows, where the system decides only when the port opens.
bool mayOpenDevice(const QString &node);

// The group that grants read and write access to node, or empty when none other than root does.
QString deviceGroup(const QString &node);
