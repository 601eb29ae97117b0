#include "viewerwindow.h"

#include "core/appstate.h"
#include "core/environment.h"
#include "core/filedialog.h"
#include "core/prompts.h"
#include "export/gisexport.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "export/recordtablemodel.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "ui/viewermap.h"
#include "ui/viewerplot.h"
#include "ui/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A field the record does not have at all looks different from an empty one.
class MissingFieldShading final : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(RecordTableModel::MissingFieldRole).toBool())
            option->backgroundBrush = QBrush(QColor(232, 232, 232));
    }
};

} // namespace

namespace {

const QString kTitle = QStringLiteral("データ表示");

// The numeric columns worth plotting and colouring by, growth value first.
const int kValueColumns[] = {19, 20, 10, 11, 12, 4, 5, 6, 7, 8, 9, 18, 17};

QString readError(int number, const QString &path)
{
    return QStringLiteral("データファイルを読み込めません: %1 (%2)\n%3")
        .arg(describeFileError(number))
        .arg(number)
        .arg(QDir::toNativeSeparators(path));
}

QString writeError(int number, const QString &path)
{
    return QStringLiteral("ファイルを書き出せません: %1 (%2)\n%3")
        .arg(describeFileError(number))
        .arg(number)
        .arg(QDir::toNativeSeparators(path));
}

QString dateTimeFormat()
{
    return QStringLiteral("yyyy/MM/dd HH:mm:ss");
}

} // namespace

ViewerWindow::ViewerWindow(Windows &windows, QWidget *parent)
    : QMainWindow(parent), m_windows(windows)
{
    setObjectName(QStringLiteral("ViewerWindow"));
    setWindowTitle(kTitle);
    setAcceptDrops(true);
    resize(1180, 820);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(250);

    // The plot and the map follow once the first rows are on screen.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &ViewerWindow::refreshNow);

    m_model = new RecordTableModel(this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new MissingFieldShading(m_table));
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setDefaultSectionSize(78);
    m_table->installEventFilter(this);
    // Dates and times are read whole, not cut to "2026/04/…".
    const int digits = m_table->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00")) + 18;
    m_table->setColumnWidth(columnOf(ColumnRole::Date), digits);
    m_table->setColumnWidth(columnOf(ColumnRole::Time), digits);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ViewerWindow::syncSelection);

    m_reloadBar = new QWidget;
    m_reloadBar->setObjectName(QStringLiteral("reloadBar"));
    m_reloadBar->setAutoFillBackground(true);
    QPalette yellow = m_reloadBar->palette();
    yellow.setColor(QPalette::Window, QColor(255, 244, 190));
    m_reloadBar->setPalette(yellow);
    auto *reloadLayout = new QHBoxLayout(m_reloadBar);
    reloadLayout->setContentsMargins(8, 4, 8, 4);
    reloadLayout->addWidget(new QLabel(QStringLiteral("ファイルが変更されました。")));
    auto *reloadButton = new QPushButton(QStringLiteral("再読み込み"));
    reloadButton->setObjectName(QStringLiteral("reloadButton"));
    connect(reloadButton, &QPushButton::clicked, this, &ViewerWindow::reload);
    reloadLayout->addWidget(reloadButton);
    reloadLayout->addStretch();
    m_reloadBar->hide();

    m_tabs = new QTabWidget;
    m_tabs->addTab(buildPlotTab(), QStringLiteral("時系列"));
    m_tabs->addTab(buildMapTab(), QStringLiteral("位置"));
    connect(m_tabs, &QTabWidget::currentChanged, this, &ViewerWindow::scheduleRefresh);

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_table);
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(0, 5);
    splitter->setStretchFactor(1, 4);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_reloadBar);
    layout->addWidget(buildInfo());
    layout->addWidget(buildFilter());
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    buildMenus();
    statusBar();
    connect(m_searchTimer, &QTimer::timeout, this, &ViewerWindow::applyTextFilter);

    m_watcher = new QFileSystemWatcher(this);
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(300);
    connect(m_changeTimer, &QTimer::timeout, this, &ViewerWindow::fileMaybeChanged);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_changeTimer,
            qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_changeTimer,
            qOverload<>(&QTimer::start));

    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_plotDirty = m_mapDirty = true;
        scheduleRefresh();
    });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        m_shown->setText(QStringLiteral("表示 %1 / %2 件")
                             .arg(m_model->rowCount())
                             .arg(m_file ? m_file->size() : 0));
    });
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("ファイル"));
    QAction *open = file->addAction(QStringLiteral("開く..."), this, &ViewerWindow::chooseFile);
    open->setShortcut(QKeySequence::Open);
    QAction *reload = file->addAction(QStringLiteral("再読み込み"), this, &ViewerWindow::reload);
    reload->setShortcut(QKeySequence::Refresh);
    file->addSeparator();
    file->addAction(QStringLiteral("GeoJSON形式で書き出し..."), this,
                    [this] { exportGis(GisFormat::GeoJson); });
    file->addAction(QStringLiteral("KML形式で書き出し..."), this,
                    [this] { exportGis(GisFormat::Kml); });
    file->addSeparator();
    file->addAction(QStringLiteral("グラフをPNGで保存..."), this, [this] { savePlot(false); });
    file->addAction(QStringLiteral("グラフをSVGで保存..."), this, [this] { savePlot(true); });
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("閉じる"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("編集"));
    QAction *copy =
        edit->addAction(QStringLiteral("選択行をコピー"), this, &ViewerWindow::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    edit->addAction(QStringLiteral("すべて選択"), m_table, &QTableView::selectAll);
}

