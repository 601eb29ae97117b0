#include "programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Decided by layout alone: for root every folder is writable, so writability says nothing.
QString installedDataFolder(const QString &executableFolder)
{
    const QDir bin(executableFolder);
    if (bin.dirName() != QLatin1String("bin"))
        return {};
    const QString data = bin.absoluteFilePath(QStringLiteral("../share/tevra3"));
    if (!QFileInfo(QDir(data).filePath(QStringLiteral("default.cfg"))).isFile())
        return {};
    return QDir::cleanPath(data);
}

void seed(const QString &from, const QString &to)
{
    // A dangling link counts as the user's file too; copying over it would replace the link.
    const QFileInfo target(to);
    if (target.exists() || target.isSymLink())
        return;
    if (!QFile::copy(from, to))
        return;
    // The copy takes the installed file's permissions, which may be read-only; the user's copy
    // must take the settings the program saves.
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
}

} // namespace

QString findProgramFolder(const QString &executableFolder)
{
    const QString data = installedDataFolder(executableFolder);
    if (data.isEmpty())
        return executableFolder;

    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (user.isEmpty())
        return executableFolder;
    QDir().mkpath(user);
    for (const QString &name : {QStringLiteral("Tevra.cfg"), QStringLiteral("default.cfg")})
        seed(QDir(data).filePath(name), QDir(user).filePath(name));
    return user;
}

bool isInstalledCopy(const QString &executableFolder)
{
    return !installedDataFolder(executableFolder).isEmpty();
}
