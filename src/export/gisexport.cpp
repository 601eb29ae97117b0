#include "gisexport.h"

#include "files/fileerror.h"
#include "recordcolumns.h"
#include "recordfile.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

namespace {

constexpr qsizetype kChunk = 64 * 1024;

QString propertyName(int field)
{
    return field < kRecordColumnCount ? kRecordColumns[field].name().toString()
                                      : QStringLiteral("field%1").arg(field + 1);
}

bool isNumericField(int field)
{
    return field < kRecordColumnCount && kRecordColumns[field].numeric;
}

// Seven decimals of a degree are about a centimetre; trailing zeros say nothing.
QString coordinate(double value)
{
    QString text = QString::number(value, 'f', 7);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == u"-0" ? QStringLiteral("0") : text;
}

QString coordinates(const Position &p)
{
    QString text = coordinate(p.longitude) + u',' + coordinate(p.latitude);
    if (p.altitude)
        text += u',' + coordinate(*p.altitude);
    return text;
}

// --- GeoJSON -----------------------------------------------------------------------------------

QString jsonString(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

// A number field keeps the instrument's own digits where they are a JSON number already
// ("0.962", "-3"); other ways of writing a number ("+5", ".5", "007") are written anew.
QString jsonNumber(QStringView text, double value)
{
    static const QRegularExpression json(
        QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed().toString();
    if (json.match(trimmed).hasMatch())
        return trimmed;
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString jsonValue(int field, const QString &text)
{
    if (isNumericField(field)) {
        if (text.trimmed().isEmpty())
            return QStringLiteral("null");
        if (const auto number = readNumber(text))
            return jsonNumber(text, *number);
    }
    return jsonString(text);
}

QString geoJsonFeature(const QStringList &fields, const Position &p)
{
    QString out =
        QStringLiteral("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[") +
        coordinates(p) + QStringLiteral("]},\"properties\":{");
    for (int i = 0; i < fields.size(); ++i) {
        out += jsonString(propertyName(i));
        out += u':';
        out += jsonValue(i, fields[i]);
        out += u',';
    }
    const auto time = recordTimeOf(fields);
    out += QStringLiteral("\"time\":") + (time ? jsonString(time->iso()) : QStringLiteral("null"));
    out += QStringLiteral("}}");
    return out;
}

// --- KML ---------------------------------------------------------------------------------------

// XML 1.0 has no way to carry control characters other than TAB, CR and LF, not even escaped.
QString xmlText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += c.unicode() < 0x20 && c != u'\t' ? QChar(0xFFFD) : c;
        }
    }
    return out;
}

QString kmlPlacemark(int ordinal, const QStringList &fields, const Position &p)
{
    const int number = columnOf(ColumnRole::Number);
    const QString name = number < fields.size() && !fields[number].trimmed().isEmpty()
                             ? fields[number].trimmed()
                             : QString::number(ordinal);
    QString out =
        QStringLiteral("<Placemark>\n<name>") + xmlText(name) + QStringLiteral("</name>\n");
    if (const auto time = recordTimeOf(fields))
        out += QStringLiteral("<TimeStamp><when>") + time->iso() +
               QStringLiteral("</when></TimeStamp>\n");
    out += QStringLiteral("<ExtendedData>\n");
    for (int i = 0; i < fields.size(); ++i)
        out += QStringLiteral("<Data name=\"") + xmlText(propertyName(i)) +
               QStringLiteral("\"><value>") + xmlText(fields[i]) +
               QStringLiteral("</value></Data>\n");
    out += QStringLiteral("</ExtendedData>\n<Point><coordinates>") + coordinates(p) +
           QStringLiteral("</coordinates></Point>\n</Placemark>\n");
    return out;
}

class ChunkedWriter
{
  public:
    explicit ChunkedWriter(QIODevice &device) : m_device(device) {}
    void write(const QString &text)
    {
        m_buffer += text.toUtf8();
        if (m_buffer.size() >= kChunk)
            flush();
    }
    bool flush()
    {
        if (m_ok && !m_buffer.isEmpty() && m_device.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.resize(0);
        return m_ok;
    }

  private:
    QIODevice &m_device;
    QByteArray m_buffer;
    bool m_ok = true;
};

} // namespace

GisExportResult exportGis(const RecordFile &file, GisFormat format, const QString &outPath,
                          AngleNotation notation, const std::vector<int> *records)
{
    GisExportResult result;
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        result.errorNumber = FileError::forFailedOpen(outPath, true);
        return result;
    }
    ChunkedWriter writer(out);
    writer.write(format == GisFormat::GeoJson
                     ? QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[\n")
                     : QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                                      "<Document>\n"));
    const int count = records ? static_cast<int>(records->size()) : file.size();
    for (int i = 0; i < count; ++i) {
        const int record = records ? (*records)[i] : i;
        const QStringList fields = file.fields(record);
        const auto position = positionOf(fields, notation);
        if (!position) {
            ++result.skipped;
            continue;
        }
        if (format == GisFormat::GeoJson)
            writer.write((result.written > 0 ? QStringLiteral(",\n") : QString()) +
                         geoJsonFeature(fields, *position));
        else
            writer.write(kmlPlacemark(record + 1, fields, *position));
        ++result.written;
    }
    if (format == GisFormat::GeoJson)
        writer.write(result.written > 0 ? QStringLiteral("\n]}\n") : QStringLiteral("]}\n"));
    else
        writer.write(QStringLiteral("</Document>\n</kml>\n"));

    // As the CSV export does: check the tail before commit, which misses a failed last write.
    if (!writer.flush() || !out.flush() || out.error() != QFileDevice::NoError) {
        out.cancelWriting();
        result.errorNumber = FileError::PathFileAccess;
        return result;
    }
    if (!out.commit()) {
        result.errorNumber = FileError::PathFileAccess;
        return result;
    }
    result.ok = true;
    return result;
}

int exportGisCommand(GisFormat format, const QString &in, const QString &out, QTextStream &outText,
                     QTextStream &err)
{
    RecordFile file;
    int number = 0;
    if (!file.load(in, &number)) {
        err << "tevra3: " << in << ": " << describeFileError(number) << " (" << number << ")\n";
        err.flush();
        return 1;
    }
    const GisExportResult result = exportGis(file, format, out);
    if (!result.ok) {
        err << "tevra3: " << out << ": " << describeFileError(result.errorNumber)
            << QStringLiteral("、書き出せません (") << result.errorNumber << ")\n";
        err.flush();
        return 1;
    }
    outText << out << QStringLiteral(": ") << result.written
            << QStringLiteral(" 件を書き出しました（位置のない ") << result.skipped
            << QStringLiteral(" 件は除外）\n");
    outText.flush();
    return 0;
}

int runGisCommandLine(int argc, char **argv)
{
    int at = -1;
    GisFormat format = GisFormat::GeoJson;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--export-geojson" || arg == "--export-kml") {
            at = i;
            format = arg == "--export-kml" ? GisFormat::Kml : GisFormat::GeoJson;
            break;
        }
    }
    if (at < 0)
        return -1;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (at + 2 >= args.size()) {
        err << "tevra3: " << args[at] << QStringLiteral(" には入力ファイルと出力ファイルが必要です")
            << " (IN OUT)\n";
        return 2;
    }
    return exportGisCommand(format, args[at + 1], args[at + 2], out, err);
}
