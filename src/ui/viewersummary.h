#pragma once

#include "export/derivedcolumns.h"
#include "export/summary.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QTableView;
class RecordFile;

// The summary by ID as a table: ID, its record count, first and last time, then for each column
// the count of records with a value, mean, standard deviation, CV, minimum, median and maximum.
// Sorting is by value, an empty figure last either way, and the IDs in natural order.
class SummaryTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    static constexpr int kFixedColumns = 4;
    static constexpr int kFiguresPerColumn = 7;

    using QAbstractTableModel::QAbstractTableModel;

    void setSummary(std::vector<IdSummary> summary, std::vector<SummaryColumn> columns);
    const std::vector<IdSummary> &summary() const { return m_summary; }
    // The ID shown in a row.
    const IdSummary &idAt(int row) const { return m_summary[m_order[row]]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    // The value a cell sorts by; nothing for an empty one.
    std::optional<double> key(const IdSummary &summary, int column) const;
    void applyOrder();

    std::vector<IdSummary> m_summary;
    std::vector<SummaryColumn> m_columns;
    std::vector<int> m_order;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The 「集計」 tab: a list of the columns to summarise (生育量G, 葉色値L and NDVI at first) and
// the table. The viewer hands it the records its filters show.
class ViewerSummary : public QWidget
{
    Q_OBJECT

  public:
    explicit ViewerSummary(QWidget *parent = nullptr);

    // The derived columns offered besides the fields (the indices, and the user's formulas).
    void setDerivedColumns(const DerivedColumns &derived);
    // Summarises records of file (in the viewer's row order); null clears.
    void rebuild(const RecordFile *file, const std::vector<int> &records);
    std::vector<SummaryColumn> chosenColumns() const;

    QListWidget *columnList() const { return m_columns; }
    QTableView *table() const { return m_table; }
    SummaryTableModel *model() const { return m_model; }

  signals:
    void columnsChanged();
    // A row was activated: its ID's records.
    void recordsPicked(const QList<int> &records, bool add);

  private:
    DerivedColumns m_derived;
    QListWidget *m_columns = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_info = nullptr;
    SummaryTableModel *m_model = nullptr;
};
