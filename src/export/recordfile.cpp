#include "recordfile.h"

#include "files/cp932.h"
#include "files/downloadgrammar.h"
#include "files/fileerror.h"
#include "files/textfile.h"
#include "recordcolumns.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

using DownloadGrammar::kCsvSeparator;
using DownloadGrammar::kFieldSeparator;
using DownloadGrammar::kFieldSeparatorByte;
constexpr qsizetype kMaxLineChars = TextFileReader::kMaxLineChars;

// A character of code page 932 is at most two bytes, so this many bytes of a line always hold the
// kMaxLineChars characters that are kept of it; the rest is never decoded.
constexpr qsizetype kMaxLineBytes = 2 * kMaxLineChars;
// The longest row the CSV export writes for a record of kMaxLineChars characters: a character
// takes at most three bytes there (a TAB becomes a comma and may open a quoted field, a double
// quote is doubled inside its quotes, a double-byte character is two bytes).
constexpr qsizetype kMaxCsvRowBytes = 4 * kMaxLineChars;

// Where records lie is noted for the first of every kBlockRecords records, and for any record
// that starts more than kBlockBytes after the last one noted: finding a record again passes at
// most that many bytes, and the notes cost a small part of the file however short its lines.
constexpr int kBlockRecords = 32;
constexpr qsizetype kBlockBytes = 4096;

// One line of the bytes: its text runs from start to end (its CR, or the end of the bytes), and
// the next line starts at next.
struct Line
{
    qsizetype start;
    qsizetype end;
    qsizetype next;
};

Line lineAt(const QByteArray &bytes, qsizetype start)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    const void *cr = std::memchr(data + start, '\r', size - start);
    if (!cr)
        return {start, size, size};
    const qsizetype end = static_cast<const char *>(cr) - data;
    qsizetype next = end + 1;
    if (next < size && data[next] == '\n')
        ++next;
    return {start, end, next};
}

// The line whose text ends at end, walked to from the end of the bytes. A line never starts with
// the LF of a CR LF, so the LF after the CR before it belongs to that CR.
Line lineEndingAt(const QByteArray &bytes, qsizetype end, qsizetype next)
{
    const char *data = bytes.constData();
    const auto before = std::make_reverse_iterator(data + end);
    const auto cr = std::find(before, std::make_reverse_iterator(data), '\r');
    qsizetype start = 0;
    if (cr != std::make_reverse_iterator(data)) {
        start = (cr.base() - data);
        if (start < end && data[start] == '\n')
            ++start;
    }
    return {start, end, next};
}

// The line before the one that starts at start (which is not 0).
Line lineBefore(const QByteArray &bytes, qsizetype start)
{
    const char *data = bytes.constData();
    const qsizetype end = data[start - 1] == '\n' ? start - 2 : start - 1;
    return lineEndingAt(bytes, end, start);
}

// The last line of bytes that are not empty.
Line lastLine(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    if (bytes.endsWith("\r\n"))
        return lineEndingAt(bytes, size - 2, size);
    if (bytes.endsWith('\r'))
        return lineEndingAt(bytes, size - 1, size);
    return lineEndingAt(bytes, size, size);
}

QByteArrayView textOf(const QByteArray &bytes, Line line)
{
    return QByteArrayView(bytes.constData() + line.start, line.end - line.start);
}

const QByteArray &headingBytes()
{
    static const QByteArray heading = Cp932::encode(csvHeadingRow());
    return heading;
}

bool isSeparator(QByteArrayView text)
{
    return text.size() == kCsvSeparator.size() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c == '='; });
}

// The heading row starts at start, as a whole line.
bool headingAt(const QByteArray &bytes, qsizetype start)
{
    const QByteArray &heading = headingBytes();
    const qsizetype end = start + heading.size();
    return end <= bytes.size() &&
           std::memcmp(bytes.constData() + start, heading.constData(), heading.size()) == 0 &&
           (end == bytes.size() || bytes.at(end) == '\r');
}

