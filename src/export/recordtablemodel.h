#pragma once

#include "derivedcolumns.h"
#include "recordfile.h"

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <vector>

// The records of a RecordFile as a table: one row per record, the CSV export's headings, fields
// decoded when a view asks for them. Sorting and filtering are done here on record numbers (no
// proxy model), so a sort decodes each record's one column once instead of at every comparison.
//
// The derived columns (the indices and the user's formulas) follow the fields: after the 24
// headings, or after the last field of the longest record where records carry more.
class RecordTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    // True for a field the record does not have at all, which a view shows apart from an empty
    // one (how is the view's business: this layer knows no colours).
    static constexpr int MissingFieldRole = Qt::UserRole + 1;

    explicit RecordTableModel(QObject *parent = nullptr);

    // Shows file, keeping the sort column and the filters.
    void setFile(std::shared_ptr<const RecordFile> file);
    const RecordFile *file() const { return m_file.get(); }

    // The derived columns to show after the fields; the six indices until set. Keeps the sort
    // column when it is a field.
    void setDerivedColumns(const DerivedColumns &columns);
    const DerivedColumns &derivedColumns() const { return m_derived; }
    // The columns that show the records' fields; the derived columns come after them.
    int fieldColumnCount() const;
    // Which derived column a table column shows, or -1 for a field.
    int derivedAt(int column) const;
    // The table column of derived column i.
    int columnOfDerived(int i) const { return fieldColumnCount() + i; }
    // A table column's value in each of records (NaN where it is empty or text), as the plot and
    // the map read it: a derived column is computed in one pass over the fields it uses.
    std::vector<double> numbers(int column, const std::vector<int> &records) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Numbers as numbers, date and time together as a time; text after numbers, missing fields
    // last. Stable, so equal keys keep the file's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Rows whose line holds text (any case); empty shows all.
    void setTextFilter(const QString &text);
    // Rows whose date and time lie in [from, to] (RecordTime::key); a bound that is empty is
    // open. With any bound, rows without a readable time are left out.
    void setTimeRange(std::optional<qint64> from, std::optional<qint64> to);

    // The record (index into the file) of a row, and the row of a record (-1 when filtered out).
    int recordAt(int row) const { return m_allInOrder ? row : m_visible[row]; }
    int rowOf(int record) const;
    // The records shown, in row order. Made on the first call after a file shown whole in its
    // own order, which needs no list: a file of a hundred million one-byte records is shown in
    // the table without one.
    const std::vector<int> &visibleRecords() const;
    // A record's fields (the last one asked for is kept, as views ask cell by cell).
    const QStringList &fieldsOf(int record) const;
    // The rows as TAB-separated text, one line each.
    QString rowsAsText(const QList<int> &rows) const;

  private:
    void applyOrder();
    void applyFilter();

    std::shared_ptr<const RecordFile> m_file;
    DerivedColumns m_derived;
    // The rows when sorted (empty in the file's order), those shown, and the row of each
    // record; none of them while every record is shown in the file's order.
    std::vector<int> m_order;
    mutable std::vector<int> m_visible;
    std::vector<int> m_rowOf;
    bool m_allInOrder = true;
    int m_rows = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_text;
    std::optional<qint64> m_from;
    std::optional<qint64> m_to;
    mutable int m_cachedRecord = -1;
    mutable QStringList m_cachedFields;
};