QWidget *ViewerWindow::buildInfo()
{
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    m_pathLabel = new QLabel;
    m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_countLabel = new QLabel;
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countLabel->setWordWrap(true);
    m_preamble = new QPlainTextEdit;
    m_preamble->setObjectName(QStringLiteral("preamble"));
    m_preamble->setReadOnly(true);
    m_preamble->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_preamble->setFixedHeight(m_preamble->fontMetrics().lineSpacing() * 4 + 10);
    m_preamble->setPlaceholderText(QStringLiteral("（前書きの行はありません）"));
    grid->addWidget(m_pathLabel, 0, 0);
    grid->addWidget(m_countLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(m_preamble, 0, 1, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    return box;
}

QWidget *ViewerWindow::buildFilter()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("検索")));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setClearButtonEnabled(true);
    m_search->setPlaceholderText(QStringLiteral("すべての列から探す"));
    connect(m_search, &QLineEdit::textChanged, m_searchTimer, [this] { m_searchTimer->start(); });
    layout->addWidget(m_search, 1);
    m_useRange = new QCheckBox(QStringLiteral("期間"));
    m_useRange->setObjectName(QStringLiteral("useRange"));
    m_from = new QDateTimeEdit;
    m_from->setObjectName(QStringLiteral("from"));
    m_to = new QDateTimeEdit;
    m_to->setObjectName(QStringLiteral("to"));
    for (QDateTimeEdit *edit : {m_from, m_to}) {
        edit->setDisplayFormat(dateTimeFormat());
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &ViewerWindow::applyTimeRange);
    }
    connect(m_useRange, &QCheckBox::toggled, this, [this](bool on) {
        m_from->setEnabled(on);
        m_to->setEnabled(on);
        applyTimeRange();
    });
    layout->addWidget(m_useRange);
    layout->addWidget(m_from);
    layout->addWidget(new QLabel(QStringLiteral("～")));
    layout->addWidget(m_to);
    m_shown = new QLabel;
    m_shown->setObjectName(QStringLiteral("shown"));
    layout->addWidget(m_shown);
    return row;
}

QWidget *ViewerWindow::buildPlotTab()
{
    auto *tab = new QWidget;
    auto *layout = new QHBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *side = new QVBoxLayout;
    m_plotColumns = new QListWidget;
    m_plotColumns->setObjectName(QStringLiteral("plotColumns"));
    for (const int column : kValueColumns) {
        auto *item = new QListWidgetItem(kRecordColumns[column].name().toString(), m_plotColumns);
        item->setData(Qt::UserRole, column);
        item->setCheckState(column == columnOf(ColumnRole::Growth) ? Qt::Checked : Qt::Unchecked);
    }
    m_plotColumns->setFixedWidth(130);
    connect(m_plotColumns, &QListWidget::itemChanged, this, [this] {
        m_plotDirty = true;
        scheduleRefresh();
    });
    side->addWidget(m_plotColumns, 1);
    m_plotLeftOut = new QLabel;
    m_plotLeftOut->setObjectName(QStringLiteral("plotLeftOut"));
    m_plotLeftOut->setWordWrap(true);
    side->addWidget(m_plotLeftOut);
    auto *home = new QPushButton(QStringLiteral("全体表示"));
    side->addWidget(home);
    layout->addLayout(side);
    m_plot = new ViewerPlot;
    m_plot->setToolTip(QString());
    connect(home, &QPushButton::clicked, m_plot, &ViewerPlot::resetZoom);
    connect(m_plot, &ViewerPlot::recordsPicked, this, &ViewerWindow::selectRecords);
    layout->addWidget(m_plot, 1);
    return tab;
}

