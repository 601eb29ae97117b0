#pragma once

#include <QString>

#include <array>

class QIODevice;
class TextFileWriter;

// The two conversions of DL.dat. They see nothing but the download file, the output and the
// formula captions, and hold one line at a time, so a download of any size converts in the same
// small memory. dlDat is null when DL.dat could not be opened: the output then holds only what
// does not come from it (separators and legend).
// Both return false when a read of DL.dat failed part-way: the output then lacks records and
// must not be kept.
bool convertToCsv(QIODevice *dlDat, TextFileWriter &out,
                  const std::array<QString, 9> &formulaNames);
bool convertToText(QIODevice *dlDat, TextFileWriter &out,
                   const std::array<QString, 9> &formulaNames);
