/*
 * Presents a RecordFile as a Qt table model, with sorting and filtering kept as vectors of record
 * numbers rather than done by a proxy. Every change of file, derived columns, sort or filter
 * rebuilds in one order: applyOrder fills m_order from one SortKey per record, then applyFilter
 * walks that order and keeps the matching records in m_visible, with m_rowOf as its inverse. While
 * nothing is sorted or filtered, m_allInOrder lets recordAt and rowOf use the record number as the
 * row, with no lists at all. data() and rowsAsText() read fields through fieldsOf, which keeps the
 * one record last decoded.
 */
#include "recordtablemodel.h"

#include "recordcolumns.h"
#include "recordvalues.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A sort key: kind 0 a number (or a time), 1 text, 2 no such field.
struct SortKey
{
    // Compared first. In ascending order every number or time comes before every text, and every
    // text before a missing field. A descending sort reverses the whole comparison, kinds
    // included.
    int kind;
    // Read only when kind is 0: a time key in milliseconds, or the field's number.
    double number;
    // Read only when kind is 1. It is compared with QString's operator<, by UTF-16 code units, not
    // by locale.
    QString text;
};

// Columns at or past kRecordColumnCount have no role, so an extra field of a long record is never
// a time column.
bool isTimeColumn(int column)
{
    return column < kRecordColumnCount && (kRecordColumns[column].role == ColumnRole::Date ||
                                           kRecordColumns[column].role == ColumnRole::Time);
}

bool isNumericColumn(int column)
{
    return column < kRecordColumnCount && kRecordColumns[column].numeric;
}

// Reads the record's own date and time fields whichever of the two columns is sorted, so both
// columns sort by date and time together. Gives nothing when either field is missing or the pair
// is not a valid time.
std::optional<qint64> timeKey(const RecordFile &file, int record)
{
    const auto date = file.field(record, columnOf(ColumnRole::Date));
    const auto time = file.field(record, columnOf(ColumnRole::Time));
    if (!date || !time)
        return std::nullopt;
    const auto t = readRecordTime(*date, *time);
    return t ? std::optional<qint64>(t->key()) : std::nullopt;
}

SortKey sortKey(const RecordFile &file, int record, int column)
{
    // A time column whose pair does not read falls through and is keyed by its own field, as a
    // number if its column is numeric, else as text.
    if (isTimeColumn(column)) {
        if (const auto key = timeKey(file, record))
            return {0, static_cast<double>(*key), {}};
    }
    const auto text = file.field(record, column);
    if (!text)
        return {2, 0, {}};
    // A numeric column's field that readNumber rejects keeps kind 1, so it sorts as text after all
    // the numbers.
    if (isNumericColumn(column)) {
        if (const auto number = readNumber(*text))
            return {0, *number, {}};
    }
    return {1, 0, *text};
}

// Up to four decimals, without trailing zeros: indices lie in -1..1 and ratios near 1 to 20.
QString formatDerived(double value)
{
    // Worked cases: 0.25 gives "0.2500" and then "0.25"; 3.0 gives "3.0000", then "3.", then "3";
    // -0.00001 gives "-0.0000", then "-0", which is shown as "0".
    QString text = QString::number(value, 'f', 4);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == u"-0" ? QStringLiteral("0") : text;
}

bool lessKey(const SortKey &a, const SortKey &b)
{
    // Numbers reaching here are finite: readNumber refuses non-finite values and applyOrder turns
    // NaN derived values into kind 2. So < gives stable_sort a strict weak order.
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.kind == 0)
        return a.number < b.number;
    return a.text < b.text;
}

} // namespace

RecordTableModel::RecordTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordTableModel::setFile(std::shared_ptr<const RecordFile> file)
{
    beginResetModel();
    // A derived sort column stays the same derived column when the new file has more fields.
    const int sortDerived = derivedAt(m_sortColumn);
    m_file = std::move(file);
    if (sortDerived >= 0)
        m_sortColumn = columnOfDerived(sortDerived);
    // Record numbers of the old file name other lines in the new one, so the cached fields are
    // dropped.
    m_cachedRecord = -1;
    // applyOrder must come before applyFilter, which walks m_order.
    applyOrder();
    applyFilter();
    endResetModel();
}

int RecordTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

void RecordTableModel::setDerivedColumns(const DerivedColumns &columns)
{
    beginResetModel();
    // A derived sort column may be gone or be another column now.
    if (derivedAt(m_sortColumn) >= 0)
        m_sortColumn = -1;
    m_derived = columns;
    applyOrder();
    applyFilter();
    endResetModel();
}

int RecordTableModel::fieldColumnCount() const
{
    // At least the heading count, so a file of short records still shows every heading, and more
    // when some record carries extra fields.
    return std::max(kRecordColumnCount, m_file ? m_file->maxFields() : 0);
}

int RecordTableModel::derivedAt(int column) const
{
    const int i = column - fieldColumnCount();
    // For example, with 24 field columns and 6 derived ones: column 24 gives 0, column 29 gives 5,
    // and columns 30 or 5 give -1.
    return column >= 0 && i >= 0 && i < m_derived.size() ? i : -1;
}

std::vector<double> RecordTableModel::numbers(int column, const std::vector<int> &records) const
{
    if (!m_file || column < 0)
        return std::vector<double>(records.size(), std::nan(""));
    if (const int i = derivedAt(column); i >= 0)
        return m_derived.values(i, *m_file, &records);
    std::vector<double> out;
    out.reserve(records.size());
    for (const int record : records) {
        const auto text = m_file->field(record, column);
        // A missing field and one that does not read as a number both become NaN.
        const auto number = text ? readNumber(*text) : std::nullopt;
        out.push_back(number.value_or(std::nan("")));
    }
    return out;
}

int RecordTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return fieldColumnCount() + m_derived.size();
}

const QStringList &RecordTableModel::fieldsOf(int record) const
{
    // Only one record is kept. The returned reference changes on the next call for another record,
    // so a caller copies what it must keep.
    if (record != m_cachedRecord) {
        m_cachedFields = m_file->fields(record);
        m_cachedRecord = record;
    }
    return m_cachedFields;
}

QVariant RecordTableModel::data(const QModelIndex &index, int role) const
{
    // Checked against the current row count, since an index may be older than the last reset.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Decoded for derived columns too, since a derived value is computed from the record's fields.
    const QStringList &fields = fieldsOf(recordAt(index.row()));
    const int column = index.column();
    if (const int i = derivedAt(column); i >= 0) {
        switch (role) {
        case Qt::DisplayRole: {
            const auto value = m_derived.value(i, fields);
            return value ? formatDerived(*value) : QString();
        }
        case MissingFieldRole:
            return false;
        case Qt::TextAlignmentRole:
            return int(Qt::AlignVCenter | Qt::AlignRight);
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        // A column past this record's fields gives no value, and MissingFieldRole gives true for
        // it. An empty field gives "" and false.
        return column < fields.size() ? fields[column] : QVariant();
    case MissingFieldRole:
        return column >= fields.size();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter) |
               int(isNumericColumn(column) ? Qt::AlignRight : Qt::AlignLeft);
    default:
        return {};
    }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section < rowCount() ? QVariant(recordAt(section) + 1) : QVariant();
    if (section < kRecordColumnCount)
        return kRecordColumns[section].name().toString();
    if (const int i = derivedAt(section); i >= 0)
        return m_derived.column(i).name;
    // Columns past the headings that are not derived are extra fields, named by their 1-based
    // column number: section 30 is 列31.
    return QStringLiteral("列%1").arg(section + 1);
}

void RecordTableModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are mapped through record numbers. Each one's record is read under the
    // old order, then found again with rowOf under the new one.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    records.reserve(before.size());
    for (const QModelIndex &index : before)
        records.push_back(recordAt(index.row()));
    applyOrder();
    // Needed after applyOrder even though the filter is unchanged, since m_visible and m_rowOf are
    // built from m_order.
    applyFilter();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOf(records[i]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordTableModel::applyOrder()
{
    const int count = m_file ? m_file->size() : 0;
    m_order.clear();
    // A sort column of -1 means the file's own order: m_order stays empty and applyFilter reads
    // records by number.
    if (m_sortColumn < 0 || count == 0)
        return;
    m_order.resize(count);
    for (int i = 0; i < count; ++i)
        m_order[i] = i;
    // Keys are made once per record and indexed by record number, so each comparison only looks
    // two keys up.
    std::vector<SortKey> keys;
    keys.reserve(count);
    if (const int derived = derivedAt(m_sortColumn); derived >= 0) {
        // Empty values go with missing fields, after all numbers.
        for (const double value : m_derived.values(derived, *m_file))
            keys.push_back(std::isnan(value) ? SortKey{2, 0, {}} : SortKey{0, value, {}});
    } else {
        for (int i = 0; i < count; ++i)
            keys.push_back(sortKey(*m_file, i, m_sortColumn));
    }
    // Descending swaps the arguments rather than negating the result, so stable_sort still keeps
    // equal keys in file order.
    if (m_sortOrder == Qt::AscendingOrder)
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](int a, int b) { return lessKey(keys[a], keys[b]); });
    else
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](int a, int b) { return lessKey(keys[b], keys[a]); });
}

void RecordTableModel::applyFilter()
{
    const int count = m_file ? m_file->size() : 0;
    m_visible = {};
    m_rowOf = {};
    const bool byText = !m_text.isEmpty();
    const bool byTime = m_from || m_to;
    // With no sort and no filter, m_visible and m_rowOf stay empty and the row count is the record
    // count.
    m_allInOrder = m_order.empty() && !byText && !byTime;
    if (m_allInOrder) {
        m_rows = count;
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int record = m_order.empty() ? i : m_order[i];
        // Matches anywhere in the record's decoded line as the file holds it, not field by field.
        if (byText && !m_file->text(record).contains(m_text, Qt::CaseInsensitive))
            continue;
        if (byTime) {
            const auto key = timeKey(*m_file, record);
            // Both bounds are inclusive. With either bound set, a record without a readable date
            // and time is dropped.
            if (!key || (m_from && *key < *m_from) || (m_to && *key > *m_to))
                continue;
        }
        m_visible.push_back(record);
    }
    m_rows = static_cast<int>(m_visible.size());
    // -1 for each record left out, which is how rowOf reports a filtered record.
    m_rowOf.assign(count, -1);
    for (size_t row = 0; row < m_visible.size(); ++row)
        m_rowOf[m_visible[row]] = static_cast<int>(row);
}

const std::vector<int> &RecordTableModel::visibleRecords() const
{
    // Built lazily into the mutable m_visible, only while all records show in order and the list
    // is not yet built. An empty file gives 0 == 0 and an empty list.
    if (m_allInOrder && static_cast<int>(m_visible.size()) != m_rows) {
        m_visible.resize(m_rows);
        std::iota(m_visible.begin(), m_visible.end(), 0);
    }
    return m_visible;
}

int RecordTableModel::rowOf(int record) const
{
    if (m_allInOrder)
        return record >= 0 && record < m_rows ? record : -1;
    return record >= 0 && record < static_cast<int>(m_rowOf.size()) ? m_rowOf[record] : -1;
}

void RecordTableModel::setTextFilter(const QString &text)
{
    // The same text needs no reset, so views are not reset for nothing.
    if (text == m_text)
        return;
    beginResetModel();
    m_text = text;
    applyFilter();
    endResetModel();
}

void RecordTableModel::setTimeRange(std::optional<qint64> from, std::optional<qint64> to)
{
    beginResetModel();
    m_from = from;
    m_to = to;
    applyFilter();
    endResetModel();
}

QString RecordTableModel::rowsAsText(const QList<int> &rows) const
{
    QString text;
    for (const int row : rows) {
        // Only the record's fields, not derived columns, and a short record gives a shorter line.
        text += fieldsOf(recordAt(row)).join(u'\t');
        text += u'\n';
    }
    return text;
}
