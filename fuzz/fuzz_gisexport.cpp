// The GeoJSON and KML exports of a download file. Each output must read back with a standard
// reader (QJsonDocument, QXmlStreamReader) and hold one feature per record with a position, in
// record order, at that position (longitude -180..180, latitude -90..90) and with the record's
// fields: text fields as text, number fields as the number they read as, else null. The records'
// positions are taken here from their decoded fields, while the exports read most lines as bytes,
// so the two ways of reading a record are checked against each other too.
//
// Input: the bytes of DL.dat (or of the program's CSV export, which the exports also take). One
// export per input: GeoJSON for an odd number of bytes, KML for an even one. Writing, syncing and
// parsing both doubled an input's cost; with the size deciding, a failure repeats, the mutations
// reach both (one byte more or less), and a file with one more empty line at its end holds the
// same records through the other export.

#include "asanoptions.h"
#include "fuzzsupport.h"

#include "export/gisexport.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <cmath>

namespace {

struct Expected
{
    QStringList fields;
    Position position;
};

// Whether written is what a text field becomes in XML: control characters but TAB have no place
// there. Compared in place, as a copy of every field took a share of each input.
bool isXmlText(QStringView written, QStringView field)
{
    if (written.size() != field.size())
        return false;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (written[i] != (c.unicode() < 0x20 && c != u'\t' ? QChar(0xFFFD) : c))
            return false;
    }
    return true;
}

// The property names, made once rather than for every field of every feature.
const QString &propertyName(int field)
{
    static QStringList names;
    while (names.size() <= field)
        names.append(gisPropertyName(int(names.size())));
    return names[field];
}

// Coordinates are written with seven decimals.
bool near(double written, double expected)
{
    return std::abs(written - expected) <= 5.1e-8 * std::max(1.0, std::abs(expected) / 1e6);
}

void checkPosition(double lon, double lat, const std::optional<double> &alt, const Position &want,
                   bool hasAltitude)
{
    FUZZ_CHECK(lon >= -180 && lon <= 180);
    FUZZ_CHECK(lat >= -90 && lat <= 90);
    FUZZ_CHECK(near(lon, want.longitude));
    FUZZ_CHECK(near(lat, want.latitude));
    FUZZ_CHECK(hasAltitude == want.altitude.has_value());
    if (hasAltitude)
        FUZZ_CHECK(alt && near(*alt, *want.altitude));
}

// The exports push each file to the disk as they put it in place; in a folder in memory that
// costs nothing, on a disk it took most of an input's time.
QString outputPath()
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/fuzz-gisexport-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz-gisexport-XXXXXX"));
    FUZZ_CHECK(dir.isValid());
    return dir.filePath(QStringLiteral("out"));
}

QByteArray exported(const RecordFile &file, GisFormat format, int expectedCount)
{
    const QString path = outputPath();
    const GisExportResult result = exportGis(file, format, path);
    FUZZ_CHECK(result.ok);
    FUZZ_CHECK(result.written == expectedCount);
    FUZZ_CHECK(result.written + result.skipped == file.size());
    QFile out(path);
    FUZZ_CHECK(out.open(QIODevice::ReadOnly));
    return out.readAll();
}

void checkGeoJson(const QByteArray &bytes, const QList<Expected> &want)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        std::fprintf(stderr, "GeoJSON at %d: %s\n", error.offset, qPrintable(error.errorString()));
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
    FUZZ_CHECK(document.object().value(u"type").toString() == QLatin1String("FeatureCollection"));
    const QJsonArray features = document.object().value(u"features").toArray();
    FUZZ_CHECK(features.size() == want.size());
    for (qsizetype f = 0; f < features.size(); ++f) {
        const QJsonObject feature = features[f].toObject();
        const QJsonArray c = feature[u"geometry"][u"coordinates"].toArray();
        FUZZ_CHECK(c.size() == 2 || c.size() == 3);
        for (const QJsonValue v : c)
            FUZZ_CHECK(v.isDouble());
        checkPosition(c[0].toDouble(), c[1].toDouble(),
                      c.size() == 3 ? std::optional(c[2].toDouble()) : std::nullopt,
                      want[f].position, c.size() == 3);
        const QJsonObject properties = feature[u"properties"].toObject();
        const QStringList &fields = want[f].fields;
        for (int i = 0; i < fields.size(); ++i) {
            const QJsonValue value = properties.value(propertyName(i));
            if (i >= kRecordColumnCount || !kRecordColumns[i].numeric) {
                FUZZ_CHECK(value.toString() == fields[i] && value.isString());
            } else if (const std::optional<double> number = readNumber(fields[i])) {
                FUZZ_CHECK(value.isDouble() && value.toDouble() == *number);
            } else {
                FUZZ_CHECK(value.isNull());
            }
        }
        // The indices are numbers or null, never a text JSON has no number for.
        for (int i = 0; i < DerivedColumns::indices().size(); ++i) {
            const QJsonValue value = properties.value(DerivedColumns::indices().column(i).name);
            FUZZ_CHECK(value.isDouble() || value.isNull());
        }
    }
}

void checkKml(const QByteArray &bytes, const QList<Expected> &want)
{
    QXmlStreamReader xml(bytes);
    qsizetype placemark = -1;
    int field = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"Placemark") {
            ++placemark;
            field = 0;
            FUZZ_CHECK(placemark < want.size());
        } else if (name == u"SimpleData" && placemark >= 0) {
            const QStringList &fields = want[placemark].fields;
            const QString text = xml.readElementText();
            // The fields in order, then the indices' values.
            if (field < fields.size())
                FUZZ_CHECK(isXmlText(text, fields[field]));
            ++field;
        } else if (name == u"coordinates") {
            const QStringList parts = xml.readElementText().split(u',');
            FUZZ_CHECK(parts.size() == 2 || parts.size() == 3);
            bool ok[3] = {true, true, true};
            const double lon = parts[0].toDouble(&ok[0]);
            const double lat = parts[1].toDouble(&ok[1]);
            const std::optional<double> alt =
                parts.size() == 3 ? std::optional(parts[2].toDouble(&ok[2])) : std::nullopt;
            FUZZ_CHECK(ok[0] && ok[1] && ok[2]);
            checkPosition(lon, lat, alt, want[placemark].position, parts.size() == 3);
        }
    }
    if (xml.hasError())
        std::fprintf(stderr, "KML at line %lld: %s\n", static_cast<long long>(xml.lineNumber()),
                     qPrintable(xml.errorString()));
    FUZZ_CHECK(!xml.hasError());
    FUZZ_CHECK(placemark + 1 == want.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RecordFile file;
    file.parse(fuzz::bytesOf(data, size));
    const AngleNotation notation = notationOf(file);
    QList<Expected> want;
    for (int i = 0; i < file.size(); ++i) {
        QStringList fields = file.fields(i);
        if (const std::optional<Position> position = positionOf(fields, notation))
            want.append({std::move(fields), *position});
    }
    const int count = static_cast<int>(want.size());
    if (size % 2 == 1)
        checkGeoJson(exported(file, GisFormat::GeoJson, count), want);
    else
        checkKml(exported(file, GisFormat::Kml, count), want);
    return 0;
}
