#pragma once

#include "link/linecounters.h"

#include <QtGlobal>

// The part of the Unix port lock that only Linux can do, one implementation file per system
// (portlock_linux.cpp, portlock_none.cpp for the other Unix systems), so that portlock_unix.cpp
// stays free of system tests.
// Only portlock_unix.cpp calls it, and Windows builds neither that file nor these two, so nothing
// there is left unresolved.

// The process that holds a flock on the opened device, from the kernel's list of locks; 0 when
// none is found or the system keeps no such list.
qint64 flockHolderPid(PortHandle handle);
