#pragma once

#include "serialdevices.h"

#include <QList>
#include <QString>

// The entries COM1 to COM8 of the program folder, which serialPortName prefers to the classic
// device names. The assignment dialog makes and removes them as symbolic links; a user may also
// have made one by hand, or the simulated instrument linked itself there. All are treated alike.
// Nothing here replaces or removes an entry that is not a symbolic link, and removing a link
// removes the link alone, never what it leads to.

constexpr int kFirstAssignablePort = 1;
constexpr int kLastAssignablePort = 8;

struct PortEntry
{
    int port = 0;
    // The entry's path, folder/COM<n>.
    QString path;
    bool isLink = false;
    // Where the link points, made absolute against the folder; empty for an entry that is not
    // a link.
    QString target;
    // A link whose target does not exist (an adapter that is unplugged, an ended simulator).
    bool dangling = false;
};

// The COM1..COM8 entries that exist in folder, in port order. Empty on Windows, where the port
// number is the system's COM number.
QList<PortEntry> portEntries(const QString &folder);

// Whether entry leads to device: its link names the device's node or by-id path, or resolves to
// the same node.
bool entryLeadsTo(const PortEntry &entry, const SerialDevice &device);

// Where an assignment of device should point: the by-id path when there is one, so the
// assignment survives replugging into another socket, otherwise the node.
QString assignmentTarget(const SerialDevice &device);

// Makes folder/COM<port> a symbolic link to target, replacing a symbolic link already there
// (dangling or not). Refuses anything else in its place. On failure, error says why (in the
// words the dialog shows).
bool assignPort(const QString &folder, int port, const QString &target, QString *error);

// Removes the symbolic link folder/COM<port>; true also when there is no entry. Refuses an entry
// that is not a symbolic link.
bool removePortLink(const QString &folder, int port, QString *error);