QWidget *ViewerWindow::buildMapTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("緯度・経度の表記")));
    m_notation = new QComboBox;
    m_notation->setObjectName(QStringLiteral("notation"));
    m_notation->addItem(QStringLiteral("自動（90/180 を超えれば度分）"), int(AngleNotation::Guess));
    m_notation->addItem(QStringLiteral("10進の度"), int(AngleNotation::Decimal));
    m_notation->addItem(QStringLiteral("度分 (ddmm.mmmm)"), int(AngleNotation::DegreesMinutes));
    row->addWidget(m_notation);
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("色")));
    m_colour = new QComboBox;
    m_colour->setObjectName(QStringLiteral("colourColumn"));
    for (const int column : kValueColumns)
        m_colour->addItem(kRecordColumns[column].name().toString(), column);
    row->addWidget(m_colour);
    row->addSpacing(16);
    m_mapLeftOut = new QLabel;
    m_mapLeftOut->setObjectName(QStringLiteral("mapLeftOut"));
    row->addWidget(m_mapLeftOut, 1);
    layout->addLayout(row);
    m_map = new ViewerMap;
    connect(m_map, &ViewerMap::recordsPicked, this, &ViewerWindow::selectRecords);
    layout->addWidget(m_map, 1);
    for (QComboBox *box : {m_notation, m_colour})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            m_mapDirty = true;
            scheduleRefresh();
        });
    return tab;
}

bool ViewerWindow::openFile(const QString &path)
{
    auto file = std::make_shared<RecordFile>();
    int number = 0;
    if (!file->load(path, &number)) {
        if (!m_file) {
            m_pathLabel->setText(QStringLiteral("%1 — 読み込めません").arg(path));
            m_countLabel->setText(QStringLiteral("記録はありません"));
        }
        m_windows.env().prompts.message(readError(number, path));
        return false;
    }
    if (path != m_path) {
        if (!m_watcher->files().isEmpty())
            m_watcher->removePaths(m_watcher->files());
        if (!m_watcher->directories().isEmpty())
            m_watcher->removePaths(m_watcher->directories());
        m_watcher->addPath(QFileInfo(path).absolutePath());
    }
    m_path = path;
    // A download that replaces the file may drop it from the watch list; add it anew each time.
    m_watcher->addPath(path);
    const QFileInfo info(path);
    m_readSize = info.size();
    m_readTime = info.lastModified();
    m_file = file;
    m_reloadBar->hide();
    keepSelection([&] { m_model->setFile(file); });
    setWindowTitle(QStringLiteral("%1 - %2").arg(kTitle, info.fileName()));
    showFileInfo();
    return true;
}

void ViewerWindow::reload()
{
    if (!m_path.isEmpty())
        openFile(m_path);
}

void ViewerWindow::showFileInfo()
{
    m_pathLabel->setText(QDir::toNativeSeparators(m_path));
    QStringList parts;
    parts << QStringLiteral("記録 %1 件").arg(m_file->size());
    if (m_file->countLines().isEmpty()) {
        parts << QStringLiteral("件数行なし");
    } else {
        parts << QStringLiteral("件数行: %1").arg(m_file->countLines().join(QStringLiteral("、")));
        if (m_file->declaredCount() >= 0 && m_file->declaredCount() != m_file->size())
            parts << QStringLiteral("（件数行の %1 件と異なります）").arg(m_file->declaredCount());
    }
    parts << (m_file->layout() == RecordFile::Layout::Csv ? QStringLiteral("CSV形式")
                                                          : QStringLiteral("ダウンロード形式"));
    m_countLabel->setText(parts.join(QStringLiteral("　")));
    QString preamble = m_file->preamble().join(u'\n');
    if (!m_file->legend().isEmpty())
        preamble += QStringLiteral("\n――\n") + m_file->legend();
    m_preamble->setPlainText(preamble);
    m_shown->setText(
        QStringLiteral("表示 %1 / %2 件").arg(m_model->rowCount()).arg(m_file->size()));
}

void ViewerWindow::scheduleRefresh()
{
    m_refreshTimer->start();
}

void ViewerWindow::refreshNow()
{
    m_refreshTimer->stop();
    if (m_file)
        m_shown->setText(
            QStringLiteral("表示 %1 / %2 件").arg(m_model->rowCount()).arg(m_file->size()));
    // Only the tab in view; the other one follows when it is chosen.
    if (m_plotDirty && m_tabs->currentIndex() == 0)
        refreshPlot();
    if (m_mapDirty && m_tabs->currentIndex() == 1)
        refreshMap();
    refreshTimeBounds();
}

