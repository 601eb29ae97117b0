// The viewer's reader of download files and CSV exports (RecordFile) and its table
// (RecordTableModel). A download's records must be the lines a plain split of the bytes gives
// (cut, split at TAB, capped), by every way in (fields, field, readFields, asciiFields, text);
// its CSV export read back must give the same records, less the control characters the CSV
// drops. The table shows every record once: a sort is a permutation of the records, ordered by
// the sort keys (numbers, then text, then missing fields) and stable; a filter keeps exactly the
// records that match, in the sorted order.
//
// Input: three control bytes, then the filter text (code page 932, as long as the third byte
// says), then the bytes of the file.
//   byte 0: the sort column (past the fields: a derived column; 255: no sort);
//   byte 1: bit 0 descending, bit 1 the text filter, bit 2 a lower time bound, bit 3 an upper
//           one (both taken from the first record with a time, shifted by bits 4-7 hours);
//   byte 2: the length of the filter text.

#include "downloadfile.h"

#include "core/appstate.h"
#include "export/derivedcolumns.h"
#include "export/dlconvert.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "export/recordtablemodel.h"
#include "export/recordvalues.h"
#include "files/cp932.h"
#include "files/textfile.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr qsizetype kMaxLineChars = TextFileReader::kMaxLineChars;

struct Reference
{
    QStringList preamble;
    QStringList countLines;
    QStringList records; // each line decoded and cut
};

// DL.dat's lines split on the bytes: a line ends at CR (CR LF is one end), lines up to the first
// one starting "DATA" are preamble, the line after any such line is the instrument's column line,
// the rest records.
Reference referenceOf(const QByteArray &bytes)
{
    Reference ref;
    bool inRecords = false;
    bool columnNext = false;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\r', from);
        qsizetype next = end + 1;
        if (end < 0)
            end = next = bytes.size();
        else if (next < bytes.size() && bytes.at(next) == '\n')
            ++next;
        const QByteArray raw = bytes.mid(from, end - from);
        const QString line = Cp932::decode(raw).left(kMaxLineChars);
        from = next;
        if (columnNext) {
            columnNext = false;
        } else if (raw.startsWith("DATA")) {
            inRecords = true;
            columnNext = true;
            ref.countLines << line;
        } else if (inRecords) {
            ref.records << line;
        } else {
            ref.preamble << line;
        }
    }
    return ref;
}

QStringList referenceFields(const QString &line)
{
    return line.split(u'\t').mid(0, RecordFile::kMaxFields);
}

std::vector<int> columnsToCheck(int fields)
{
    std::vector<int> columns;
    for (int c = 0; c <= fields; ++c)
        columns.push_back(c);
    if (fields < RecordFile::kMaxFields)
        columns.push_back(RecordFile::kMaxFields);
    return columns;
}

// Every way to a record's fields gives the same fields.
void checkAccessors(const RecordFile &file, const QStringList *expectedLines)
{
    RecordFile::FieldViews views;
    std::vector<QByteArrayView> ascii;
    RecordFile::Cursor cursor;
    int widest = 0;
    for (int r = 0; r < file.size(); ++r) {
        const QStringList fields = file.fields(r);
        FUZZ_CHECK(!fields.isEmpty() && fields.size() <= RecordFile::kMaxFields);
        widest = std::max(widest, int(fields.size()));
        if (expectedLines) {
            FUZZ_CHECK(file.text(r) == expectedLines->at(r));
            FUZZ_CHECK(fields == referenceFields(expectedLines->at(r)));
        }
        file.readFields(r, views);
        // Past the record's last field every column is the same: the first one past it and the
        // first one past the cap stand for them.
        for (const int c : columnsToCheck(int(fields.size()))) {
            const std::optional<QString> one = file.field(r, c);
            FUZZ_CHECK(one.has_value() == (c < fields.size()));
            if (one)
                FUZZ_CHECK(*one == fields[c]);
            FUZZ_CHECK(views.at(c) == (c < fields.size() ? fields[c] : QString()));
        }
        if (file.asciiFields(r, ascii, &cursor)) {
            FUZZ_CHECK(file.layout() == RecordFile::Layout::Download);
            FUZZ_CHECK(qsizetype(ascii.size()) == fields.size());
            for (size_t c = 0; c < ascii.size(); ++c)
                FUZZ_CHECK(QString::fromLatin1(ascii[c]) == fields[qsizetype(c)]);
        } else {
            FUZZ_CHECK(ascii.empty());
            // Given for every short ASCII line of a download.
            const QString text = file.text(r);
            if (file.layout() == RecordFile::Layout::Download && text.size() < kMaxLineChars)
                FUZZ_CHECK(std::any_of(text.begin(), text.end(),
                                       [](QChar c) { return c.unicode() >= 0x80; }));
        }
    }
    FUZZ_CHECK(file.maxFields() == widest);
}

