#pragma once

#include <QString>

#include <optional>

// How the system names serial ports, one implementation file per system.

// Where port n lives. On Windows it is "COM"+n; elsewhere an entry "COM"+n in the program folder
// (a symbolic link or a device node, so a user can point the program at any device) wins, and
// otherwise the n-th classic serial device /dev/ttyS(n-1) is used.
QString serialPortName(int port, const QString &programFolder);

// Whether the program folder's COM<n> links choose the device. Not on Windows, where the port
// number is the system's own COM number and there is nothing to link.
bool portLinksSupported();

// The system's own number of a port name where the system numbers its ports ("COM3" is 3 on
// Windows); nothing elsewhere.
std::optional<int> systemPortNumber(const QString &portName);
