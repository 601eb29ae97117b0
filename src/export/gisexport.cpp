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

// What replaces each character below 0x80 in a kind of text, or a null array where the character
// is copied: looked up once per character rather than asked of a function.
using EscapeTable = std::array<QByteArray, 0x80>;

EscapeTable escapeTable(QByteArray (*escape)(char16_t))
{
    EscapeTable table;
    for (char16_t c = 0; c < 0x80; ++c)
        table[c] = escape(c);
    return table;
}

// A record's numbers as the derived columns read them: readNumber of each number field.
using RecordNumbers = std::array<std::optional<double>, kRecordColumnCount>;

// A record's fields as text or as the file's ASCII bytes (RecordFile::asciiFields): the writers
// take either, and write the bytes without decoding them.
int fieldCount(const QStringList &fields)
{
    return static_cast<int>(fields.size());
}

int fieldCount(const std::vector<QByteArrayView> &fields)
{
    return static_cast<int>(fields.size());
}

QStringView viewOf(const QString &field)
{
    return field;
}

QByteArrayView viewOf(QByteArrayView field)
{
    return field;
}

const QStringList &textOf(const QStringList &fields)
{
    return fields;
}

QStringList textOf(const std::vector<QByteArrayView> &fields)
{
    QStringList text;
    for (const QByteArrayView field : fields)
        text.append(QString::fromLatin1(field));
    return text;
}