bool hasCountLine(const QByteArray &bytes)
{
    for (qsizetype pos = 0; pos < bytes.size();) {
        const Line line = lineAt(bytes, pos);
        if (DownloadGrammar::isCountLine(textOf(bytes, line)))
            return true;
        pos = line.next;
    }
    return false;
}

// The walk as it stands on a record: in the records part, no column line due. Finding a record
// again starts there, from the nearest record whose place was noted.
DownloadGrammar::LineWalk walkOnRecord()
{
    DownloadGrammar::LineWalk walk;
    walk.next(QByteArrayView("DATA"));
    walk.next(QByteArrayView());
    return walk;
}

// Fields split at TAB, the first RecordFile::kMaxFields of them.
QStringList splitFields(QStringView line)
{
    QStringList fields;
    qsizetype from = 0;
    for (;;) {
        const qsizetype tab = line.indexOf(kFieldSeparator, from);
        fields.append(line.mid(from, tab < 0 ? -1 : tab - from).toString());
        if (tab < 0 || fields.size() == RecordFile::kMaxFields)
            return fields;
        from = tab + 1;
    }
}

int countBytes(QByteArrayView text, char c)
{
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

} // namespace

// The state of a CSV's rows at a line that may be the separator before its preamble.
struct RecordFile::CsvMark
{
    qsizetype start;
    int records = 0;
    size_t blocks = 0;
    int maxFields = 0;
    KeptLines countLines;
};

bool RecordFile::load(const QString &path, int *errorNumber)
{
    *this = RecordFile();
    auto fail = [errorNumber](int number) {
        if (errorNumber)
            *errorNumber = number;
        return false;
    };
    if (QFileInfo(path).isDir())
        return fail(FileError::PathFileAccess);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(FileError::forFailedOpen(path, false));
    QByteArray bytes = file.readAll();
    const bool readWhole = file.error() == QFileDevice::NoError;
    file.close();
    if (!readWhole)
        return fail(FileError::DeviceIo);
    parse(std::move(bytes));
    return true;
}

void RecordFile::parse(QByteArray bytes)
{
    *this = RecordFile();
    m_bytes = std::move(bytes);
    if (m_bytes.isEmpty())
        return;
    const Line first = lineAt(m_bytes, 0);
    if (textOf(m_bytes, first) == headingBytes()) {
        m_layout = Layout::Csv;
        parseCsv(first.next);
    } else if (isSeparator(textOf(m_bytes, first)) && !hasCountLine(m_bytes)) {
        // Without the heading the export had no count line to write, so it wrote none at all; a
        // download may well start with 40 "=" in its preamble.
        m_layout = Layout::Csv;
        parseCsv(-1);
    } else {
        parseDownload();
    }
}

QString RecordFile::decoded(Span span) const
{
    QString text = Cp932::decode(
        QByteArrayView(m_bytes.constData() + span.start, std::min(span.length, kMaxLineBytes)));
    text.truncate(kMaxLineChars);
    return text;
}

void RecordFile::keep(KeptLines &kept, Span span, bool csvRow)
{
    if (kept.lines.size() >= kMaxTextLines || kept.chars >= kMaxTextChars) {
        ++kept.leftOut;
        return;
    }
    // A count line in the CSV's rows was converted as a record: it is given back as DL.dat held
    // it, less the control characters.
    kept.lines.append(
        csvRow
            ? csvFields({span.start, std::min(span.length, kMaxCsvRowBytes)}).join(kFieldSeparator)
            : decoded(span));
    kept.chars += kept.lines.back().size();
}

