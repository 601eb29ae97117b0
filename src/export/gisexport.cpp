#include "gisexport.h"

#include "derivedcolumns.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "gdalexport.h"
#include "recordcolumns.h"
#include "recordfile.h"

#include <QTextStream>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr qsizetype kChunk = 64 * 1024;

QString propertyName(int field)
{
    return gisPropertyName(field);
}

// KML's names: GDAL's LIBKML driver (the one QGIS uses) turns names outside ASCII into runs of
// "_" that collide, and kept 15 of 24 columns. The CSV headings stay as each field's displayName.
constexpr std::array<const char *, kRecordColumnCount> kKmlNames{
    "no",          "id",      "date",      "time",     "up1",           "down1",    "up2",
    "down2",       "up3",     "down3",     "output1",  "output2",       "output3",  "lat",
    "north_south", "lon",     "east_west", "altitude", "sun_elevation", "growth_g", "leaf_colour_l",
    "formula",     "samples", "system"};

QByteArray kmlName(int field)
{
    return field < kRecordColumnCount ? QByteArray(kKmlNames[field])
                                      : "field" + QByteArray::number(field + 1);
}

bool isNumericField(int field)
{
    return field < kRecordColumnCount && kRecordColumns[field].numeric;
}

// The output is built as UTF-8 bytes straight away: a full download gives 16 MB of GeoJSON, and
// going through a QString per piece cost several times the CSV export.
class Utf8Writer
{
  public:
    explicit Utf8Writer(QIODevice &device) : m_device(&device) { m_buffer.reserve(2 * kChunk); }
    // Bytes kept for later pieces (names that every feature repeats).
    Utf8Writer() = default;
    QByteArray take() { return std::exchange(m_buffer, QByteArray()); }

    Utf8Writer &operator<<(const char *ascii)
    {
        raw(ascii, qstrlen(ascii));
        return *this;
    }
    Utf8Writer &operator<<(const QByteArray &bytes)
    {
        raw(bytes.constData(), bytes.size());
        return *this;
    }
    Utf8Writer &operator<<(char c)
    {
        m_buffer += c;
        return *this;
    }
    // Text as it is, in UTF-8.
    void text(QStringView text) { append(text); }
    // Seven decimals of a degree are about a centimetre; trailing zeros say nothing. A value too
    // long for that form (an altitude of 1e56) is written in the shortest form that reads back
    // as the same number, "1e+56". Infinity or NaN (which the record readers never give) fails
    // the file rather than put in it what neither JSON nor KML reads as a number.
    void coordinate(double value)
    {
        if (!std::isfinite(value)) {
            m_ok = false;
            return;
        }
        char digits[64];
        const auto fixed =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 7);
        if (fixed.ec != std::errc()) {
            const auto shortest = std::to_chars(digits, digits + sizeof digits, value);
            if (shortest.ec != std::errc()) {
                m_ok = false;
                return;
            }
            raw(digits, shortest.ptr - digits);
            return;
        }
        char *last = fixed.ptr;
        while (last > digits && last[-1] == '0')
            --last;
        if (last > digits && last[-1] == '.')
            --last;
        QByteArrayView number(digits, last - digits);
        if (number == "-0")
            m_buffer += '0';
        else
            raw(number.data(), number.size());
    }
    // A derived value, in the shortest form that reads back as the same number, and always with
    // a point or an exponent: GDAL types a column whose values all look whole ("0", "1") as
    // integers, and an index is a real.
    void number(double value)
    {
        char digits[64];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        raw(digits, end - digits);
        if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e'; }) == end)
            raw(".0", 2);
    }
    void coordinates(const Position &p)
    {
        coordinate(p.longitude);
        m_buffer += ',';
        coordinate(p.latitude);
        if (p.altitude) {
            m_buffer += ',';
            coordinate(*p.altitude);
        }
    }
    // Runs of plain characters are copied whole; escape gives the replacement of a character
    // below 0x80, or nullptr to copy it.
    template <typename Escape> void escaped(QStringView text, Escape escape)
    {
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x80)
                continue;
            const QByteArray replacement = escape(c);
            if (replacement.isNull())
                continue;
            append(text.mid(from, i - from));
            raw(replacement.constData(), replacement.size());
            from = i + 1;
        }
        append(text.mid(from));
    }
    void endPiece()
    {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    bool flush()
    {
        if (m_ok && !m_buffer.isEmpty() && m_device->write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.resize(0);
        return m_ok;
    }

  private:
    // QByteArray's own append went through a general insert, a good share of the GeoJSON
    // export's time; the buffer keeps its capacity from one piece to the next.
    void raw(const char *data, qsizetype size)
    {
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + size);
        std::memcpy(m_buffer.data() + at, data, size);
    }
    void append(QStringView text)
    {
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (!ascii) {
            m_buffer += text.toUtf8();
            return;
        }
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            m_buffer[at + i] = static_cast<char>(text[i].unicode());
    }

    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    bool m_ok = true;
};

