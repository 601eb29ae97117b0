#include "recordfile.h"

#include "files/cp932.h"
#include "files/downloadgrammar.h"
#include "files/fileerror.h"
#include "files/textfile.h"
#include "recordcolumns.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

using DownloadGrammar::kCsvSeparator;
using DownloadGrammar::kFieldSeparatorByte;

// Neither TAB, comma nor double quote is ever the second byte of a double-byte character, so
// fields can be counted on the bytes without decoding them.
int countFields(const char *data, qsizetype length, char separator)
{
    if (separator == kFieldSeparatorByte)
        return 1 + static_cast<int>(std::count(data, data + length, kFieldSeparatorByte));
    int fields = 1;
    bool quoted = false;
    for (qsizetype i = 0; i < length; ++i) {
        if (separator == ',' && data[i] == '"')
            quoted = !quoted;
        else if (data[i] == separator && !quoted)
            ++fields;
    }
    return fields;
}

} // namespace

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
    const char *data = m_bytes.constData();
    const qsizetype size = m_bytes.size();

    std::vector<Span> lines;
    qsizetype pos = 0;
    while (pos < size) {
        const void *cr = std::memchr(data + pos, '\r', size - pos);
        const qsizetype end = cr ? static_cast<const char *>(cr) - data : size;
        lines.push_back({pos, end - pos});
        pos = end + 1;
        if (pos < size && data[pos] == '\n')
            ++pos;
    }

    const QString first = lines.empty() ? QString() : line(lines.front());
    if (first == csvHeadingRow() || first == kCsvSeparator) {
        m_layout = Layout::Csv;
        parseCsv(lines);
    } else {
        parseDownload(lines);
    }
}

QString RecordFile::line(Span span) const
{
    QString text = Cp932::decode(QByteArrayView(m_bytes.constData() + span.start, span.length));
    text.truncate(TextFileReader::kMaxLineChars);
    return text;
}

void RecordFile::addRecord(Span span)
{
    m_records.push_back(span);
    const char separator = m_layout == Layout::Csv ? ',' : kFieldSeparatorByte;
    m_maxFields = std::max(m_maxFields,
                           countFields(m_bytes.constData() + span.start, span.length, separator));
}

// As the exports walk it, on the undecoded lines: only the lines kept as text are decoded.
// Every count line, the first and any later one, is noted apart from the records.
void RecordFile::parseDownload(const std::vector<Span> &lines)
{
    using DownloadGrammar::LineKind;
    DownloadGrammar::LineWalk walk;
    for (const Span span : lines) {
        switch (walk.next(QByteArrayView(m_bytes.constData() + span.start, span.length))) {
        case LineKind::Preamble:
            m_preamble.append(line(span));
            break;
        case LineKind::Count:
            m_countLines.append(line(span));
            break;
        case LineKind::Column:
            break;
        case LineKind::Record:
            addRecord(span);
            break;
        }
    }
    if (!m_countLines.isEmpty())
        m_declaredCount = DownloadGrammar::declaredCount(m_countLines.front());
}

// The export's layout: heading row, rows, separator, preamble (count line last), separator,
// legend. A second count line of DL.dat comes back as a row of its own followed by the heading.
void RecordFile::parseCsv(const std::vector<Span> &lines)
{
    const QString heading = csvHeadingRow();
    QStringList rowCounts;
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        const QString text = line(lines[i]);
        if (text == kCsvSeparator)
            break;
        if (text == heading)
            continue;
        if (DownloadGrammar::isCountLine(text))
            rowCounts.append(text);
        else
            addRecord(lines[i]);
    }
    for (++i; i < lines.size(); ++i) {
        const QString text = line(lines[i]);
        if (text == kCsvSeparator)
            break;
        if (DownloadGrammar::isCountLine(text))
            m_countLines.append(text);
        else
            m_preamble.append(text);
    }
    QStringList legend;
    for (++i; i < lines.size(); ++i)
        legend.append(line(lines[i]));
    m_legend = legend.join(u' ');
    m_countLines += rowCounts;
    if (!m_countLines.isEmpty())
        m_declaredCount = DownloadGrammar::declaredCount(m_countLines.front());
}

QStringList RecordFile::fields(int record) const
{
    const QString text = line(m_records[record]);
    return m_layout == Layout::Csv ? splitCsvRow(text) : DownloadGrammar::splitFields(text);
}

std::optional<QString> RecordFile::field(int record, int column) const
{
    // Lines long enough to be cut take the slow path, which cuts them as the exports do.
    if (m_layout == Layout::Csv || m_records[record].length > TextFileReader::kMaxLineChars) {
        const QStringList all = fields(record);
        return column < all.size() ? std::optional<QString>(all[column]) : std::nullopt;
    }
    const Span span = m_records[record];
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
    for (int record = 0; record < file.size(); ++record) {
        if (file.layout() == RecordFile::Layout::Csv) {
            vote.add(file.fields(record));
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
