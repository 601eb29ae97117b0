#include "dlconvert.h"

#include "files/cp932.h"
#include "files/downloadgrammar.h"
#include "files/textfile.h"
#include "recordcolumns.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

using DownloadGrammar::kFieldSeparatorByte;

// Every output ends with the captions of formulas a to g, each followed by ", ", and no line end.
void writeLegend(TextFileWriter &out, const std::array<QString, 9> &formulaNames)
{
    for (int slot = 0; slot <= 6; ++slot) {
        out.write(formulaNames[slot]);
        out.write(u", ");
    }
}

// --- the bytes of a line ----------------------------------------------------------------------
//
// DL.dat and both outputs are code page 932, and a record is ASCII but for the odd double-byte
// character: both conversions work on the bytes, and only a byte from 0x80 on goes to Cp932, which
// writes it as decoding and encoding the line would (see Cp932::Recoder).

// A line as encode(decode(line)) writes it: the same bytes but for the repeated codes.
QByteArray recoded(QByteArrayView line)
{
    if (std::all_of(line.begin(), line.end(), [](char b) { return static_cast<uchar>(b) < 0x80; }))
        return line.toByteArray();
    QByteArray out(line.size(), Qt::Uninitialized);
    Cp932::Recoder recoder;
    const char *p = line.begin();
    char *to = out.data();
    while (p < line.end()) {
        const qsizetype length = Cp932::Recoder::length(p, line.end());
        to = recoder.write(p, length, to);
        p += length;
    }
    out.truncate(to - out.constData());
    return out;
}

// --- CSV ---------------------------------------------------------------------------------------

const QString kCsvHeading = csvHeadingRow();

constexpr int kPreambleSlots = 32;

// What a byte below 0x80 does in a row: line breaks, form feeds and the like would break the row
// apart and are dropped; TAB is the field separator; a comma or a double quote makes its field
// quoted; the rest is data.
enum class CsvByte : uchar { Data, Dropped, Separator, Quoted };

constexpr std::array<CsvByte, 128> kCsvBytes = [] {
    std::array<CsvByte, 128> kinds{};
    for (int b = 0; b <= 15; ++b)
        kinds[b] = CsvByte::Dropped;
    kinds[kFieldSeparatorByte] = CsvByte::Separator;
    kinds[','] = CsvByte::Quoted;
    kinds['"'] = CsvByte::Quoted;
    return kinds;
}();

// A comma inside a value would shift every later column; the field from start to end is quoted
// the way every CSV reader understands (RFC 4180), with its quotes doubled. Neither byte is ever
// part of a double-byte character. There must be room for the quotes after end.
char *quoteField(char *start, char *end)
{
    const qsizetype quotes = std::count(start, end, '"');
    char *to = end + quotes + 2;
    char *const newEnd = to;
    *--to = '"';
    for (char *from = end; from > start;) {
        const char c = *--from;
        *--to = c;
        if (c == '"')
            *--to = '"';
    }
    *--to = '"';
    return newEnd;
}

// At most: every byte a doubled quote, and two quotes for each field.
qsizetype maxCsvRowBytes(QByteArrayView line)
{
    return 4 * line.size() + 2;
}

// The row of a line that is nothing but data and TABs: the line with commas for the TABs, 16
// bytes at a time where the processor can. Null when the line holds anything else.
char *plainCsvRow(QByteArrayView line, char *to)
{
    const char *p = line.begin();
    const char *const end = line.end();
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i tab = _mm_set1_epi8(kFieldSeparatorByte);
    const __m128i tabToComma = _mm_set1_epi8(kFieldSeparatorByte ^ ',');
    const __m128i sixteen = _mm_set1_epi8(16);
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    for (; end - p >= 16; p += 16, to += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i tabs = _mm_cmpeq_epi8(bytes, tab);
        // Signed: bytes from 0x80 on count as below 16 too.
        const __m128i special =
            _mm_or_si128(_mm_andnot_si128(tabs, _mm_cmplt_epi8(bytes, sixteen)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)));
        if (_mm_movemask_epi8(special) != 0)
            return nullptr;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                         _mm_xor_si128(bytes, _mm_and_si128(tabs, tabToComma)));
    }
#endif
    for (; p < end; ++p) {
        const auto b = static_cast<uchar>(*p);
        if (b >= 0x80 || kCsvBytes[b] == CsvByte::Dropped || kCsvBytes[b] == CsvByte::Quoted)
            return nullptr;
        *to++ = b == kFieldSeparatorByte ? ',' : static_cast<char>(b);
    }
    return to;
}

char *csvRow(QByteArrayView line, char *to, Cp932::Recoder &recoder)
{
    if (char *plainEnd = plainCsvRow(line, to))
        return plainEnd;
    const char *p = line.begin();
    const char *const end = line.end();
    char *field = to;
    bool quoted = false;
    while (p < end) {
        const auto b = static_cast<uchar>(*p);
        if (b >= 0x80) {
            const qsizetype length = Cp932::Recoder::length(p, end);
            to = recoder.write(p, length, to);
            p += length;
            continue;
        }
        ++p;
        switch (kCsvBytes[b]) {
        case CsvByte::Data:
            *to++ = static_cast<char>(b);
            break;
        case CsvByte::Dropped:
            break;
        case CsvByte::Quoted:
            quoted = true;
            *to++ = static_cast<char>(b);
            break;
        case CsvByte::Separator:
            if (quoted)
                to = quoteField(field, to);
            quoted = false;
            *to++ = ',';
            field = to;
            break;
        }
    }
    if (quoted)
        to = quoteField(field, to);
    return to;
}

// --- fixed-width text --------------------------------------------------------------------------