void isoTime(Utf8Writer &out, const RecordTime &t)
{
    out.text(t.iso());
}

// --- GeoJSON -----------------------------------------------------------------------------------

QByteArray jsonEscape(char16_t c)
{
    if (c == u'"')
        return QByteArrayLiteral("\\\"");
    if (c == u'\\')
        return QByteArrayLiteral("\\\\");
    if (c < 0x20)
        return QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
    return {};
}

void jsonString(Utf8Writer &out, QStringView text)
{
    out << '"';
    out.escaped(text, jsonEscape);
    out << '"';
}

// JSON's own grammar for a number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto digit = [&](qsizetype at) { return at < n && s[at] >= u'0' && s[at] <= u'9'; };
    auto digits = [&] {
        const qsizetype start = i;
        while (digit(i))
            ++i;
        return i > start;
    };
    if (i < n && s[i] == u'-')
        ++i;
    if (i < n && s[i] == u'0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && s[i] == u'.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

// A number field keeps the instrument's own digits where they are a JSON number already
// ("0.962", "-3"); other ways of writing a number ("+5", ".5", "007") are written anew. A number
// field that is empty or does not read as a number ("?", which the instrument writes for a fault)
// is null, so that GDAL types the column as a number; the text of the ones that are not empty
// goes to kRawProperty. Other fields are text. Returns false for a number field that holds text
// which is not a number.
bool jsonValue(Utf8Writer &out, int field, const QString &text)
{
    if (isNumericField(field)) {
        const QStringView trimmed = QStringView(text).trimmed();
        if (const auto number = readNumber(trimmed)) {
            if (isJsonNumber(trimmed))
                out.text(trimmed);
            else
                out << QByteArray::number(*number, 'g', QLocale::FloatingPointShortest);
            return true;
        }
        out << "null";
        return trimmed.isEmpty();
    }
    jsonString(out, text);
    return true;
}

// The one text property that keeps what the number columns could not carry: "heading=text"
// for each such field, joined by "; " ("生育量G=?; 葉色値L=?"), or null when every number field
// read or was empty. It is in every feature, so that GDAL sees one text column.
constexpr const char *kRawProperty = "raw_fields";

void rawFields(Utf8Writer &out, const QStringList &fields, bool allRead)
{
    // Most records read whole, and need not be parsed again.
    const QString raw = allRead ? QString() : gisRawFields(fields);
    if (raw.isEmpty())
        out << "null";
    else
        jsonString(out, raw);
}

const QList<QByteArray> &jsonKeys()
{
    static const QList<QByteArray> keys = [] {
        QList<QByteArray> list;
        for (int i = 0; i < kRecordColumnCount; ++i)
            list.append('"' + propertyName(i).toUtf8() + "\":");
        return list;
    }();
    return keys;
}

// The derived columns' names as keys, and the top-level member that names the formula of each,
// which RFC 7946 allows as a foreign member.
QList<QByteArray> jsonDerivedKeys(const DerivedColumns &derived)
{
    QList<QByteArray> keys;
    for (int i = 0; i < derived.size(); ++i) {
        Utf8Writer key;
        jsonString(key, derived.column(i).name);
        key << ':';
        keys.append(key.take());
    }
    return keys;
}

void jsonFormulas(Utf8Writer &out, const DerivedColumns &derived, const QList<QByteArray> &keys)
{
    out << "\"formulas\":{";
    for (int i = 0; i < derived.size(); ++i) {
        if (i > 0)
            out << ',';
        out << keys[i];
        jsonString(out, derived.column(i).formula);
    }
    out << "},";
}

void geoJsonFeature(Utf8Writer &out, const QStringList &fields, const Position &p,
                    const DerivedColumns &derived, const QList<QByteArray> &derivedKeys)
{
    out << "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[";
    out.coordinates(p);
    out << "]},\"properties\":{";
    bool allRead = true;
    for (int i = 0; i < fields.size(); ++i) {
        if (i < kRecordColumnCount) {
            out << jsonKeys()[i];
        } else {
            jsonString(out, propertyName(i));
            out << ':';
        }
        allRead = jsonValue(out, i, fields[i]) && allRead;
        out << ',';
    }
    for (int i = 0; i < derived.size(); ++i) {
        out << derivedKeys[i];
        if (const auto value = derived.value(i, fields))
            out.number(*value);
        else
            out << "null";
        out << ',';
    }
    out << '"' << kRawProperty << "\":";
    rawFields(out, fields, allRead);
    out << ",\"time\":";
    if (const auto time = recordTimeOf(fields)) {
        out << '"';
        isoTime(out, *time);
        out << '"';
    } else {
        out << "null";
    }
    out << "}}";
}

// --- KML ---------------------------------------------------------------------------------------

// XML 1.0 has no way to carry control characters other than TAB, CR and LF, not even escaped.
QByteArray xmlEscape(char16_t c)
{
    switch (c) {
    case u'&':
        return QByteArrayLiteral("&amp;");
    case u'<':
        return QByteArrayLiteral("&lt;");
    case u'>':
        return QByteArrayLiteral("&gt;");
    case u'"':
        return QByteArrayLiteral("&quot;");
    case u'\t':
        return {};
    default:
        return c < 0x20 ? QByteArrayLiteral("\xEF\xBF\xBD") : QByteArray();
    }
}

const QList<QByteArray> &kmlDataOpenings()
{
    static const QList<QByteArray> openings = [] {
        QList<QByteArray> list;
        for (int i = 0; i < kRecordColumnCount; ++i)
            list.append("<SimpleData name=\"" + kmlName(i) + "\">");
        return list;
    }();
    return openings;
}

// The derived columns' ASCII names: a name that is one already, in lower case as the fields'
// ("ndvi"); else "derived" and its number. A name taken by a field or another column gets "_2".
QList<QByteArray> kmlDerivedNames(const DerivedColumns &derived, int fields)
{
    QList<QByteArray> taken;
    for (int i = 0; i < fields; ++i)
        taken.append(kmlName(i));
    QList<QByteArray> names;
    for (int i = 0; i < derived.size(); ++i) {
        const QString name = derived.column(i).name;
        bool plain = !name.isEmpty() && !name[0].isDigit();
        for (const QChar c : name)
            plain = plain && c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_');
        const QByteArray base =
            plain ? name.toLower().toLatin1() : "derived" + QByteArray::number(i + 1);
        QByteArray unique = base;
        for (int n = 2; taken.contains(unique); ++n)
            unique = base + '_' + QByteArray::number(n);
        taken.append(unique);
        names.append(unique);
    }
    return names;
}

// What each derived column is, in the document's own ExtendedData: its name and formula.
void kmlFormulas(Utf8Writer &out, const DerivedColumns &derived, const QList<QByteArray> &names)
{
    if (derived.size() == 0)
        return;
    out << "<ExtendedData>\n";
    for (int i = 0; i < derived.size(); ++i) {
        out << "<Data name=\"" << names[i] << "\"><displayName>";
        out.escaped(derived.column(i).name, xmlEscape);
        out << "</displayName><value>";
        out.escaped(derived.column(i).formula, xmlEscape);
        out << "</value></Data>\n";
    }
    out << "</ExtendedData>\n";
}

// One schema for the file, declared before the placemarks: ASCII names, the CSV headings as
// displayName, and every value as text, as the record holds it; the derived columns follow as
// numbers. fields counts the columns of the longest record, so a 25th field has a name too.
void kmlSchema(Utf8Writer &out, int fields, const DerivedColumns &derived,
               const QList<QByteArray> &derivedNames)
{
    out << "<Schema name=\"records\" id=\"records\">\n";
    for (int i = 0; i < fields; ++i) {
        out << "<SimpleField type=\"string\" name=\"" << kmlName(i) << "\"><displayName>";
        out.escaped(propertyName(i), xmlEscape);
        out << "</displayName></SimpleField>\n";
    }
    for (int i = 0; i < derived.size(); ++i) {
        out << "<SimpleField type=\"double\" name=\"" << derivedNames[i] << "\"><displayName>";
        out.escaped(derived.column(i).name, xmlEscape);
        out << "</displayName></SimpleField>\n";
    }
    out << "</Schema>\n";
}

// An empty derived value has no SimpleData: a typed reader would take an empty one for 0.
void kmlPlacemark(Utf8Writer &out, int ordinal, const QStringList &fields, const Position &p,
                  const DerivedColumns &derived, const QList<QByteArray> &derivedNames)
{
    const int number = columnOf(ColumnRole::Number);
    const QStringView name =
        number < fields.size() ? QStringView(fields[number]).trimmed() : QStringView();
    out << "<Placemark>\n<name>";
    if (name.isEmpty())
        out << QByteArray::number(ordinal);
    else
        out.escaped(name, xmlEscape);
    out << "</name>\n";
    if (const auto time = recordTimeOf(fields)) {
        out << "<TimeStamp><when>";
        isoTime(out, *time);
        out << "</when></TimeStamp>\n";
    }
    out << "<ExtendedData><SchemaData schemaUrl=\"#records\">\n";
    for (int i = 0; i < fields.size(); ++i) {
        if (i < kRecordColumnCount)
            out << kmlDataOpenings()[i];
        else
            out << "<SimpleData name=\"" << kmlName(i) << "\">";
        out.escaped(fields[i], xmlEscape);
        out << "</SimpleData>\n";
    }
    for (int i = 0; i < derived.size(); ++i) {
        if (const auto value = derived.value(i, fields)) {
            out << "<SimpleData name=\"" << derivedNames[i] << "\">";
            out.number(*value);
            out << "</SimpleData>\n";
        }
    }
    out << "</SchemaData></ExtendedData>\n<Point><coordinates>";
    out.coordinates(p);
    out << "</coordinates></Point>\n</Placemark>\n";
}

} // namespace

