#pragma once

#include <QString>

#include <optional>

// How the system names serial ports, one implementation file per system.

// Whether the program folder's COM<n> links choose the device. Not on Windows, where the port
// number is the system's own COM number and there is nothing to link.
bool portLinksSupported();

// The system's own number of a port name where the system numbers its ports ("COM3" is 3 on
// Windows); nothing elsewhere.
std::optional<int> systemPortNumber(const QString &portName);
