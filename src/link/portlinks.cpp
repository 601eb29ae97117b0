/*
 * Keeps COMn symbolic links in a folder that lead to serial devices, for the assignable port
 * numbers. portEntries lists what the folder holds, entryLeadsTo matches an entry against a
 * device, assignPort points a name at a device and removePortLink takes it away. A name held by
 * anything that is not a symbolic link is listed but never replaced or removed. Failures return
 * false and, when the caller passes an error pointer, leave a message there.
 */
#include "portlinks.h"

#include "portplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString entryName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Both bounds count as in range; outside them the allowed range is reported.
bool portInRange(int port, QString *error)
{
    if (port >= kFirstAssignablePort && port <= kLastAssignablePort)
        return true;
    setError(error, QStringLiteral("ポート番号は %1 から %2 までです")
                        .arg(kFirstAssignablePort)
                        .arg(kLastAssignablePort));
    return false;
}

} // namespace

QList<PortEntry> portEntries(const QString &folder)
{
    QList<PortEntry> out;
    if (!portLinksSupported())
        return out;
    for (int port = kFirstAssignablePort; port <= kLastAssignablePort; ++port) {
        const QFileInfo info(QDir(folder).filePath(entryName(port)));
        PortEntry entry;
        entry.port = port;
        entry.path = info.filePath();
        entry.isLink = info.isSymbolicLink();
        // exists() follows the link, so a link whose target is gone is still listed, marked
        // dangling.
        if (entry.isLink) {
            entry.target = info.symLinkTarget();
            entry.dangling = !info.exists();
        } else if (!info.exists()) {
            continue;
        }
        out.append(entry);
    }
    return out;
}

bool entryLeadsTo(const PortEntry &entry, const SerialDevice &device)
{
    if (!entry.isLink || entry.target.isEmpty())
        return false;
    // The stored target text is compared first; canonical paths then catch a relative or chained
    // link that still reaches the same device.
    if (entry.target == device.systemLocation ||
        (!device.byIdPath.isEmpty() && entry.target == device.byIdPath))
        return true;
    const QString resolved = QFileInfo(entry.path).canonicalFilePath();
    // A dangling link canonicalises to an empty path and so matches nothing.
    return !resolved.isEmpty() && resolved == QFileInfo(device.systemLocation).canonicalFilePath();
}

QString assignmentTarget(const SerialDevice &device)
{
    return device.byIdPath.isEmpty() ? device.systemLocation : device.byIdPath;
}

bool assignPort(const QString &folder, int port, const QString &target, QString *error)
{
    if (!portInRange(port, error))
        return false;
    const QString name = entryName(port);
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    // Between the removal and the new link, the name does not exist.
    if (info.isSymbolicLink()) {
        // unlink() of the link itself: the device or file it leads to is not touched.
        QFile old(path);
        if (!old.remove()) {
            setError(
                error,
                QStringLiteral("%1 の古いリンクを削除できません: %2").arg(name, old.errorString()));
            return false;
        }
    } else if (info.exists()) {
        setError(error,
                 QStringLiteral("%1 はシンボリックリンクではないため置き換えません").arg(name));
        return false;
    }
    // symlink() refuses to overwrite, so a file that appeared meanwhile is left alone too.
    QFile device(target);
    if (!device.link(path)) {
        setError(error,
                 QStringLiteral("%1 のリンクを作成できません: %2").arg(name, device.errorString()));
        return false;
    }
    return true;
}

bool removePortLink(const QString &folder, int port, QString *error)
{
    if (!portInRange(port, error))
        return false;
    const QString name = entryName(port);
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    // An absent name counts as already removed.
    if (!info.isSymbolicLink()) {
        if (!info.exists())
            return true;
        setError(error,
                 QStringLiteral("%1 はシンボリックリンクではないため削除しません").arg(name));
        return false;
    }
    QFile link(path);
    if (!link.remove()) {
        setError(error,
                 QStringLiteral("%1 のリンクを削除できません: %2").arg(name, link.errorString()));
        return false;
    }
    return true;
}