QByteArray csvOf(const QByteArray &dlDat)
{
    AppState state{QString()};
    state.fillFormulaNames();
    return fuzz::convertDownload(dlDat, state.formulaNames, convertToCsv);
}

QStringList recordsOf(const RecordFile &file)
{
    QStringList rows;
    for (int r = 0; r < file.size(); ++r)
        rows << file.fields(r).join(u'\t');
    return rows;
}

// A lead byte that stands alone before a control character the CSV drops pairs there with the
// byte after it: nothing in the CSV tells that apart from the character the pair spells.
bool mayMergeInCsv(const QByteArray &bytes)
{
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        if (uchar(bytes.at(i)) >= 0x80 && uchar(bytes.at(i + 1)) <= 15)
            return true;
    return false;
}

// What the CSV export of a download reads back as.
void checkCsvRoundTrip(const QByteArray &dlDat, const RecordFile &download)
{
    RecordFile csv;
    csv.parse(csvOf(dlDat));
    FUZZ_CHECK(csv.layout() == RecordFile::Layout::Csv);
    checkAccessors(csv, nullptr);
    if (mayMergeInCsv(dlDat))
        return;
    QStringList expected = recordsOf(download);
    for (QString &row : expected)
        row.removeIf([](QChar c) { return c.unicode() <= 15 && c != u'\t'; });
    // A line of 40 "=" among the records or the preamble may be the separator before the
    // preamble: the count line decides, and it can only when it tells the truth. Read either way
    // such a CSV is the export of another download as well.
    const QString separator(40, u'=');
    if ((expected.contains(separator) || download.preamble().contains(separator)) &&
        download.declaredCount() != download.size())
        return;
    FUZZ_CHECK(recordsOf(csv) == expected);
    // The export keeps 32 lines of the preamble, the count line among them, as they are; a later
    // count line is a row, without the control characters.
    if (download.preamble().size() >= 32)
        return;
    FUZZ_CHECK(csv.preamble() == download.preamble());
    QStringList counts = download.countLines();
    for (qsizetype i = 1; i < counts.size(); ++i)
        counts[i].removeIf([](QChar c) { return c.unicode() <= 15 && c != u'\t'; });
    FUZZ_CHECK(csv.countLines() == counts);
    FUZZ_CHECK(csv.declaredCount() == download.declaredCount());
}

// The model's order: numbers (the time of day with its date on the time columns) before text,
// missing fields last.
struct Key
{
    int kind;
    double number = 0;
    QString text;
};

Key keyOf(const RecordFile &file, const DerivedColumns &derived, int fieldColumns, int record,
          int column)
{
    const QStringList fields = file.fields(record);
    if (column >= fieldColumns) {
        const auto value = derived.value(column - fieldColumns, fields);
        return value ? Key{0, *value, {}} : Key{2, 0, {}};
    }
    const int date = columnOf(ColumnRole::Date);
    const int time = columnOf(ColumnRole::Time);
    if ((column == date || column == time) && fields.size() > time)
        if (const auto t = readRecordTime(fields[date], fields[time]))
            return {0, double(t->key()), {}};
    if (column >= fields.size())
        return {2, 0, {}};
    if (column < kRecordColumnCount && kRecordColumns[column].numeric)
        if (const auto number = readNumber(fields[column]))
            return {0, *number, {}};
    return {1, 0, fields[column]};
}

bool less(const Key &a, const Key &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    return a.kind == 0 ? a.number < b.number : a.text < b.text;
}

std::optional<qint64> timeOf(const RecordFile &file, int record)
{
    const QStringList fields = file.fields(record);
    const int time = columnOf(ColumnRole::Time);
    if (fields.size() <= time)
        return std::nullopt;
    const auto t = readRecordTime(fields[columnOf(ColumnRole::Date)], fields[time]);
    return t ? std::optional<qint64>(t->key()) : std::nullopt;
}

