/*
 * Writes a RecordFile's records as WGS 84 point features in a GDAL vector format: GeoPackage,
 * Shapefile, GeoJSON or KML, through the functions that loadGdal loads at run time. exportOgr
 * checks each output path, makes a temporary folder beside the target and loads GDAL. Only then
 * does it install a CapturedErrors, because that constructor already calls into GDAL. writeLayer
 * lays out the columns with columnsFor, finds Shapefile text widths in a first pass over the
 * records, then writes one feature per positioned record, in a transaction where the driver allows
 * one. The dataset is closed before the captured errors are read, and files are renamed into the
 * target folder only when nothing failed.
 */
#include "gdalexport.h"

#include "files/fileerror.h"
#include "files/outputfile.h"
#include "gdalapi.h"
#include "recordcolumns.h"
#include "recordfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// GDAL's messages go to our own message, never to stderr: the last failure is kept, warnings are
// dropped (the field names are ours already, so there is nothing to launder or cut).
class CapturedErrors
{
  public:
    // GDAL keeps its handlers on a stack, and this pointer becomes the user data that handle reads
    // back. The pop in the destructor therefore requires these objects to nest by scope, which the
    // deleted copy operations help keep.
    CapturedErrors() { gdal().CPLPushErrorHandlerEx(&CapturedErrors::handle, this); }
    ~CapturedErrors() { gdal().CPLPopErrorHandler(); }
    CapturedErrors(const CapturedErrors &) = delete;
    CapturedErrors &operator=(const CapturedErrors &) = delete;

    bool failed() const { return m_failed; }
    const QString &message() const { return m_message; }

  private:
    // Being static, handle finds its object through CPLGetErrorHandlerUserData. Levels below
    // CE_Failure (debug, warnings) are ignored. Each failure or fatal error overwrites m_message,
    // so after two failures only the second one's text is reported.
    static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char *message)
    {
        auto *self = static_cast<CapturedErrors *>(gdal().CPLGetErrorHandlerUserData());
        if (level < CE_Failure)
            return;
        self->m_failed = true;
        self->m_message = QString::fromUtf8(message).trimmed();
    }

    // Once set it is never cleared, so a failure early in the export still fails it even if later
    // calls succeed.
    bool m_failed = false;
    QString m_message;
};

