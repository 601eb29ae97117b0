#pragma once

#include "core/outcome.h"
#include "core/records.h"

#include <QString>

#include <functional>

class Prompts;
class QIODevice;

// The settings files are read by the same loop: a line ends at CR LF, at a lone CR or at a lone
// LF (a file saved by a Linux editor); a line whose first character is ";" is a comment, an
// empty line is skipped, every other line (one of blanks only included) goes to parseLine. A file
// that cannot be opened is reported as message followed directly by its error number (see
// FileError), and the caller goes on; so is a file whose reading fails part-way, after the lines
// read before the failure have been taken. The outcome is FileFailed with that text and number.
Outcome readSettingsFile(Prompts &prompts, const QString &path, const QString &message,
                         const std::function<void(const QString &)> &parseLine);
// The loop of readSettingsFile over a device that is open for reading; false when a read failed
// part-way.
bool readSettingsLines(QIODevice &device, const std::function<void(const QString &)> &parseLine);

// The key is the first three characters of the line, whatever follows them, so "PTN=5",
// "PTN = 5" and "PTNX=5" all set PTN. The value is what follows the first "=" from the fourth
// character on, stripped of U+0020 blanks at both ends; no "=" there means an empty value, which
// still sets the field.
void parseCommLine(CommSettings &comm, const QString &line);

// Takes the six communication keys from a settings file; every other line is ignored.
Outcome readCommFile(CommSettings &comm, Prompts &prompts, const QString &path,
                     const QString &message);
