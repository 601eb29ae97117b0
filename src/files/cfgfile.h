#pragma once

#include "core/outcome.h"
#include "core/records.h"

#include <QString>

#include <functional>

class Prompts;
class TextFileWriter;

// Every U+0020 blank in front of the first "=" is dropped, wherever it stands, so "S N = 5" and
// "   SN = 5" both set SN; other characters (a TAB) stay part of the key. The value is the rest of
// the line after that "=", stripped of U+0020 blanks at both ends. A line without "=" is all key
// and an empty value, so a known key alone on its line empties its field. Only the 41 keys of
// Condition are taken: the communication keys belong to readCommFile.
void parseCfgLine(Condition &cond, const QString &line);

// Sets the fields the file names and leaves all others as they were.
Outcome readCfgFile(Condition &cond, Prompts &prompts, const QString &path, const QString &message);

// The environment file's 78 lines, each ended by CR LF, with the values as they are now.
void writeRecord(TextFileWriter &out, const CommSettings &comm, const Condition &cond);

// Saves an environment file at path, through OutputFile: the new text replaces the old file only
// once it is complete, so a failed save never leaves a truncated or emptied file; only where the
// folder allows no new file is the existing one written in place (a failed write is still
// reported, but may leave the file short). A path that is not a regular file (a device, a FIFO,
// a folder) is refused like a file that cannot be opened.
// afterOpen runs once the file is open and before anything is written (the settings window
// refreshes cond from its panel there); it does not run when the open fails.
// Returns 0, or the error number to show after the open-error message, for a failed open and for
// a failed write alike.
int saveCfgFile(const QString &path, const CommSettings &comm, const Condition &cond,
                const std::function<void()> &afterOpen);