// Owns a dataset handle for std::unique_ptr. GDALClose runs when the pointer goes out of scope,
// and for a dataset being written that is when the output is finished.
struct DatasetCloser
{
    void operator()(void *dataset) const { gdal().GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// OGR_L_CreateFeature leaves the feature owned by the caller, so each Feature is destroyed when
// its loop iteration ends.
struct FeatureDestroyer
{
    void operator()(OGRFeatureH feature) const { gdal().OGR_F_Destroy(feature); }
};
using Feature = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroyer>;

// These are GDAL's short driver names. The return after the switch is reached only for a value
// outside the four enumerators.
const char *driverName(OgrDriver driver)
{
    switch (driver) {
    case OgrDriver::GeoPackage:
        return "GPKG";
    case OgrDriver::Shapefile:
        return "ESRI Shapefile";
    case OgrDriver::GeoJson:
        return "GeoJSON";
    case OgrDriver::Kml:
        return "KML";
    }
    return "";
}

// Field numbers at or beyond kRecordColumnCount, which occur when some record has extra fields,
// are always text columns.
bool isNumericField(int field)
{
    return field < kRecordColumnCount && kRecordColumns[field].numeric;
}

// A Shapefile is named by its .shp; the other files share its base name.
QString shapefileBase(const QString &out)
{
    // The match ignores case, so "C:/runs/Day.SHP" gives the base "C:/runs/Day". A path without
    // .shp is used whole as the base, so "day" gives day.shp, day.dbf and the other parts.
    return out.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive) ? out.chopped(4) : out;
}

// Used only to check the targets before writing. The move afterwards takes whatever files GDAL
// actually made.
constexpr const char *kShapefileFiles[] = {".shp", ".shx", ".dbf", ".prj", ".cpg"};
constexpr const char *kFormulasSuffix = ".formulas.txt";

// The layer's columns: every field, the derived columns, raw_fields and time.
struct Columns
{
    // names and types are parallel. The layout is: record fields [0, fields), then one column per
    // derived column, then raw_fields and time as the last two. Both textWidths and writeLayer
    // rely on this order.
    QStringList names;
    std::vector<OGRFieldType> types;
    int fields = 0;
};

Columns columnsFor(int fieldCount, const DerivedColumns &derived)
{
    Columns columns;
    columns.fields = fieldCount;
    for (int i = 0; i < fieldCount; ++i) {
        columns.names << gisPropertyName(i);
        columns.types.push_back(isNumericField(i) ? OFTReal : OFTString);
    }
    for (int i = 0; i < derived.size(); ++i) {
        columns.names << derived.column(i).name;
        columns.types.push_back(OFTReal);
    }
    for (const char *name : {"raw_fields", "time"}) {
        columns.names << QString::fromLatin1(name);
        columns.types.push_back(OFTString);
    }
    return columns;
}

OGRSpatialReferenceH wgs84()
{
    OGRSpatialReferenceH srs = gdal().OSRNewSpatialReference(nullptr);
    if (gdal().OSRImportFromEPSG(srs, 4326) != OGRERR_NONE)
        gdal().OSRSetWellKnownGeogCS(srs, "WGS84");
    // Longitude first, as GeoJSON and every GIS program's x.
    gdal().OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// dBASE text columns have a fixed width, 254 bytes at most. GDAL's RESIZE=YES would narrow them
// when the file closes, but by reading every record back, which took 5 times as long as writing
// them; so the widths are found first, from the records' own text (UTF-8 bytes).
std::vector<int> textWidths(const Columns &columns, const RecordFile &file,
                            const std::vector<int> *records)
{
    constexpr int kMaxWidth = 254;
    // Starting at 1 gives a column whose records are all empty a width of 1, not 0.
    std::vector<int> widths(columns.names.size(), 1);
    const int rawColumn = static_cast<int>(columns.names.size()) - 2;
    // A null records pointer means every record of the file, in order. Otherwise it lists record
    // numbers, and only those are measured and written.
    const int count = records ? static_cast<int>(records->size()) : file.size();
    for (int n = 0; n < count; ++n) {
        const QStringList fields = file.fields(records ? (*records)[n] : n);
        // Widths count UTF-8 bytes, capped at 254. For example, a two-character Japanese place
        // name is 6 bytes and widens its column to 6.
        auto widen = [&](int column, const QString &text) {
            widths[column] = std::max(widths[column],
                                      std::min(kMaxWidth, static_cast<int>(text.toUtf8().size())));
        };
        // A record shorter than the layout leaves its missing columns unmeasured; writeLayer
        // writes those as null.
        for (int i = 0; i < columns.fields && i < fields.size(); ++i)
            if (columns.types[i] == OFTString)
                widen(i, fields[i]);
        widen(rawColumn, gisRawFields(fields));
        if (const auto time = recordTimeOf(fields))
            widen(rawColumn + 1, time->iso());
    }
    return widths;
}

// widths is empty for every driver but Shapefile, and then no width is set. Shapefile names come
// from shapefileFieldNames with one name per column, so names[i] and columns.types[i] stay
// aligned.
bool createFields(OGRLayerH layer, const Columns &columns, OgrDriver driver,
                  const std::vector<int> &widths)
{
    std::vector<QByteArray> names;
    if (driver == OgrDriver::Shapefile) {
        names = shapefileFieldNames(columns.names);
    } else {
        for (const QString &name : columns.names)
            names.push_back(name.toUtf8());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        OGRFieldDefnH field = gdal().OGR_Fld_Create(names[i].constData(), columns.types[i]);
        if (!widths.empty() && columns.types[i] == OFTString)
            gdal().OGR_Fld_SetWidth(field, widths[i]);
        // The layer copies the definition, so it is destroyed at once whether or not creation
        // succeeded.
        const OGRErr error = gdal().OGR_L_CreateField(layer, field, TRUE);
        gdal().OGR_Fld_Destroy(field);
        if (error != OGRERR_NONE)
            return false;
    }
    return true;
}

// GeoPackage only: a layer without geometry (wkbNone) holding one name/formula row per derived
// column. With no derived columns the layer is still made, just empty.
bool writeFormulasTable(GDALDatasetH dataset, const DerivedColumns &derived)
{
    OGRLayerH layer = gdal().GDALDatasetCreateLayer(dataset, "formulas", nullptr, wkbNone, nullptr);
    if (!layer)
        return false;
    for (const char *name : {"name", "formula"}) {
        OGRFieldDefnH field = gdal().OGR_Fld_Create(name, OFTString);
        const OGRErr error = gdal().OGR_L_CreateField(layer, field, TRUE);
        gdal().OGR_Fld_Destroy(field);
        if (error != OGRERR_NONE)
            return false;
    }
    for (int i = 0; i < derived.size(); ++i) {
        const Feature feature(gdal().OGR_F_Create(gdal().OGR_L_GetLayerDefn(layer)));
        gdal().OGR_F_SetFieldString(feature.get(), 0, derived.column(i).name.toUtf8().constData());
        gdal().OGR_F_SetFieldString(feature.get(), 1,
                                    derived.column(i).formula.toUtf8().constData());
        if (gdal().OGR_L_CreateFeature(layer, feature.get()) != OGRERR_NONE)
            return false;
    }
    return true;
}

// Writes a line "name = formula" for each derived column into the temporary folder, so the file
// moves along with the Shapefile's parts. With no derived columns it writes an empty file. A short
// write or a failed flush returns false.
bool writeFormulasSidecar(const QString &path, const DerivedColumns &derived)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (int i = 0; i < derived.size(); ++i)
        text += derived.column(i).name.toUtf8() + " = " + derived.column(i).formula.toUtf8() + "\n";
    return f.write(text) == text.size() && f.flush();
}

// Sets field i of feature from a record's text as the GeoJSON export reads it.
void setField(OGRFeatureH feature, int i, OGRFieldType type, const QString &text)
{
    // Real columns are parsed from trimmed text, so " 12.5 " becomes 12.5. Text that does not
    // parse, including an empty field, becomes null rather than 0.
    if (type == OFTReal) {
        if (const auto number = readNumber(QStringView(text).trimmed()))
            gdal().OGR_F_SetFieldDouble(feature, i, *number);
        else
            gdal().OGR_F_SetFieldNull(feature, i);
        return;
    }
    gdal().OGR_F_SetFieldString(feature, i, text.toUtf8().constData());
}

// written and skipped are kept even when ok is false, and exportOgr reports them either way.
struct Written
{
    bool ok = false;
    int written = 0;
    int skipped = 0;
};

Written writeLayer(GDALDatasetH dataset, OgrDriver driver, const QString &layerName,
                   const RecordFile &file, AngleNotation notation, const std::vector<int> *records,
                   const DerivedColumns &derived)
{
    Written result;
    char **options = nullptr;
    // Stores the .dbf text as UTF-8, the same bytes textWidths measured.
    if (driver == OgrDriver::Shapefile) {
        options = gdal().CSLSetNameValue(options, "ENCODING", "UTF-8");
    }
    OGRSpatialReferenceH srs = wgs84();
    OGRLayerH layer = gdal().GDALDatasetCreateLayer(dataset, layerName.toUtf8().constData(), srs,
                                                    wkbPoint, options);
    // The layer keeps its own reference to the spatial reference, so this one is released right
    // after creation, before the check of layer below.
    gdal().OSRRelease(srs);
    gdal().CSLDestroy(options);
    // At least kRecordColumnCount record columns, more when any record has more fields. Every
    // feature therefore has the same columns, whatever its own length.
    const Columns columns = columnsFor(std::max(kRecordColumnCount, file.maxFields()), derived);
    const std::vector<int> widths =
        driver == OgrDriver::Shapefile ? textWidths(columns, file, records) : std::vector<int>();
    if (!layer || !createFields(layer, columns, driver, widths))
        return result;

    // FALSE asks only for a native transaction. Where the driver has none, features are written
    // directly and the commit below is skipped.
    const bool transaction = gdal().GDALDatasetStartTransaction(dataset, FALSE) == OGRERR_NONE;
    OGRFeatureDefnH definition = gdal().OGR_L_GetLayerDefn(layer);
    notation = notationOf(file, notation);
    const int count = records ? static_cast<int>(records->size()) : file.size();
    const int rawColumn = columns.fields + derived.size();
    for (int n = 0; n < count; ++n) {
        const int record = records ? (*records)[n] : n;
        const QStringList fields = file.fields(record);
        // A record without a position cannot become a point. It is counted in skipped instead of
        // stopping the export.
        const auto position = positionOf(fields, notation);
        if (!position) {
            ++result.skipped;
            continue;
        }
        const Feature feature(gdal().OGR_F_Create(definition));
        // Fields past the end of a short record are set null explicitly, never left unset.
        for (int i = 0; i < columns.fields; ++i) {
            if (i < fields.size())
                setField(feature.get(), i, columns.types[i], fields[i]);
            else
                gdal().OGR_F_SetFieldNull(feature.get(), i);
        }
        for (int i = 0; i < derived.size(); ++i) {
            if (const auto value = derived.value(i, fields))
                gdal().OGR_F_SetFieldDouble(feature.get(), columns.fields + i, *value);
            else
                gdal().OGR_F_SetFieldNull(feature.get(), columns.fields + i);
        }
        const QString raw = gisRawFields(fields);
        if (raw.isEmpty())
            gdal().OGR_F_SetFieldNull(feature.get(), rawColumn);
        else
            gdal().OGR_F_SetFieldString(feature.get(), rawColumn, raw.toUtf8().constData());
        if (const auto time = recordTimeOf(fields))
            gdal().OGR_F_SetFieldString(feature.get(), rawColumn + 1,
                                        time->iso().toUtf8().constData());
        else
            gdal().OGR_F_SetFieldNull(feature.get(), rawColumn + 1);
        // x is longitude and y latitude, matching the traditional GIS axis order set in wgs84.
        // OGR_F_SetGeometryDirectly takes ownership of the point, so it is not destroyed here.
        OGRGeometryH point = gdal().OGR_G_CreateGeometry(wkbPoint);
        gdal().OGR_G_SetPoint_2D(point, 0, position->longitude, position->latitude);
        gdal().OGR_F_SetGeometryDirectly(feature.get(), point);
        // Returning here leaves ok false, with the count of features written so far.
        if (gdal().OGR_L_CreateFeature(layer, feature.get()) != OGRERR_NONE)
            return result;
        ++result.written;
    }
    if (transaction && gdal().GDALDatasetCommitTransaction(dataset) != OGRERR_NONE)
        return result;
    result.ok = true;
    return result;
}

// Built from UTF-16 rather than from the local 8-bit encoding, so names with characters outside
// that encoding survive the rename.
std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

} // namespace

