#pragma once

#include "recordvalues.h"

#include "core/outcome.h"

#include <QString>

#include <vector>

class QTextStream;
class RecordFile;

enum class GisFormat { GeoJson, Kml };

struct GisExportResult
{
    bool ok = false;
    // The classic file error number when !ok (see FileError).
    int errorNumber = 0;
    int written = 0;
    // Records without a valid position, left out.
    int skipped = 0;
};

// Writes the records of file with a valid position as GeoJSON (RFC 7946: a FeatureCollection of
// Points, [longitude, latitude(, altitude)], WGS 84) or KML 2.2, UTF-8 with LF line ends. In
// GeoJSON every field becomes a property under its CSV heading, plus the ISO 8601 time and
// "raw_fields", the text of number fields that hold no number (those are null); in KML a schema
// gives each field an ASCII name with its heading as displayName. notation Guess is decided once
// from all of file's records (notationOf). The output is written through OutputFile (replaced
// only when complete; in place where the folder takes no new file; never a device or a FIFO).
// records, when given, picks and orders the records to write.
GisExportResult exportGis(const RecordFile &file, GisFormat format, const QString &outPath,
                          AngleNotation notation = AngleNotation::Guess,
                          const std::vector<int> *records = nullptr);

// Reads in (a download file or the program's CSV export) and writes out: FileFailed naming the
// file and its error when either fails or in is neither of the two; result, when given, takes
// the figures.
Outcome exportGisFile(GisFormat format, const QString &in, const QString &out,
                      GisExportResult *result = nullptr,
                      AngleNotation notation = AngleNotation::Guess);

// The line that tells what an export wrote: "OUT: N 件を書き出しました（位置のない M 件は除外）".
QString gisFigures(const QString &out, const GisExportResult &result);

// The command-line form: reads in (a download file or the program's CSV export), writes out.
// Returns the process's exit status, 3 when a file cannot be read or written or is neither a
// download nor a CSV export, as for the other commands; a failure is one line on err, the figures
// one line on out.
int exportGisCommand(GisFormat format, const QString &in, const QString &out, QTextStream &outText,
                     QTextStream &err, AngleNotation notation = AngleNotation::Guess);