void RecordFile::addRecord(qsizetype start, qsizetype end)
{
    // The table counts rows in int; a file with more records than that shows the first ones.
    if (m_size == std::numeric_limits<int>::max())
        return;
    if (m_blocks.empty() || m_size - m_blocks.back().first >= kBlockRecords ||
        start - m_blocks.back().start > kBlockBytes)
        m_blocks.push_back({start, m_size});
    ++m_size;
    if (m_maxFields == kMaxFields)
        return;
    // Lines no longer than the cut are counted on their bytes: TAB, comma and double quote are
    // never the second byte of a double-byte character. Longer ones are cut first, and a CSV row
    // with quotes is unquoted first.
    const Span span{start, end - start};
    const QByteArrayView text(m_bytes.constData() + start, span.length);
    int fields = 0;
    if (m_layout == Layout::Download)
        fields = span.length <= kMaxLineChars ? 1 + countBytes(text, kFieldSeparatorByte)
                                              : static_cast<int>(splitFields(decoded(span)).size());
    else
        fields = span.length <= kMaxLineChars && !text.contains('"')
                     ? 1 + countBytes(text, ',')
                     : static_cast<int>(
                           csvFields({start, std::min(span.length, kMaxCsvRowBytes)}).size());
    m_maxFields = std::max(m_maxFields, std::min(fields, kMaxFields));
}

// As the exports walk it, on the undecoded lines, without keeping the lines: only the lines kept
// as text are decoded. Every count line, the first and any later one, is noted apart from the
// records.
void RecordFile::parseDownload()
{
    using DownloadGrammar::LineKind;
    DownloadGrammar::LineWalk walk;
    bool counted = false;
    for (qsizetype pos = 0; pos < m_bytes.size();) {
        const Line line = lineAt(m_bytes, pos);
        const Span span{line.start, line.end - line.start};
        switch (walk.next(textOf(m_bytes, line))) {
        case LineKind::Preamble:
            keep(m_preamble, span);
            break;
        case LineKind::Count:
            if (!counted)
                m_declaredCount = DownloadGrammar::declaredCount(decoded(span));
            counted = true;
            keep(m_countLines, span);
            break;
        case LineKind::Column:
            break;
        case LineKind::Record:
            addRecord(line.start, line.end);
            break;
        }
        pos = line.next;
    }
}

// A row of the CSV that is no record: the heading, or the row before a heading, which is where
// the export writes a later count line of DL.dat. Every other row is a record, whatever it holds
// (a record may well start with "DATA" once the export has dropped a control character).
bool RecordFile::isCsvExtra(qsizetype start, qsizetype end, qsizetype next) const
{
    if (textOf(m_bytes, {start, end, next}) == headingBytes())
        return true;
    return next < m_rowsEnd && headingAt(m_bytes, next);
}