void ViewerWindow::refreshPlot()
{
    m_plotDirty = false;
    QList<int> columns;
    for (int i = 0; i < m_plotColumns->count(); ++i)
        if (m_plotColumns->item(i)->checkState() == Qt::Checked)
            columns.append(m_plotColumns->item(i)->data(Qt::UserRole).toInt());
    m_plot->setColumns(columns);
    m_plot->rebuild(*m_model);
    m_plotLeftOut->setText(
        QStringLiteral("日時の読めない記録: %1 件（グラフに含めず）").arg(m_plot->leftOut()));
    syncSelection();
}

void ViewerWindow::refreshMap()
{
    m_mapDirty = false;
    std::vector<ViewerMap::Point> points;
    int leftOut = 0;
    const int colour = m_colour->currentData().toInt();
    if (m_file) {
        for (const int record : m_model->visibleRecords()) {
            const QStringList fields = m_file->fields(record);
            const auto position = positionOf(fields, notation());
            if (!position) {
                ++leftOut;
                continue;
            }
            points.push_back({record, position->latitude, position->longitude,
                              colour < fields.size() ? readNumber(fields[colour]) : std::nullopt});
        }
    }
    m_map->setPoints(std::move(points), m_colour->currentText());
    m_mapLeftOut->setText(QStringLiteral("位置のない記録: %1 件（地図に含めず）").arg(leftOut));
    syncSelection();
}

// The range boxes start at the first and last time of the file, while they are not in use.
void ViewerWindow::refreshTimeBounds()
{
    if (!m_file || m_useRange->isChecked())
        return;
    std::optional<RecordTime> first;
    std::optional<RecordTime> last;
    const int date = columnOf(ColumnRole::Date);
    const int time = columnOf(ColumnRole::Time);
    for (int record = 0; record < m_file->size(); ++record) {
        const auto d = m_file->field(record, date);
        const auto t = m_file->field(record, time);
        const auto when = d && t ? readRecordTime(*d, *t) : std::nullopt;
        if (!when)
            continue;
        if (!first || when->key() < first->key())
            first = when;
        if (!last || when->key() > last->key())
            last = when;
    }
    const QSignalBlocker a(m_from);
    const QSignalBlocker b(m_to);
    m_from->setDateTime(first ? first->local() : QDateTime::currentDateTime());
    m_to->setDateTime(last ? last->local() : QDateTime::currentDateTime());
}

void ViewerWindow::applyTextFilter()
{
    keepSelection([this] { m_model->setTextFilter(m_search->text()); });
}

void ViewerWindow::applyTimeRange()
{
    auto key = [](const QDateTime &dt) { return RecordTime{dt.date(), dt.time()}.key(); };
    keepSelection([&] {
        if (m_useRange->isChecked())
            m_model->setTimeRange(key(m_from->dateTime()), key(m_to->dateTime()));
        else
            m_model->setTimeRange(std::nullopt, std::nullopt);
    });
}

std::vector<int> ViewerWindow::selectedRecords() const
{
    std::vector<int> records;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        records.push_back(m_model->recordAt(index.row()));
    return records;
}

// A filter or a reload resets the model; the rows the user selected stay selected where they
// are still shown, and the columns keep their widths.
void ViewerWindow::keepSelection(const std::function<void()> &change)
{
    const std::vector<int> records = selectedRecords();
    // A model reset gives every column its default width again; keep the user's.
    QHeaderView *header = m_table->horizontalHeader();
    std::vector<int> widths;
    for (int i = 0; i < header->count(); ++i)
        widths.push_back(header->sectionSize(i));
    change();
    for (int i = 0; i < header->count() && i < static_cast<int>(widths.size()); ++i)
        header->resizeSection(i, widths[i]);
    if (!records.empty())
        selectRecords(QList<int>(records.begin(), records.end()), false);
}

void ViewerWindow::selectRecords(const QList<int> &records, bool add)
{
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    int firstRow = -1;
    for (const int record : records) {
        const int row = m_model->rowOf(record);
        if (row < 0)
            continue;
        selection.select(m_model->index(row, 0), m_model->index(row, lastColumn));
        if (firstRow < 0 || row < firstRow)
            firstRow = row;
    }
    m_table->selectionModel()->select(
        selection, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                       QItemSelectionModel::Rows);
    if (firstRow >= 0) {
        m_table->selectionModel()->setCurrentIndex(m_model->index(firstRow, 0),
                                                   QItemSelectionModel::NoUpdate);
        m_table->scrollTo(m_model->index(firstRow, 0));
    }
}