QString gisPropertyName(int field)
{
    return field < kRecordColumnCount ? kRecordColumns[field].name().toString()
                                      : QStringLiteral("field%1").arg(field + 1);
}

QString gisRawFields(const QStringList &fields)
{
    QString raw;
    for (int i = 0; i < fields.size() && i < kRecordColumnCount; ++i) {
        if (!isNumericField(i) || QStringView(fields[i]).trimmed().isEmpty() ||
            readNumber(fields[i]))
            continue;
        if (!raw.isEmpty())
            raw += QStringLiteral("; ");
        raw += propertyName(i) + QLatin1Char('=') + fields[i];
    }
    return raw;
}

GisExportResult exportGis(const RecordFile &file, GisFormat format, const QString &outPath,
                          AngleNotation notation, const std::vector<int> *records,
                          const DerivedColumns &derived)
{
    if (format == GisFormat::GeoPackage || format == GisFormat::Shapefile)
        return exportOgr(
            file, format == GisFormat::GeoPackage ? OgrDriver::GeoPackage : OgrDriver::Shapefile,
            outPath, notation, records, derived);
    GisExportResult result;
    OutputFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        result.errorNumber = out.errorNumber();
        return result;
    }
    const int fieldCount = std::max(kRecordColumnCount, file.maxFields());
    const QList<QByteArray> derivedNames = format == GisFormat::GeoJson
                                               ? jsonDerivedKeys(derived)
                                               : kmlDerivedNames(derived, fieldCount);
    Utf8Writer writer(out);
    if (format == GisFormat::GeoJson) {
        writer << "{\"type\":\"FeatureCollection\",";
        jsonFormulas(writer, derived, derivedNames);
        writer << "\"features\":[\n";
    } else {
        writer << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                  "<Document>\n";
        kmlFormulas(writer, derived, derivedNames);
        kmlSchema(writer, fieldCount, derived, derivedNames);
    }
    // Decided from the whole file, not from the records picked: the same file reads the same way
    // whatever a filter shows.
    notation = notationOf(file, notation);
    const int count = records ? static_cast<int>(records->size()) : file.size();
    for (int i = 0; i < count; ++i) {
        const int record = records ? (*records)[i] : i;
        const QStringList fields = file.fields(record);
        const auto position = positionOf(fields, notation);
        if (!position) {
            ++result.skipped;
            continue;
        }
        if (format == GisFormat::GeoJson) {
            if (result.written > 0)
                writer << ",\n";
            geoJsonFeature(writer, fields, *position, derived, derivedNames);
        } else {
            kmlPlacemark(writer, record + 1, fields, *position, derived, derivedNames);
        }
        writer.endPiece();
        ++result.written;
    }
    if (format == GisFormat::GeoJson)
        writer << (result.written > 0 ? "\n]}\n" : "]}\n");
    else
        writer << "</Document>\n</kml>\n";

    if (!writer.flush() || !out.commit()) {
        result.errorNumber = FileError::PathFileAccess;
        return result;
    }
    result.ok = true;
    return result;
}