// The export's layout: heading row, rows, separator, at most 32 lines of DL.dat's preamble (its
// count line last, if it fits), separator, legend. A later count line of DL.dat comes back as a
// row of its own followed by the heading. Records may be anything, 40 "=" or "DATA ..."
// included, and so may preamble lines, so the separators are found from the end: the last one
// ends the preamble, and the one before the preamble is found among the 32 lines before that.
// Where more than one line there could be it, the count line decides: the records it declares
// come before the separator. Failing that the rows take all they can.
void RecordFile::parseCsv(qsizetype rowsStart)
{
    // The separator before the legend: the last line of 40 "=" (the legend itself ends with ", ").
    std::optional<Line> second = lastLine(m_bytes);
    while (second && !isSeparator(textOf(m_bytes, *second)))
        second = second->start > 0 ? std::optional<Line>(lineBefore(m_bytes, second->start))
                                   : std::nullopt;
    const qsizetype secondStart = second ? second->start : m_bytes.size();

    // The lines that may be the preamble, and the lines among them that may be the separator.
    constexpr int kPreambleSlots = 32;
    std::vector<Line> window;
    const qsizetype windowFrom = rowsStart < 0 ? 0 : rowsStart;
    for (qsizetype at = secondStart;
         second && at > windowFrom && static_cast<int>(window.size()) <= kPreambleSlots;) {
        window.insert(window.begin(), lineBefore(m_bytes, at));
        at = window.front().start;
    }
    const bool countLast =
        !window.empty() && DownloadGrammar::isCountLine(textOf(m_bytes, window.back()));
    std::vector<qsizetype> candidates;
    if (rowsStart < 0) {
        candidates.push_back(0);
    } else if (countLast) {
        // Before its first count line DL.dat has no count line, so the separator comes after any
        // other one.
        for (auto it = window.rbegin() + 1; it != window.rend(); ++it) {
            if (isSeparator(textOf(m_bytes, *it)))
                candidates.insert(candidates.begin(), it->start);
            else if (DownloadGrammar::isCountLine(textOf(m_bytes, *it)))
                break;
        }
    } else if (static_cast<int>(window.size()) == kPreambleSlots + 1 &&
               isSeparator(textOf(m_bytes, window.front()))) {
        // No count line at the end: DL.dat's preamble filled all 32 lines.
        candidates.push_back(window.front().start);
    } else {
        for (const Line &line : window)
            if (isSeparator(textOf(m_bytes, line)))
                candidates.push_back(line.start);
    }
    if (candidates.empty())
        candidates.push_back(secondStart);

    // The rows, up to the last line that may end them, with the state at every such line.
    std::vector<CsvMark> marks;
    if (rowsStart >= 0) {
        m_rowsEnd = candidates.back();
        qsizetype pos = rowsStart;
        for (const qsizetype candidate : candidates) {
            for (; pos < candidate;) {
                const Line line = lineAt(m_bytes, pos);
                if (!isCsvExtra(line.start, line.end, line.next))
                    addRecord(line.start, line.end);
                else if (textOf(m_bytes, line) != headingBytes())
                    keep(m_countLines, {line.start, line.end - line.start}, true);
                pos = line.next;
            }
            marks.push_back({candidate, m_size, m_blocks.size(), m_maxFields, m_countLines});
        }
    } else {
        marks.push_back({0, 0, 0, 0, {}});
    }
    const int declared =
        countLast ? DownloadGrammar::declaredCount(
                        decoded({window.back().start, window.back().end - window.back().start}))
                  : -1;
    const CsvMark *chosen = &marks.back();
    if (declared >= 0)
        for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark)
            if (std::abs(qint64(mark->records) - declared) <
                std::abs(qint64(chosen->records) - declared))
                chosen = &*mark;
    m_rowsEnd = chosen->start;
    m_size = chosen->records;
    m_blocks.resize(chosen->blocks);
    m_maxFields = chosen->maxFields;
    m_countLines = chosen->countLines;

    // The count lines of the rows follow the one of the preamble.
    KeptLines rowCounts = std::move(m_countLines);
    m_countLines = {};
    if (second && chosen->start < secondStart) {
        qsizetype pos = lineAt(m_bytes, chosen->start).next;
        while (pos < secondStart) {
            const Line line = lineAt(m_bytes, pos);
            const Span span{line.start, line.end - line.start};
            if (line.next >= secondStart && countLast) {
                keep(m_countLines, span);
                m_declaredCount = declared;
            } else {
                keep(m_preamble, span);
            }
            pos = line.next;
        }
    }
    for (const QString &line : std::as_const(rowCounts.lines))
        m_countLines.lines.append(line);
    m_countLines.leftOut += rowCounts.leftOut;
    if (m_declaredCount < 0 && !m_countLines.lines.isEmpty())
        m_declaredCount = DownloadGrammar::declaredCount(m_countLines.lines.front());

    if (second)
        for (qsizetype pos = second->next; pos < m_bytes.size();) {
            const Line line = lineAt(m_bytes, pos);
            keep(m_legend, {line.start, line.end - line.start});
            pos = line.next;
        }
}

