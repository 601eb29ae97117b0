#pragma once

#include <QString>

// The folder the program keeps "Tevra.cfg", "default.cfg", DL.dat and the port links in, for an
// executable standing in executableFolder.
//
// A build tree, an unpacked portable copy or a copy of the executable alone keeps its files
// beside the executable. An installed copy is known by its layout: the executable stands in a
// folder named "bin" and "../share/tevra3/default.cfg" exists. Its files then live in the
// per-user data folder (QStandardPaths::AppDataLocation, so the application name must be set
// first), which is created here and seeded from "../share/tevra3" with whichever of the two
// settings files it lacks. A user's own file is never replaced.
//
// A folder or copy that fails is left as it is: the file's own open-error message reports it
// when the program reads it.
QString findProgramFolder(const QString &executableFolder);

// True for an installed copy (see above), whose program folder is a hidden per-user folder.
bool isInstalledCopy(const QString &executableFolder);