// Names are limited to 10 UTF-8 bytes and made unique without regard to case by trying _1, _2 and
// so on on a shorter cut. For example, temperature_a gives "temperatur", and temperature_b then
// gives "temperat_1" (8 bytes plus "_1"). An empty name becomes "_1".
std::vector<QByteArray> shapefileFieldNames(const QStringList &names)
{
    constexpr qsizetype kMax = 10;
    // Whole characters, so that no name ends in the middle of one.
    auto cut = [](const QString &name, qsizetype bytes) {
        QByteArray out;
        for (qsizetype i = 0; i < name.size();) {
            // A surrogate pair is kept as one piece, so no code point is split. A high surrogate
            // in the last position is taken alone.
            const qsizetype step = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
            const QByteArray piece = name.mid(i, step).toUtf8();
            if (out.size() + piece.size() > bytes)
                break;
            out += piece;
            i += step;
        }
        return out;
    };
    std::vector<QByteArray> out;
    QList<QByteArray> taken; // dBASE names are compared without regard to case
    for (const QString &name : names) {
        QByteArray unique = cut(name, kMax);
        for (int n = 1; unique.isEmpty() || taken.contains(unique.toLower()); ++n) {
            const QByteArray suffix = '_' + QByteArray::number(n);
            unique = cut(name, kMax - suffix.size()) + suffix;
        }
        taken.append(unique.toLower());
        out.push_back(unique);
    }
    return out;
}