RecordFile::Span RecordFile::recordSpan(int record, Cursor *cursor) const
{
    const auto block =
        std::prev(std::upper_bound(m_blocks.begin(), m_blocks.end(), record,
                                   [](int value, const Block &b) { return value < b.first; }));
    qsizetype pos = block->start;
    int first = block->first;
    // A record the cursor passed on the way here is as good a start as a note.
    if (cursor && cursor->record >= first && cursor->record <= record) {
        pos = cursor->start;
        first = cursor->record;
    }
    DownloadGrammar::LineWalk walk = walkOnRecord();
    for (int at = first; at < record; ++at) {
        // Past this record, then past the lines between it and the next one.
        pos = lineAt(m_bytes, pos).next;
        for (;;) {
            const Line line = lineAt(m_bytes, pos);
            const bool isRecord =
                m_layout == Layout::Download
                    ? walk.next(textOf(m_bytes, line)) == DownloadGrammar::LineKind::Record
                    : !isCsvExtra(line.start, line.end, line.next);
            if (isRecord)
                break;
            pos = line.next;
        }
    }
    // Only as much of the line as is ever read: a line of 200 MB is not searched to its end.
    const qsizetype limit =
        std::min(m_layout == Layout::Csv ? kMaxCsvRowBytes : kMaxLineBytes, m_bytes.size() - pos);
    const void *cr = std::memchr(m_bytes.constData() + pos, '\r', limit);
    if (cursor)
        *cursor = {record, pos};
    return {pos, cr ? static_cast<const char *>(cr) - (m_bytes.constData() + pos) : limit};
}

// The CSV export drops control characters and quotes, but reads the line as DL.dat's reader does
// first: unquoted, the row is the record as its download line was cut, so the cut comes after
// the unquoting.
QStringList RecordFile::csvFields(Span span) const
{
    QStringList fields =
        splitCsvRow(Cp932::decode(QByteArrayView(m_bytes.constData() + span.start, span.length)));
    qsizetype chars = fields.size() - 1;
    for (const QString &field : std::as_const(fields))
        chars += field.size();
    if (chars > kMaxLineChars) {
        QString line = fields.join(kFieldSeparator);
        line.truncate(kMaxLineChars);
        return splitFields(line);
    }
    if (fields.size() > kMaxFields)
        fields.resize(kMaxFields);
    return fields;
}

QStringList RecordFile::fields(int record) const
{
    const Span span = recordSpan(record);
    return m_layout == Layout::Csv ? csvFields(span) : splitFields(decoded(span));
}

bool RecordFile::asciiFields(int record, std::vector<QByteArrayView> &out, Cursor *cursor) const
{
    out.clear();
    if (m_layout != Layout::Download)
        return false;
    const Span span = recordSpan(record, cursor);
    if (span.length > kMaxLineChars)
        return false;
    const char *data = m_bytes.constData() + span.start;
    if (std::any_of(data, data + span.length, [](char c) { return (c & 0x80) != 0; }))
        return false;
    // Cut as splitFields cuts the decoded line.
    qsizetype from = 0;
    for (;;) {
        const void *tab = std::memchr(data + from, kFieldSeparatorByte, span.length - from);
        const qsizetype end = tab ? static_cast<const char *>(tab) - data : span.length;
        out.emplace_back(data + from, end - from);
        if (!tab || out.size() == kMaxFields)
            return true;
        from = end + 1;
    }
}

void RecordFile::readFields(int record, FieldViews &views) const
{
    views.m_fields.clear();
    const Span span = recordSpan(record, &views.m_cursor);
    if (m_layout == Layout::Csv) {
        views.m_unquoted = csvFields(span);
        for (const QString &field : std::as_const(views.m_unquoted))
            views.m_fields.emplace_back(field);
        return;
    }
    // Cut as splitFields cuts the decoded line.
    views.m_line = decoded(span);
    const QStringView line(views.m_line);
    qsizetype from = 0;
    for (;;) {
        const qsizetype tab = line.indexOf(kFieldSeparator, from);
        views.m_fields.push_back(line.mid(from, (tab < 0 ? line.size() : tab) - from));
        if (tab < 0 || views.m_fields.size() == static_cast<size_t>(kMaxFields))
            return;
        from = tab + 1;
    }
}

