#pragma once

#include "derivedcolumns.h"
#include "gisexport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The exports that go through GDAL/OGR: GeoPackage and Shapefile, and (for comparing GDAL's
// writers with the program's own) GDAL's GeoJSON and KML.
enum class OgrDriver { GeoPackage, Shapefile, GeoJson, Kml };

// Writes the records of file with a valid position as the GeoJSON export does: one point per
// record in WGS 84 (EPSG:4326) at [longitude, latitude], every field under its CSV heading
// (numbers as reals, null where a number field holds none; text as text), the derived columns
// as reals (null when empty), "raw_fields" and "time" (ISO 8601 text). The altitude is the field
// 高さ: a Shapefile has no point that may or may not have a height, so the points are 2D.
//
// A Shapefile's field names are the headings cut to 10 bytes (shapefileFieldNames); its .cpg
// says UTF-8. Each formula's name and text go to the GeoPackage's table "formulas", and to a
// Shapefile's sidecar OUT.formulas.txt (the format has no place for them).
//
// The files are written in a temporary folder beside out and moved in place once complete, so a
// failure leaves the earlier files as they were. On failure, detail holds GDAL's message.
GisExportResult exportOgr(const RecordFile &file, OgrDriver driver, const QString &out,
                          AngleNotation notation = AngleNotation::Guess,
                          const std::vector<int> *records = nullptr,
                          const DerivedColumns &derived = DerivedColumns::indices());

// Field names for a dBASE table: each name cut to at most 10 bytes of UTF-8 without splitting a
// character; a name that another already took gets "_1", "_2", … (cut further to make room).
std::vector<QByteArray> shapefileFieldNames(const QStringList &names);
