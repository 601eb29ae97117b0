#pragma once

#include <QByteArray>
#include <QString>

// Files that belong to the tests: export fixtures, hand-written golden files and the program's
// own sample settings. Paths are relative to the tests folder ("export/data/basic.csv").
QString testDataPath(const QString &relative);

// A download or export fixture from export/data. A missing one stops the run at once: every
// check on it would fail with a message that hides the cause.
QByteArray fixture(const QString &name);

// A file of the test tree, or nothing when it cannot be read: the comparison against it then
// fails and names the difference.
QByteArray testData(const QString &relative);

// Any file's bytes, or nothing when it cannot be read.
QByteArray readFileBytes(const QString &path);
// Writes a file whole; false when it could not.
bool writeFileBytes(const QString &path, const QByteArray &bytes);

// The hand-written environment file that the settings-file tests compare against.
QByteArray goldenEnvironmentFile();
