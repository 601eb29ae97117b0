#pragma once

#include <QString>

// The part of the device list that depends on the system, one implementation file per system
// (serialdevices_unix.cpp, serialdevices_win.cpp), so that serialdevices.cpp stays portable.
// mayOpenDevice and deviceGroup of serialdevices.h are defined there too.

// The by-id link of node where the system keeps such links (findByIdPath in byIdFolder); empty
// on Windows, which has none.
QString systemByIdPath(const QString &node, const QString &byIdFolder);
