/*
 * Turns the per-ID summaries into a flat table: four fixed columns, then seven figures for each
 * chosen column, so a column index decodes into a chosen column and a statistic by plain
 * arithmetic. Rows never index m_summary directly but go through m_order, a permutation that
 * applyOrder rebuilds on every setSummary and sort. key gives the numeric value a cell sorts by,
 * and data formats that same value for display. ViewerSummary pairs a checkable list of
 * summarisable columns with the table; rebuild summarises the records it is handed with the ticked
 * columns, and activating a row emits that ID's records.
 */
#include "viewersummary.h"

#include "export/recordfile.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Headings of the fixed sections (ID, record count, first and last time) in section order;
// headerData indexes it by section, so it must stay kFixedColumns entries long.
const char16_t *const kFixedHeadings[] = {u"ID", u"記録数", u"最初の日時", u"最後の日時"};

// Six significant digits read at a glance; the CSV carries more.
QString shownNumber(double value)
{
    // Any value equal to zero, negative zero included, shows as a plain 0; others keep six
    // significant digits, so 1234567.8 shows as 1.23457e+06 and 0.000123456789 as 0.000123457.
    return value == 0 ? QStringLiteral("0") : QString::number(value, 'g', 6);
}

} // namespace

void SummaryTableModel::setSummary(std::vector<IdSummary> summary,
                                   std::vector<SummaryColumn> columns)
{
    // The data, the columns and the row order all change inside one reset, so an attached view
    // never sees rows that point past the new summary.
    beginResetModel();
    m_summary = std::move(summary);
    m_columns = std::move(columns);
    // A sort column beyond the new width falls back to natural order: sorted by column 20, then
    // narrowed to one chosen column (4 + 7 = 11 columns), the rows return to ID order.
    if (m_sortColumn >= columnCount())
        m_sortColumn = -1;
    applyOrder();
    endResetModel();
}

int SummaryTableModel::rowCount(const QModelIndex &parent) const
{
    // m_order always has one entry per summary, so this is the ID count; a valid parent gets no
    // rows because the table is flat.
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int SummaryTableModel::columnCount(const QModelIndex &parent) const
{
    // With two chosen columns: 4 + 2 × 7 = 18 columns.
    return parent.isValid()
               ? 0
               : kFixedColumns + static_cast<int>(m_columns.size()) * kFiguresPerColumn;
}

std::optional<double> SummaryTableModel::key(const IdSummary &summary, int column) const
{
    switch (column) {
    case 0:
        // The ID column never sorts through a key; applyOrder handles column 0 before any key is
        // asked for.
        return std::nullopt; // the ID sorts by its own order
    case 1:
        return static_cast<double>(summary.records.size());
    case 2:
        // A missing first or last time gives no key, so such rows sort after the rest in either
        // direction.
        return summary.first ? std::optional<double>(summary.first->key()) : std::nullopt;
    case 3:
        return summary.last ? std::optional<double>(summary.last->key()) : std::nullopt;
    default:
        break;
    }
    // Column 12, for example, is figure 8: chosen column 8 / 7 = 1, statistic 8 % 7 = 1.
    const int figure = column - kFixedColumns;
    return statisticOf(summary.columns[figure / kFiguresPerColumn],
                       static_cast<Statistic>(figure % kFiguresPerColumn));
}

QVariant SummaryTableModel::data(const QModelIndex &index, int role) const
{
    // Rows beyond m_order would read past it in idAt, so they get no data.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const IdSummary &summary = idAt(index.row());
    const int column = index.column();
    // Everything except the ID is right-aligned, so numbers and times line up by their last digit.
    if (role == Qt::TextAlignmentRole)
        return column == 0 ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (column == 0)
        return shownId(summary);
    // Times are formatted as times, not through their numeric sort key.
    if (column == 2 || column == 3) {
        const auto &time = column == 2 ? summary.first : summary.last;
        return time ? summaryTime(*time) : QString();
    }
    const auto value = key(summary, column);
    if (!value)
        return QString();
    // The record count is a whole number and is shown whole; every other figure goes through
    // shownNumber.
    return column == 1 ? QString::number(*value) : shownNumber(*value);
}

QVariant SummaryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headings count from 1 in display order, not by summary index.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < kFixedColumns)
        return QString::fromUtf16(kFixedHeadings[section]);
    // The same decoding as key, so each heading names the figure beneath it.
    const int figure = section - kFixedColumns;
    // The column's name above the figure keeps the headings narrow.
    return m_columns[figure / kFiguresPerColumn].name + u'\n' +
           statisticName(static_cast<Statistic>(figure % kFiguresPerColumn));
}