const QString kTextHeading = QStringLiteral(
    "S/N     ID      DATE        TIME         UP-G   DN-G    UP-R    DN-R     UP-IR  DN-IR    G  "
    "         R           IR         LAT      NorS       LON      EorW       ALT     SUN-ALT "
    "G[NVDI] L[COLOR] CALC SMPL-N  SYS.PARA");

constexpr int kWrittenSlots = 23;

// Short texts fill 8 characters, longer ones 12; a text longer than that is written whole rather
// than cut, so no measured value is lost (its line just runs longer).
qsizetype columnWidth(qsizetype textSize)
{
    return qMax(textSize < 8 ? 8 : 12, textSize);
}

constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// A field's bytes never grow, and each column adds at most 8 blanks (and a field at least one
// byte where it adds 1 to 7); 16 more for the blanks and the short fields written at once.
qsizetype maxTextRowBytes(QByteArrayView line)
{
    return line.size() + kWrittenSlots * 8 + 16;
}

// Writes a field of a line without double-byte characters in its column.
char *plainTextField(const char *p, qsizetype size, [[maybe_unused]] const char *lineEnd, char *to)
{
#if defined(__SSE2__) || defined(_M_X64)
    // A short field goes as 16 bytes, where the line holds them; what follows it is written over.
    if (size <= 16 && lineEnd - p >= 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    else
#endif
        std::memcpy(to, p, size);
    to += size;
    std::memcpy(to, kBlanks, 8);
    return to + (columnWidth(size) - size);
}

// The row of a line without double-byte characters, where each byte is a character: the fields
// are found 16 bytes at a time where the processor can. Null when the line holds a byte from 0x80
// on.
char *plainTextRow(QByteArrayView line, char *to)
{
    const char *const begin = line.begin();
    const char *const end = line.end();
    const char *field = begin;
    int slot = 0;
    auto fieldEnds = [&](const char *tab) {
        if (tab > field) {
            to = plainTextField(field, tab - field, end, to);
            ++slot;
        }
        field = tab + 1;
    };
    const char *p = begin;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i tab = _mm_set1_epi8(kFieldSeparatorByte);
    for (; end - p >= 16 && slot < kWrittenSlots; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(bytes) != 0)
            return nullptr;
        for (unsigned tabs = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab));
             tabs != 0 && slot < kWrittenSlots; tabs &= tabs - 1)
            fieldEnds(p + std::countr_zero(tabs));
    }
#endif
    for (; p < end && slot < kWrittenSlots; ++p) {
        if (static_cast<uchar>(*p) >= 0x80)
            return nullptr;
        if (*p == kFieldSeparatorByte)
            fieldEnds(p);
    }
    if (slot < kWrittenSlots && p == end)
        fieldEnds(end);
    return std::fill_n(to, (kWrittenSlots - slot) * columnWidth(0), ' ');
}

// Slots are the non-empty fields in order, each in its column; every record starts from empty
// slots, so a short record never shows columns of the record before it. Widths count characters,
// a double-byte one as one.
char *textRow(QByteArrayView line, char *to, Cp932::Recoder &recoder)
{
    if (char *plainEnd = plainTextRow(line, to))
        return plainEnd;
    const char *p = line.begin();
    const char *const end = line.end();
    int slot = 0;
    while (slot < kWrittenSlots && p < end) {
        qsizetype chars = 0;
        while (p < end && *p != kFieldSeparatorByte) {
            if (static_cast<uchar>(*p) < 0x80) {
                *to++ = *p++;
            } else {
                const qsizetype length = Cp932::Recoder::length(p, end);
                to = recoder.write(p, length, to);
                p += length;
            }
            ++chars;
        }
        if (p < end)
            ++p;
        if (chars == 0)
            continue;
        // At most 7 blanks: written as 8 at once (there is room), rather than by a call.
        std::memcpy(to, kBlanks, 8);
        to += columnWidth(chars) - chars;
        ++slot;
    }
    return std::fill_n(to, (kWrittenSlots - slot) * columnWidth(0), ' ');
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
    QByteArrayView line;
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

// A record's row, written straight into the output.
template <typename Row>
void writeRow(TextFileWriter &out, QByteArrayView line, qsizetype maxBytes, Row row)
{
    Cp932::Recoder recoder;
    char *to = out.reserve(maxBytes + 2);
    to = row(line, to, recoder);
    *to++ = '\r';
    *to++ = '\n';
    out.finish(to);
}

} // namespace

bool convertToCsv(QIODevice *dlDat, TextFileWriter &out, const std::array<QString, 9> &formulaNames)
{
    // The preamble goes below the rows, so it is held back; only its first lines are kept.
    QList<QByteArray> preamble;
    bool readWhole = true;
    if (dlDat) {
        readWhole = walkDownload(
            *dlDat, out, kCsvHeading,
            [&](QByteArrayView line) {
                if (preamble.size() < kPreambleSlots)
                    preamble.append(recoded(line));
            },
            [&](QByteArrayView line) { writeRow(out, line, maxCsvRowBytes(line), csvRow); });
    }
    out.writeLine(DownloadGrammar::kCsvSeparator);
    for (const QByteArray &line : std::as_const(preamble))
        out.writeLine(QByteArrayView(line));
    out.writeLine(DownloadGrammar::kCsvSeparator);
    writeLegend(out, formulaNames);
    return readWhole;
}

bool convertToText(QIODevice *dlDat, TextFileWriter &out,
                   const std::array<QString, 9> &formulaNames)
{
    bool readWhole = true;
    if (dlDat) {
        readWhole = walkDownload(
            *dlDat, out, kTextHeading,
            [&](QByteArrayView line) { out.writeLine(QByteArrayView(recoded(line))); },
            [&](QByteArrayView line) { writeRow(out, line, maxTextRowBytes(line), textRow); });
    }
    writeLegend(out, formulaNames);
    return readWhole;
}