void checkModel(const std::shared_ptr<const RecordFile> &file, const uint8_t *control,
                const QString &filter)
{
    RecordTableModel model;
    model.setFile(file);
    FUZZ_CHECK(model.rowCount() == file->size());
    FUZZ_CHECK(model.fieldColumnCount() == std::max(kRecordColumnCount, file->maxFields()));
    FUZZ_CHECK(model.columnCount() == model.fieldColumnCount() + DerivedColumns::kIndexCount);

    const int fieldColumns = model.fieldColumnCount();
    const bool sorted = control[0] != 255;
    const int column = control[0] % model.columnCount();
    const auto order = (control[1] & 1) ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (sorted)
        model.sort(column, order);
    if (control[1] & 2)
        model.setTextFilter(filter);
    std::optional<qint64> from, to;
    if (control[1] & 12) {
        std::optional<qint64> base;
        for (int r = 0; r < file->size() && !base; ++r)
            base = timeOf(*file, r);
        const qint64 shift = qint64(control[1] >> 4) * 3600000;
        if (control[1] & 4)
            from = base.value_or(0) - shift;
        if (control[1] & 8)
            to = base.value_or(0) + shift;
        model.setTimeRange(from, to);
    }

    // Every record in its place: the records that pass the filter, in the sort's order.
    std::vector<int> expected(file->size());
    for (int r = 0; r < file->size(); ++r)
        expected[r] = r;
    if (sorted) {
        std::vector<Key> keys;
        for (int r = 0; r < file->size(); ++r)
            keys.push_back(keyOf(*file, model.derivedColumns(), fieldColumns, r, column));
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return order == Qt::AscendingOrder ? less(keys[a], keys[b]) : less(keys[b], keys[a]);
        });
    }
    std::vector<int> kept;
    for (const int r : expected) {
        if ((control[1] & 2) && !filter.isEmpty() &&
            !file->text(r).contains(filter, Qt::CaseInsensitive))
            continue;
        if (from || to) {
            const auto t = timeOf(*file, r);
            if (!t || (from && *t < *from) || (to && *t > *to))
                continue;
        }
        kept.push_back(r);
    }
    FUZZ_CHECK(model.visibleRecords() == kept);
    FUZZ_CHECK(model.rowCount() == int(kept.size()));

    std::vector<int> rowOf(file->size(), -1);
    for (size_t row = 0; row < kept.size(); ++row)
        rowOf[kept[row]] = int(row);
    for (int r = 0; r < file->size(); ++r)
        FUZZ_CHECK(model.rowOf(r) == rowOf[r]);

    // The cells show the fields, and the derived columns the values of their fields.
    for (int row = 0; row < model.rowCount() && row < 8; ++row) {
        FUZZ_CHECK(model.recordAt(row) == kept[row]);
        const QStringList fields = file->fields(kept[row]);
        for (int c = 0; c < fieldColumns; ++c) {
            const QModelIndex index = model.index(row, c);
            FUZZ_CHECK(model.data(index, RecordTableModel::MissingFieldRole).toBool() ==
                       (c >= fields.size()));
            if (c < fields.size())
                FUZZ_CHECK(model.data(index).toString() == fields[c]);
        }
    }
    // The numbers the plot and the map take: each field read as a number, a derived column's
    // value, NaN for anything else.
    const std::vector<double> numbers = model.numbers(column, kept);
    FUZZ_CHECK(numbers.size() == kept.size());
    for (size_t i = 0; i < kept.size() && i < 256; ++i) {
        const QStringList fields = file->fields(kept[i]);
        std::optional<double> want;
        if (column >= fieldColumns)
            want = model.derivedColumns().value(column - fieldColumns, fields);
        else if (column < fields.size())
            want = readNumber(fields[column]);
        FUZZ_CHECK(want ? numbers[i] == *want : std::isnan(numbers[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t filterLength = std::min<size_t>(data[2], size - 3);
    const QString filter = Cp932::decode(fuzz::bytesOf(data + 3, filterLength));
    const QByteArray bytes = fuzz::bytesOf(data + 3 + filterLength, size - 3 - filterLength);

    auto file = std::make_shared<RecordFile>();
    file->parse(bytes);
    FUZZ_CHECK(file->byteSize() == bytes.size());
    if (file->layout() == RecordFile::Layout::Download) {
        const Reference ref = referenceOf(bytes);
        FUZZ_CHECK(file->size() == ref.records.size());
        FUZZ_CHECK(file->preamble() == ref.preamble.mid(0, file->preamble().size()));
        FUZZ_CHECK(file->preamble().size() + file->preambleLeftOut() == ref.preamble.size());
        FUZZ_CHECK(file->countLines() == ref.countLines.mid(0, file->countLines().size()));
        FUZZ_CHECK(file->countLines().isEmpty() == ref.countLines.isEmpty());
        checkAccessors(*file, &ref.records);
        checkCsvRoundTrip(bytes, *file);
    } else {
        checkAccessors(*file, nullptr);
    }
    checkModel(file, data, filter);
    return 0;
}
