#pragma once

#include "recordvalues.h"

#include "core/outcome.h"

#include <QString>

#include <vector>

#include "derivedcolumns.h"

class QTextStream;
class RecordFile;

// GeoPackage and Shapefile go through GDAL/OGR (gdalexport.h).
enum class GisFormat { GeoJson, Kml, GeoPackage, Shapefile };

struct GisExportResult
{
    bool ok = false;
    // The classic file error number when !ok (see FileError).
    int errorNumber = 0;
    int written = 0;
    // Records without a valid position, left out.
    int skipped = 0;
    // What GDAL said of a failure, when it said anything.
    QString detail;
};

// Writes the records of file with a valid position as GeoJSON (RFC 7946: a FeatureCollection of
// Points, [longitude, latitude(, altitude)], WGS 84) or KML 2.2, UTF-8 with LF line ends. In
// GeoJSON every field becomes a property under its CSV heading, plus the ISO 8601 time and
// "raw_fields", the text of number fields that hold no number (those are null); in KML a schema
// gives each field an ASCII name with its heading as displayName. notation Guess is decided once
// from all of file's records (notationOf). The output is written through OutputFile (replaced
// only when complete; in place where the folder takes no new file; never a device or a FIFO).
// records, when given, picks and orders the records to write. GeoPackage and Shapefile are
// written by exportOgr (gdalexport.h), with the same fields.
//
// Each of derived's columns is a number property under its name, null (in KML: no SimpleData)
// where its value is empty; the file names each one's formula: in GeoJSON a top-level member
// "formulas" {name: formula}, in KML the Document's ExtendedData.
GisExportResult exportGis(const RecordFile &file, GisFormat format, const QString &outPath,
                          AngleNotation notation = AngleNotation::Guess,
                          const std::vector<int> *records = nullptr,
                          const DerivedColumns &derived = DerivedColumns::indices());

// A field's property name: its CSV heading, or "field25" and on past the 24.
QString gisPropertyName(int field);
// The text that the number fields holding no number had, "heading=text" joined by "; "
// ("生育量G=?; 葉色値L=?"); empty when every number field read or was empty.
QString gisRawFields(const QStringList &fields);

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
