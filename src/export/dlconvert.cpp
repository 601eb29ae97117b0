#include "dlconvert.h"

#include "files/downloadgrammar.h"
#include "files/textfile.h"
#include "recordcolumns.h"

#include <QIODevice>

#include <algorithm>

namespace {

using DownloadGrammar::kFieldSeparator;

// Every output ends with the captions of formulas a to g, each followed by ", ", and no line end.
void writeLegend(TextFileWriter &out, const std::array<QString, 9> &formulaNames)
{
    for (int slot = 0; slot <= 6; ++slot) {
        out.write(formulaNames[slot]);
        out.write(u", ");
    }
}

// --- CSV ---------------------------------------------------------------------------------------

const QString kCsvHeading = csvHeadingRow();

constexpr int kPreambleSlots = 32;

// Line breaks, form feeds and the like would break the row apart; TAB is the field separator and
// codes 16 and above (double-byte characters included) are data.
bool droppedFromRow(char16_t c)
{
    return c <= 15 && c != kFieldSeparator;
}

void appendField(QString &row, QStringView field)
{
    const qsizetype start = row.size();
    bool needsQuotes = false;
    for (const QChar ch : field) {
        const char16_t c = ch.unicode();
        if (droppedFromRow(c))
            continue;
        needsQuotes = needsQuotes || c == u',' || c == u'"';
        row.append(ch);
    }
    if (!needsQuotes)
        return;
    // A comma inside a value would shift every later column; quote it the way every CSV reader
    // understands (RFC 4180), doubling the quotes inside.
    for (qsizetype i = row.size() - 1; i >= start; --i)
        if (row.at(i) == u'"')
            row.insert(i, u'"');
    row.insert(start, u'"');
    row.append(u'"');
}

// Fields with a control character, a comma or a quote need the careful path above.
void csvRowWithSpecials(QStringView line, QString &row)
{
    row.resize(0);
    qsizetype from = 0;
    for (;;) {
        const qsizetype tab = line.indexOf(kFieldSeparator, from);
        appendField(row, line.mid(from, tab < 0 ? -1 : tab - from));
        if (tab < 0)
            break;
        row.append(u',');
        from = tab + 1;
    }
}

// Nearly every record is plain text and TABs; those become the row in one pass over the line,
// into a buffer that is reused from record to record.
void csvRow(QStringView line, QString &row)
{
    row.resize(line.size());
    char16_t *to = reinterpret_cast<char16_t *>(row.data());
    const char16_t *from = line.utf16();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = from[i];
        if (c == kFieldSeparator) {
            to[i] = u',';
        } else if (c < 16 || c == u',' || c == u'"') {
            csvRowWithSpecials(line, row);
            return;
        } else {
            to[i] = c;
        }
    }
}

// --- fixed-width text --------------------------------------------------------------------------

const QString kTextHeading = QStringLiteral(
    "S/N     ID      DATE        TIME         UP-G   DN-G    UP-R    DN-R     UP-IR  DN-IR    G  "
    "         R           IR         LAT      NorS       LON      EorW       ALT     SUN-ALT "
    "G[NVDI] L[COLOR] CALC SMPL-N  SYS.PARA");

constexpr int kFieldSlots = 32;
constexpr int kWrittenSlots = 23;

// Short texts fill 8 characters, longer ones 12; a text longer than that is written whole rather
// than cut, so no measured value is lost (its line just runs longer).
qsizetype columnWidth(qsizetype textSize)
{
    return qMax(textSize < 8 ? 8 : 12, textSize);
}

void textRow(QStringView line, QString &row)
{
    // Slots are the non-empty fields in order; every record starts from empty slots, so a short
    // record never shows columns of the record before it.
    std::array<QStringView, kFieldSlots> fields{};
    int used = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size() && used < kFieldSlots; ++i) {
        if (i < line.size() && line.at(i) != kFieldSeparator)
            continue;
        if (i > start)
            fields[used++] = line.mid(start, i - start);
        start = i + 1;
    }

    qsizetype total = 0;
    for (int i = 0; i < kWrittenSlots; ++i)
        total += columnWidth(fields[i].size());
    row.resize(total);
    char16_t *to = reinterpret_cast<char16_t *>(row.data());
    for (int i = 0; i < kWrittenSlots; ++i) {
        const QStringView text = fields[i];
        to = std::copy(text.utf16(), text.utf16() + text.size(), to);
        to = std::fill_n(to, columnWidth(text.size()) - text.size(), u' ');
    }
}

// Both formats walk DL.dat the same way: lines up to the count line are preamble, the first
// count line included; the column line gives way to the format's heading, which follows each
// count line; every later line is a record, a further count line included. Returns false when
// the file broke off while read.
template <typename Preamble, typename Record>
bool walkDownload(QIODevice &dlDat, TextFileWriter &out, QStringView heading, Preamble preamble,
                  Record record)
{
    using DownloadGrammar::LineKind;
    TextFileReader in(dlDat);
    DownloadGrammar::LineWalk walk;
    bool records = false;
    QString line;
    while (in.readLine(line)) {
        switch (walk.next(line)) {
        case LineKind::Preamble:
            preamble(line);
            break;
        case LineKind::Count:
            if (records)
                record(line);
            else
                preamble(line);
            records = true;
            out.writeLine(heading);
            break;
        case LineKind::Column:
            break;
        case LineKind::Record:
            record(line);
            break;
        }
    }
    return !in.failed();
}

} // namespace

bool convertToCsv(QIODevice *dlDat, TextFileWriter &out, const std::array<QString, 9> &formulaNames)
{
    // The preamble goes below the rows, so it is held back; only its first lines are kept.
    QStringList preamble;
    bool readWhole = true;
    if (dlDat) {
        QString row;
        readWhole = walkDownload(
            *dlDat, out, kCsvHeading,
            [&](const QString &line) {
                if (preamble.size() < kPreambleSlots)
                    preamble.append(line);
            },
            [&](const QString &line) {
                csvRow(line, row);
                out.writeLine(row);
            });
    }
    out.writeLine(DownloadGrammar::kCsvSeparator);
    for (const QString &line : std::as_const(preamble))
        out.writeLine(line);
    out.writeLine(DownloadGrammar::kCsvSeparator);
    writeLegend(out, formulaNames);
    return readWhole;
}

bool convertToText(QIODevice *dlDat, TextFileWriter &out,
                   const std::array<QString, 9> &formulaNames)
{
    bool readWhole = true;
    if (dlDat) {
        QString row;
        readWhole = walkDownload(
            *dlDat, out, kTextHeading, [&](const QString &line) { out.writeLine(line); },
            [&](const QString &line) {
                textRow(line, row);
                out.writeLine(row);
            });
    }
    writeLegend(out, formulaNames);
    return readWhole;
}