void SummaryTableModel::sort(int column, Qt::SortOrder order)
{
    // Only the row order changes, so a layout change with a sort hint is enough and the columns
    // survive.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_sortColumn = column;
    m_sortOrder = order;
    applyOrder();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SummaryTableModel::applyOrder()
{
    // summarise gives the IDs in natural order: that is the ID column's ascending order, and
    // the order of equal figures.
    m_order.resize(m_summary.size());
    // Start from natural order; every sort begins from it, so ties keep the IDs in their natural
    // order.
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = static_cast<int>(i);
    if (m_sortColumn < 0)
        return;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // The ID column's ascending order is natural order itself; descending is simply its reverse.
    if (m_sortColumn == 0) {
        if (descending)
            std::reverse(m_order.begin(), m_order.end());
        return;
    }
    // Keys are computed once per ID rather than inside the comparator, where each would be
    // recomputed for every comparison.
    std::vector<std::optional<double>> keys(m_summary.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = key(m_summary[i], m_sortColumn);
    // A stable sort keeps IDs with equal figures in natural order.
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const auto &x = keys[a];
        const auto &y = keys[b];
        // Empty figures last whichever way: they are what is missing, not the least.
        if (!x || !y)
            return x.has_value() && !y.has_value();
        // Descending swaps the operands rather than negating the result, so equal keys still
        // compare equal and stay in natural order.
        return descending ? *y < *x : *x < *y;
    });
}

ViewerSummary::ViewerSummary(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("集計する列")));
    m_columns = new QListWidget;
    m_columns->setObjectName(QStringLiteral("summaryColumns"));
    m_columns->setFixedWidth(130);
    // A tick or untick is passed straight on as columnsChanged, with no rebuild here; the owner
    // decides when to summarise.
    connect(m_columns, &QListWidget::itemChanged, this, &ViewerSummary::columnsChanged);
    side->addWidget(m_columns, 1);
    layout->addLayout(side);

    auto *main = new QVBoxLayout;
    m_info = new QLabel;
    m_info->setObjectName(QStringLiteral("summaryInfo"));
    m_info->setWordWrap(true);
    main->addWidget(m_info);
    m_model = new SummaryTableModel(this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("summaryTable"));
    m_table->setModel(m_model);
    m_table->setSortingEnabled(true);
    // Starts in the natural order of the IDs, without a sort indicator.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setToolTip(QStringLiteral("行をダブルクリックすると、その ID の記録を選択します"));
    // Activation replaces the selection (add is false) with every record of that row's ID, looked
    // up through the current sort order.
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex &index) {
        const std::vector<int> &records = m_model->idAt(index.row()).records;
        emit recordsPicked(QList<int>(records.begin(), records.end()), false);
    });
    main->addWidget(m_table, 1);
    layout->addLayout(main, 1);

    // At construction the list is empty, so this call fills it with the default choices.
    setDerivedColumns(DerivedColumns::indices());
}

void ViewerSummary::setDerivedColumns(const DerivedColumns &derived)
{
    m_derived = derived;
    // The choices made so far stay; the first time, the defaults.
    QStringList chosen;
    // An empty list means the first call; after that the names currently ticked carry over.
    if (m_columns->count() == 0) {
        chosen = defaultSummaryColumns();
    } else {
        for (int i = 0; i < m_columns->count(); ++i)
            if (m_columns->item(i)->checkState() == Qt::Checked)
                chosen << m_columns->item(i)->text();
    }
    // Clearing and refilling would otherwise emit itemChanged for each item; one columnsChanged is
    // emitted after the list is complete.
    const QSignalBlocker blocker(m_columns);
    m_columns->clear();
    for (const SummaryColumn &column : summaryColumns(m_derived)) {
        auto *item = new QListWidgetItem(column.name, m_columns);
        // A chosen name that is no longer offered drops out silently; a newly offered one starts
        // unticked.
        item->setCheckState(chosen.contains(column.name) ? Qt::Checked : Qt::Unchecked);
    }
    emit columnsChanged();
}

std::vector<SummaryColumn> ViewerSummary::chosenColumns() const
{
    std::vector<SummaryColumn> chosen;
    // A ticked name that summaryColumnNamed cannot resolve is left out rather than summarised.
    for (int i = 0; i < m_columns->count(); ++i)
        if (m_columns->item(i)->checkState() == Qt::Checked)
            if (const auto column = summaryColumnNamed(m_columns->item(i)->text(), m_derived))
                chosen.push_back(*column);
    return chosen;
}

void ViewerSummary::rebuild(const RecordFile *file, const std::vector<int> &records)
{
    const std::vector<SummaryColumn> columns = chosenColumns();
    // Without a file the summary empties but keeps the chosen columns, so the headings still show
    // what would be summarised.
    if (!file) {
        m_model->setSummary({}, columns);
        m_info->clear();
        return;
    }
    // Only the records passed in are summarised, so the viewer's filters decide what is counted.
    std::vector<IdSummary> summary = summarise(*file, columns, m_derived, &records);
    m_info->setText(QStringLiteral("表示中の %1 件の記録、%2 個の ID（件数は値のある記録の数）")
                        .arg(records.size())
                        .arg(summary.size()));
    m_model->setSummary(std::move(summary), columns);
    // The first and last times whole: a cut "2026/07/11 …" hides what they are for.
    const int timeWidth =
        m_table->fontMetrics().horizontalAdvance(QStringLiteral("2026/07/11 09:00:00")) + 16;
    // Each time column is widened to at least the width of a full sample time plus 16 pixels; a
    // column the user made wider keeps its width.
    for (const int column : {2, 3})
        m_table->setColumnWidth(column, std::max(m_table->columnWidth(column), timeWidth));
}