void ViewerWindow::syncSelection()
{
    std::vector<char> flags(m_file ? m_file->size() : 0, 0);
    for (const int record : selectedRecords())
        flags[record] = 1;
    m_plot->setSelected(flags);
    m_map->setSelected(flags);
}

void ViewerWindow::copySelection()
{
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(m_model->rowsAsText(rows));
}

bool ViewerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The table would copy its current cell alone.
    if (watched == m_table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ViewerWindow::fileMaybeChanged()
{
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    if (info.exists() && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
    const bool changed = info.exists() != (m_readSize >= 0) || info.size() != m_readSize ||
                         info.lastModified() != m_readTime;
    if (changed)
        m_reloadBar->show();
}

AngleNotation ViewerWindow::notation() const
{
    return static_cast<AngleNotation>(m_notation->currentData().toInt());
}

void ViewerWindow::chooseFile()
{
    std::unique_ptr<FileDialog> dialog = m_windows.env().makeFileDialog();
    if (!dialog)
        return;
    dialog->setCancelError(true);
    dialog->setFlags(FileDialog::HideReadOnly);
    dialog->setFilter(QStringLiteral("データファイル (*.dat;*.csv)|*.dat;*.csv|"
                                     "すべてのファイル (*.*)|*.*|"));
    dialog->setFilterIndex(1);
    dialog->setFileName(m_windows.state().programFile(QStringLiteral("*.dat")));
    if (dialog->showOpen() && !dialog->fileName().isEmpty())
        openFile(dialog->fileName());
}

QString ViewerWindow::chooseSaveFile(const QString &filter, const QString &suffix)
{
    std::unique_ptr<FileDialog> dialog = m_windows.env().makeFileDialog();
    if (!dialog)
        return {};
    dialog->setCancelError(true);
    dialog->setFlags(FileDialog::OverwritePrompt | FileDialog::HideReadOnly);
    dialog->setFilter(filter + QStringLiteral("すべてのファイル (*.*)|*.*|"));
    dialog->setFilterIndex(1);
    const QString base =
        m_path.isEmpty() ? m_windows.state().programFile(QStringLiteral("DL"))
                         : QFileInfo(m_path).path() + u'/' + QFileInfo(m_path).completeBaseName();
    dialog->setFileName(base + suffix);
    if (!dialog->showSave())
        return {};
    return dialog->fileName();
}

// The records shown, in the table's order: a filter chooses what goes to the GIS.
void ViewerWindow::exportGis(GisFormat format)
{
    if (!m_file)
        return;
    const bool json = format == GisFormat::GeoJson;
    const QString out = chooseSaveFile(json ? QStringLiteral("GeoJSON (*.geojson)|*.geojson|")
                                            : QStringLiteral("KML (*.kml)|*.kml|"),
                                       json ? QStringLiteral(".geojson") : QStringLiteral(".kml"));
    if (out.isEmpty())
        return;
    const GisExportResult result =
        ::exportGis(*m_file, format, out, notation(), &m_model->visibleRecords());
    if (!result.ok) {
        m_windows.env().prompts.message(writeError(result.errorNumber, out));
        return;
    }
    statusBar()->showMessage(QStringLiteral("%1 件を書き出しました（位置のない %2 件は除外）: %3")
                                 .arg(result.written)
                                 .arg(result.skipped)
                                 .arg(QDir::toNativeSeparators(out)));
}

void ViewerWindow::savePlot(bool svg)
{
    if (m_plotDirty)
        refreshPlot();
    const QString out = chooseSaveFile(svg ? QStringLiteral("SVG (*.svg)|*.svg|")
                                           : QStringLiteral("PNG (*.png)|*.png|"),
                                       svg ? QStringLiteral(".svg") : QStringLiteral(".png"));
    if (out.isEmpty())
        return;
    OutputFile file(out);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(m_plot->size());
        generator.setViewBox(QRect(QPoint(), m_plot->size()));
        generator.setTitle(kTitle);
        QPainter painter(&generator);
        m_plot->render(&painter);
        painter.end();
    } else if (ok) {
        ok = m_plot->grab().save(&file, "PNG");
    }
    if (!ok || !file.commit()) {
        m_windows.env().prompts.message(
            writeError(file.errorNumber() ? file.errorNumber() : FileError::PathFileAccess, out));
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("グラフを保存しました: %1").arg(QDir::toNativeSeparators(out)));
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    openFile(urls.first().toLocalFile());
}