QString RecordFile::text(int record) const
{
    const Span span = recordSpan(record);
    return m_layout == Layout::Csv
               ? Cp932::decode(QByteArrayView(m_bytes.constData() + span.start, span.length))
               : decoded(span);
}

std::optional<QString> RecordFile::field(int record, int column) const
{
    if (column < 0 || column >= kMaxFields)
        return std::nullopt;
    const Span span = recordSpan(record);
    // Lines long enough to be cut take the slow path, which cuts them as the exports do.
    if (m_layout == Layout::Csv || span.length > kMaxLineChars) {
        const QStringList all = fields(record);
        return column < all.size() ? std::optional<QString>(all[column]) : std::nullopt;
    }
    const char *data = m_bytes.constData() + span.start;
    qsizetype from = 0;
    for (int i = 0; i < column; ++i) {
        const void *tab = std::memchr(data + from, kFieldSeparatorByte, span.length - from);
        if (!tab)
            return std::nullopt;
        from = static_cast<const char *>(tab) - data + 1;
    }
    const void *tab = std::memchr(data + from, kFieldSeparatorByte, span.length - from);
    const qsizetype end = tab ? static_cast<const char *>(tab) - data : span.length;
    return Cp932::decode(QByteArrayView(data + from, end - from));
}

AngleNotation notationOf(const RecordFile &file, AngleNotation chosen)
{
    if (chosen != AngleNotation::Guess)
        return chosen;
    const int latitude = columnOf(ColumnRole::Latitude);
    const int northSouth = columnOf(ColumnRole::NorthSouth);
    const int longitude = columnOf(ColumnRole::Longitude);
    const int eastWest = columnOf(ColumnRole::EastWest);
    NotationVote vote;
    std::vector<QByteArrayView> bytes;
    RecordFile::Cursor cursor;
    for (int record = 0; record < file.size(); ++record) {
        if (file.layout() == RecordFile::Layout::Csv) {
            vote.add(file.fields(record));
            continue;
        }
        // Most lines are ASCII, read where they lie, one after the other.
        if (file.asciiFields(record, bytes, &cursor)) {
            if (static_cast<int>(bytes.size()) > std::max(latitude, longitude))
                vote.add(bytes);
            continue;
        }
        // field() reads a download's line without decoding all of it.
        const auto lat = file.field(record, latitude);
        const auto lon = file.field(record, longitude);
        if (lat && lon)
            vote.add(*lat, file.field(record, northSouth).value_or(QString()), *lon,
                     file.field(record, eastWest).value_or(QString()));
    }
    return vote.decided();
}

Outcome loadConvertible(RecordFile &file, const QString &in)
{
    int number = 0;
    if (!file.load(in, &number))
        return Outcome::failure(Outcome::Kind::FileFailed,
                                in + QStringLiteral(": ") + describeFileError(number) +
                                    QStringLiteral(" (") + QString::number(number) +
                                    QLatin1Char(')'),
                                number);
    // A CSV export is known by its first line; a download by its count line.
    if (file.layout() == RecordFile::Layout::Download && file.countLines().isEmpty())
        return Outcome::failure(Outcome::Kind::FileFailed,
                                in + QStringLiteral(": ダウンロードファイルでも CSV でもありません "
                                                    "(件数の行 DATA がありません)"));
    return Outcome::success();
}

QStringList splitCsvRow(QStringView row)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        if (quoted) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < row.size() && row.at(i + 1) == u'"') {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

QString describeFileError(int number)
{
    switch (number) {
    case FileError::FileNotFound:
        return QStringLiteral("ファイルが見つかりません");
    case FileError::PathNotFound:
        return QStringLiteral("フォルダーが見つかりません");
    case FileError::PermissionDenied:
        return QStringLiteral("アクセスが拒否されました");
    case FileError::DeviceIo:
        return QStringLiteral("読み込み中にエラーが起きました");
    default:
        return QStringLiteral("ファイルにアクセスできません");
    }
}