// The output is built as UTF-8 bytes straight away: a full download gives 16 MB of GeoJSON, and
// going through a QString per piece cost several times the CSV export.
class Utf8Writer
{
  public:
    // One chunk to start, sized exactly: resize() alone rounds up to a power of two, and twice
    // the chunk became 256 KiB for an export of a few records. The rare piece that runs past a
    // chunk grows the buffer once.
    explicit Utf8Writer(QIODevice &device) : m_device(&device)
    {
        m_buffer.reserve(kChunk);
        m_buffer.resize(kChunk);
    }
    // Bytes kept for later pieces (names that every feature repeats).
    Utf8Writer() = default;
    QByteArray take()
    {
        return std::exchange(m_buffer, QByteArray()).left(std::exchange(m_used, 0));
    }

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
        raw(&c, 1);
        return *this;
    }
    // Text as it is, in UTF-8.
    void text(QStringView text) { append(text); }
    // ASCII text, which is its own UTF-8.
    void text(QByteArrayView ascii) { raw(ascii.data(), ascii.size()); }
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
            raw("0", 1);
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
        raw(",", 1);
        coordinate(p.latitude);
        if (p.altitude) {
            raw(",", 1);
            coordinate(*p.altitude);
        }
    }
    // Runs of plain characters are copied whole; table gives the replacement of a character
    // below 0x80, or a null array to copy it.
    void escaped(QStringView text, const EscapeTable &table)
    {
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x80)
                continue;
            const QByteArray &replacement = table[c];
            if (replacement.isNull())
                continue;
            append(text.mid(from, i - from));
            raw(replacement.constData(), replacement.size());
            from = i + 1;
        }
        append(text.mid(from));
    }
    // The same for ASCII bytes.
    void escaped(QByteArrayView ascii, const EscapeTable &table)
    {
        qsizetype from = 0;
        for (qsizetype i = 0; i < ascii.size(); ++i) {
            const QByteArray &replacement = table[static_cast<unsigned char>(ascii[i]) & 0x7F];
            if (replacement.isNull())
                continue;
            raw(ascii.data() + from, i - from);
            raw(replacement.constData(), replacement.size());
            from = i + 1;
        }
        raw(ascii.data() + from, ascii.size() - from);
    }
    void endPiece()
    {
        if (m_used >= kChunk)
            flush();
    }
    bool flush()
    {
        if (m_ok && m_used > 0 && m_device->write(m_buffer.constData(), m_used) != m_used)
            m_ok = false;
        m_used = 0;
        return m_ok;
    }

  private:
    // QByteArray's own append went through a general insert, and even resize cost a share of
    // the GeoJSON export's time: the buffer is kept at its size, m_used of it written.
    char *grow(qsizetype size)
    {
        if (m_used + size > m_buffer.size())
            m_buffer.resize(std::max(2 * m_buffer.size(), m_used + size));
        char *at = m_buffer.data() + m_used;
        m_used += size;
        return at;
    }
    void raw(const char *data, qsizetype size) { std::memcpy(grow(size), data, size); }
    void append(QStringView text)
    {
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (!ascii) {
            const QByteArray utf8 = text.toUtf8();
            raw(utf8.constData(), utf8.size());
            return;
        }
        char *to = grow(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            to[i] = static_cast<char>(text[i].unicode());
    }

    QIODevice *m_device = nullptr;
    QByteArray m_buffer;
    qsizetype m_used = 0;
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

const EscapeTable &jsonEscapes()
{
    static const EscapeTable table = escapeTable(jsonEscape);
    return table;
}

template <typename View> void jsonString(Utf8Writer &out, View text)
{
    out << '"';
    out.escaped(text, jsonEscapes());
    out << '"';
}

// JSON's own grammar for a number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
template <typename View> bool isJsonNumber(View s)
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

// A JSON number without an exponent and of no more than 64 characters, which readNumber always
// reads: there is no need to read it where its value is not asked for. A longer one does not
// read (readNumber takes 64 characters at most), so it is null here as in every other reader.
template <typename View> bool isShortPlainNumber(View s)
{
    return s.size() <= 64 && isJsonNumber(s) &&
           std::none_of(s.begin(), s.end(), [](auto c) { return c == u'e' || c == u'E'; });
}

// A number field keeps the instrument's own digits where they are a JSON number already
// ("0.962", "-3"); other ways of writing a number ("+5", ".5", "007") are written anew. A number
// field that is empty or does not read as a number ("?", which the instrument writes for a fault)
// is null, so that GDAL types the column as a number; the text of the ones that are not empty
// goes to kRawProperty. Other fields are text. Returns false for a number field that holds text
// which is not a number. A number field's number is left in number.
template <typename View>
bool jsonValue(Utf8Writer &out, int field, View text, std::optional<double> &number,
               bool needNumber)
{
    if (isNumericField(field)) {
        const View trimmed = text.trimmed();
        if (!needNumber && isShortPlainNumber(trimmed)) {
            out.text(trimmed);
            return true;
        }
        number = readNumber(trimmed);
        if (number) {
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

template <typename Fields> void rawFields(Utf8Writer &out, const Fields &fields, bool allRead)
{
    // Most records read whole, and need not be parsed again.
    const QString raw = allRead ? QString() : gisRawFields(textOf(fields));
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
        jsonString(key, QStringView(derived.column(i).name));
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
        jsonString(out, QStringView(derived.column(i).formula));
    }
    out << "},";
}

// The fields whose numbers the derived columns read: the three outputs for the indices, any number
// field once the user has formulas.
const std::array<bool, RecordFile::kMaxFields> &numbersNeeded(const DerivedColumns &derived)
{
    static const std::array<bool, RecordFile::kMaxFields> indices = [] {
        std::array<bool, RecordFile::kMaxFields> needed{};
        for (int i = 0; i < 3; ++i)
            needed[columnOf(ColumnRole::Output) + i] = true;
        return needed;
    }();
    static const std::array<bool, RecordFile::kMaxFields> all = [] {
        std::array<bool, RecordFile::kMaxFields> needed{};
        needed.fill(true);
        return needed;
    }();
    return derived.size() > DerivedColumns::kIndexCount ? all : indices;
}

template <typename Fields>
void geoJsonFeature(Utf8Writer &out, const Fields &fields, const Position &p,
                    const DerivedColumns &derived, const QList<QByteArray> &derivedKeys)
{
    out << "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[";
    out.coordinates(p);
    out << "]},\"properties\":{";
    bool allRead = true;
    RecordNumbers numbers;
    std::optional<double> unused;
    const std::array<bool, RecordFile::kMaxFields> &needs = numbersNeeded(derived);
    for (int i = 0; i < fieldCount(fields); ++i) {
        if (i < kRecordColumnCount) {
            out << jsonKeys()[i];
        } else {
            jsonString(out, QStringView(propertyName(i)));
            out << ':';
        }
        allRead = jsonValue(out, i, viewOf(fields[i]), i < kRecordColumnCount ? numbers[i] : unused,
                            needs[i]) &&
                  allRead;
        out << ',';
    }
    for (int i = 0; i < derived.size(); ++i) {
        out << derivedKeys[i];
        if (const auto value = derived.value(i, numbers.data()))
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

const EscapeTable &xmlEscapes()
{
    static const EscapeTable table = escapeTable(xmlEscape);
    return table;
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
        out.escaped(derived.column(i).name, xmlEscapes());
        out << "</displayName><value>";
        out.escaped(derived.column(i).formula, xmlEscapes());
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
        out.escaped(propertyName(i), xmlEscapes());
        out << "</displayName></SimpleField>\n";
    }
    for (int i = 0; i < derived.size(); ++i) {
        out << "<SimpleField type=\"double\" name=\"" << derivedNames[i] << "\"><displayName>";
        out.escaped(derived.column(i).name, xmlEscapes());
        out << "</displayName></SimpleField>\n";
    }
    out << "</Schema>\n";
}

// An empty derived value has no SimpleData: a typed reader would take an empty one for 0.
template <typename Fields>
void kmlPlacemark(Utf8Writer &out, int ordinal, const Fields &fields, const Position &p,
                  const DerivedColumns &derived, const QList<QByteArray> &derivedNames)
{
    using View = decltype(viewOf(fields[0]));
    const int number = columnOf(ColumnRole::Number);
    const View name = number < fieldCount(fields) ? viewOf(fields[number]).trimmed() : View();
    out << "<Placemark>\n<name>";
    if (name.isEmpty())
        out << QByteArray::number(ordinal);
    else
        out.escaped(name, xmlEscapes());
    out << "</name>\n";
    if (const auto time = recordTimeOf(fields)) {
        out << "<TimeStamp><when>";
        isoTime(out, *time);
        out << "</when></TimeStamp>\n";
    }
    out << "<ExtendedData><SchemaData schemaUrl=\"#records\">\n";
    for (int i = 0; i < fieldCount(fields); ++i) {
        if (i < kRecordColumnCount)
            out << kmlDataOpenings()[i];
        else
            out << "<SimpleData name=\"" << kmlName(i) << "\">";
        out.escaped(viewOf(fields[i]), xmlEscapes());
        out << "</SimpleData>\n";
    }
    RecordNumbers numbers;
    if (derived.size() > 0)
        for (int i = 0; i < fieldCount(fields) && i < kRecordColumnCount; ++i)
            if (isNumericField(i))
                numbers[i] = readNumber(viewOf(fields[i]));
    for (int i = 0; i < derived.size(); ++i) {
        if (const auto value = derived.value(i, numbers.data())) {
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
    auto write = [&](int record, const auto &fields) {
        const auto position = positionOf(fields, notation);
        if (!position) {
            ++result.skipped;
            return;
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
    };
    // A download's ASCII lines are written from the file's bytes; any other record is decoded.
    std::vector<QByteArrayView> bytes;
    RecordFile::Cursor cursor;
    for (int i = 0; i < count; ++i) {
        const int record = records ? (*records)[i] : i;
        if (file.asciiFields(record, bytes, &cursor))
            write(record, bytes);
        else
            write(record, file.fields(record));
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
    if (Outcome loaded = loadConvertible(file, in); !loaded.succeeded())
        return loaded;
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
