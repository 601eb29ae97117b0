// The CSV export of DL.dat, over streams as the export frame hands them in. Every record row,
// split and unquoted, must give back the fields of its record line (less the control characters
// the CSV drops) in the heading's shape: one row, comma-separated, quoted where needed.
//
// Input: the bytes of DL.dat.

#include "downloadfile.h"

#include "core/appstate.h"
#include "export/dlconvert.h"
#include "files/cp932.h"

namespace {

// Checked against its own copy of the heading, so a typo in either shows.
const QByteArray kHeading = Cp932::encode(QStringLiteral(
    "\"No.\",\"ID\",\"日付\",\"時刻\",\"上1\",\"下1\",\"上2\",\"下2\",\"上3\",\"下3\",\"出力値1\","
    "\"出力値2\",\"出力値3\",\"緯度\",\"南北\",\"経度\",\"東西\",\"高さ\",\"太陽高度角\","
    "\"生育量G\","
    "\"葉色値L\",\"演算式\",\"データ数\",\"System\""));

// RFC 4180 on the bytes: neither "," nor a double quote is ever part of a double-byte character.
// False when the row is not well-formed.
bool splitRow(const QByteArray &row, QList<QByteArray> &fields)
{
    fields.clear();
    qsizetype i = 0;
    for (;;) {
        QByteArray field;
        if (i < row.size() && row.at(i) == '"') {
            ++i;
            for (;;) {
                if (i >= row.size())
                    return false;
                if (row.at(i) == '"') {
                    if (i + 1 < row.size() && row.at(i + 1) == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += row.at(i++);
            }
        } else {
            while (i < row.size() && row.at(i) != ',') {
                if (row.at(i) == '"')
                    return false;
                field += row.at(i++);
            }
        }
        fields.append(field);
        if (i == row.size())
            return true;
        if (row.at(i) != ',')
            return false;
        ++i;
    }
}

QList<QByteArray> expectedFields(const QString &line)
{
    QList<QByteArray> fields;
    for (QString field : line.split(u'\t')) {
        field.removeIf([](QChar c) { return c.unicode() <= 15; });
        fields.append(Cp932::encode(field));
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray dlDat = fuzz::bytesOf(data, size);
    AppState state{QString()};
    state.fillFormulaNames();

    const QByteArray output = fuzz::convertDownload(dlDat, state.formulaNames, convertToCsv);

    QStringList preamble;
    const QList<fuzz::DownloadLine> layout = fuzz::downloadLayout(dlDat, &preamble);
    const QList<QByteArray> lines = fuzz::outputLines(output);
    qsizetype at = 0;
    QList<QByteArray> fields;
    for (const fuzz::DownloadLine &line : layout) {
        if (line.kind == fuzz::DownloadLine::Preamble)
            continue;
        FUZZ_CHECK(at < lines.size());
        const QByteArray &row = lines.at(at++);
        if (line.kind == fuzz::DownloadLine::Heading) {
            FUZZ_CHECK(row == kHeading);
            continue;
        }
        FUZZ_CHECK(splitRow(row, fields));
        FUZZ_CHECK(fields == expectedFields(line.text));
    }
    // Then the first 32 lines before the records, between separators, and the legend.
    const QByteArray separator(40, '=');
    FUZZ_CHECK(at < lines.size() && lines.at(at++) == separator);
    for (const QString &line : preamble.mid(0, 32)) {
        FUZZ_CHECK(at < lines.size());
        FUZZ_CHECK(lines.at(at++) == Cp932::encode(line));
    }
    FUZZ_CHECK(at < lines.size() && lines.at(at++) == separator);
    FUZZ_CHECK(at == lines.size() - 1);
    FUZZ_CHECK(lines.last().startsWith(Cp932::encode(state.formulaNames[0])));
    FUZZ_CHECK(lines.last().endsWith(", "));
    return 0;
}