Outcome exportGisFile(GisFormat format, const QString &in, const QString &out,
                      GisExportResult *figures, AngleNotation notation)
{
    RecordFile file;
    int number = 0;
    if (!file.load(in, &number))
        return Outcome::failure(Outcome::Kind::FileFailed,
                                in + QStringLiteral(": ") + describeFileError(number) +
                                    QStringLiteral(" (") + QString::number(number) +
                                    QLatin1Char(')'),
                                number);
    // A CSV export is known by its first line; a download by its count line. Anything else would
    // give an empty export that looks like a download without positions.
    if (file.layout() == RecordFile::Layout::Download && file.countLines().isEmpty())
        return Outcome::failure(Outcome::Kind::FileFailed,
                                in + QStringLiteral(": ダウンロードファイルでも CSV でもありません "
                                                    "(件数の行 DATA がありません)"));
    const GisExportResult result = exportGis(file, format, out, notation);
    if (figures)
        *figures = result;
    if (!result.ok)
        return Outcome::failure(
            Outcome::Kind::FileFailed,
            out + QStringLiteral(": ") + describeFileError(result.errorNumber) +
                QStringLiteral("、書き出せません (") + QString::number(result.errorNumber) +
                QLatin1Char(')') +
                (result.detail.isEmpty() ? QString() : QStringLiteral(": ") + result.detail),
            result.errorNumber);
    return Outcome::success();
}

QString gisFigures(const QString &out, const GisExportResult &result)
{
    return out + QStringLiteral(": ") + QString::number(result.written) +
           QStringLiteral(" 件を書き出しました（位置のない ") + QString::number(result.skipped) +
           QStringLiteral(" 件は除外）");
}

int exportGisCommand(GisFormat format, const QString &in, const QString &out, QTextStream &outText,
                     QTextStream &err, AngleNotation notation)
{
    GisExportResult result;
    const Outcome outcome = exportGisFile(format, in, out, &result, notation);
    if (!outcome.succeeded()) {
        err << "tevra3: " << outcome.text << "\n";
        err.flush();
        return 3;
    }
    outText << gisFigures(out, result) << "\n";
    outText.flush();
    return 0;
}