GisExportResult exportOgr(const RecordFile &file, OgrDriver driver, const QString &out,
                          AngleNotation notation, const std::vector<int> *records,
                          const DerivedColumns &derived)
{
    GisExportResult result;
    const bool shapefile = driver == OgrDriver::Shapefile;
    // Every Shapefile part and the formulas file are checked before anything is made. A nonzero
    // result from checkOutputPath ends the export and becomes its error number.
    const QString base = shapefile ? shapefileBase(out) : out;
    QStringList targets;
    if (shapefile) {
        for (const char *extension : kShapefileFiles)
            targets << base + QLatin1String(extension);
        targets << base + QLatin1String(kFormulasSuffix);
    } else {
        targets << out;
    }
    for (const QString &target : targets) {
        if (const int refused = checkOutputPath(target)) {
            result.errorNumber = refused;
            return result;
        }
    }
    const QFileInfo info(base);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        result.errorNumber = FileError::PathNotFound;
        return result;
    }
    // Beside the target, so that the finished files are renamed in place, never copied.
    QTemporaryDir temporary(folder + QStringLiteral("/.tevra3-export-XXXXXX"));
    // On any return, QTemporaryDir removes itself and whatever is left inside it, so a failed
    // export leaves no partial files behind.
    if (!temporary.isValid()) {
        result.errorNumber = FileError::PermissionDenied;
        return result;
    }
    const QString name = info.fileName();
    // A Shapefile is written under its base name with a lowercase .shp: out "C:/runs/Day.SHP" is
    // written as "<temporary>/Day.shp". Other formats keep out's own file name.
    const QString written =
        temporary.filePath(shapefile ? name + QLatin1String(".shp") : QFileInfo(out).fileName());

    QString unloaded;
    // Loaded only after the path checks, so a bad path is reported without loading the library.
    // CapturedErrors must come after this, since its constructor calls gdal().
    if (!loadGdal(&unloaded)) {
        result.errorNumber = FileError::PathFileAccess;
        result.detail = unloaded;
        return result;
    }
    CapturedErrors errors;
    GDALDriverH gdalDriver = gdal().GDALGetDriverByName(driverName(driver));
    Written figures;
    if (gdalDriver) {
        // Zero size and GDT_Unknown ask for a vector-only dataset.
        Dataset dataset(gdal().GDALCreate(gdalDriver, written.toUtf8().constData(), 0, 0, 0,
                                          GDT_Unknown, nullptr));
        if (dataset) {
            figures =
                writeLayer(dataset.get(), driver, shapefile ? name : QStringLiteral("records"),
                           file, notation, records, derived);
            if (figures.ok && driver == OgrDriver::GeoPackage)
                figures.ok = writeFormulasTable(dataset.get(), derived);
        }
        // Closing writes the headers and the last pages; its failures are reported as errors.
    }
    // Runs after the dataset's scope has closed it, and only when the layer was written.
    if (figures.ok && shapefile)
        figures.ok = writeFormulasSidecar(temporary.filePath(name + QLatin1String(kFormulasSuffix)),
                                          derived);
    result.written = figures.written;
    result.skipped = figures.skipped;
    // errors.failed() is read after GDALClose has run, so a failure while closing also fails the
    // export.
    if (!gdalDriver || !figures.ok || errors.failed()) {
        result.errorNumber = FileError::PathFileAccess;
        result.detail = errors.message();
        return result;
    }

    // Hidden files are included, and every file GDAL made is moved whatever its name.
    // std::filesystem::rename replaces an existing file of the same name in the target folder.
    const QStringList made = QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &entry : made) {
        std::error_code error;
        std::filesystem::rename(fsPath(temporary.filePath(entry)),
                                fsPath(QDir(folder).filePath(entry)), error);
        if (error) {
            result.errorNumber = FileError::PathFileAccess;
            result.detail = QString::fromLocal8Bit(error.message());
            return result;
        }
    }
    result.ok = true;
    return result;
}
