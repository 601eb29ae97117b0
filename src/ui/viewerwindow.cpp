/*
 * Shows one record file, or the records extracted from an archive, as a table with plot, map and
 * summary tabs beneath it, filters above it and an archive tree on the left. openFile sends a path
 * or database address to openRecordFile or openArchive; both end in takeFile, which hands the file
 * to the model inside keepSelection. Every model reset marks the three tabs dirty and starts a
 * zero-delay refresh that rebuilds only the tab in view. The table's selection model holds the
 * selection, and syncSelection pushes it to the plot and map as flags by record number, while
 * picks from those come back through selectRecords. A file watcher with a debounce timer compares
 * size and modification time to offer a reload, and viewer.ini keeps the map background and the
 * formulas.
 */
#include "viewerwindow.h"

#include "archive/archive.h"
#include "core/appstate.h"
#include "core/environment.h"
#include "core/filedialog.h"
#include "core/prompts.h"
#include "export/derivedcolumns.h"
#include "export/gisexport.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "export/recordtablemodel.h"
#include "export/summary.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "ui/formulaeditor.h"
#include "ui/maptiles.h"
#include "ui/viewermap.h"
#include "ui/viewerplot.h"
#include "ui/viewersummary.h"
#include "ui/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A field the record does not have at all looks different from an empty one.
class MissingFieldShading final : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // The base class fills the option first; only a field the model reports as missing then gets
    // the grey background over it.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(RecordTableModel::MissingFieldRole).toBool())
            option->backgroundBrush = QBrush(QColor(232, 232, 232));
    }
};

} // namespace

namespace {

// Window title, title of the URL dialog and title written into saved SVG graphs.
const QString kTitle = QStringLiteral("データ表示");

// The numeric columns worth plotting and colouring by, growth value first.
const int kValueColumns[] = {19, 20, 10, 11, 12, 4, 5, 6, 7, 8, 9, 18, 17};

// The message holds the described error, its number in parentheses and the native path; writeError
// has the same layout.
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

// Used by the time range boxes; dateFormat serves the archive date boxes and the archive
// description.
QString dateTimeFormat()
{
    return QStringLiteral("yyyy/MM/dd HH:mm:ss");
}

QString dateFormat()
{
    return QStringLiteral("yyyy/MM/dd");
}

// The tree's items: an instrument, or one of its downloads under it.
enum ArchiveItemRole { KindRole = Qt::UserRole, KeyRole };
// KindRole holds one of these as an int; KeyRole holds the instrument name for an instrument and
// the download's id for a download.
enum class ArchiveItem { Instrument, Download };

// What a file begins with, enough to tell an archive, a text file and anything else apart.
enum class Content { Text, Archive, Other };

// Decides from at most the first 512 bytes, so even a large file costs one short read.
Content contentOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened is treated as text so that the record file loader reports the
    // error with its number.
    if (!file.open(QIODevice::ReadOnly))
        return Content::Text; // the text reader reports why
    const QByteArray head = file.read(512);
    // An SQLite file whose header holds the GeoPackage application id ("GPKG", big-endian at
    // offset 68). An SQLite file without it is some other database, never to be opened as an
    // archive: opening would give it the archive's tables.
    static const QByteArray sqlite("SQLite format 3\0", 16);
    // A file shorter than 72 bytes yields fewer than four bytes at offset 68, which never equals
    // the id, so it counts as Other.
    if (head.startsWith(sqlite))
        return head.mid(68, 4) == QByteArray("GPKG") ? Content::Archive : Content::Other;
    // The instrument writes text; a NUL among the first lines means some other binary file.
    return head.contains('\0') ? Content::Other : Content::Text;
}

// A plain prefix test; such targets skip contentOf and are never watched as files.
bool isDatabaseAddress(const QString &target)
{
    return target.startsWith(QStringLiteral("postgresql://")) ||
           target.startsWith(QStringLiteral("postgres://"));
}

// The first and last readable time of the records.
std::pair<std::optional<RecordTime>, std::optional<RecordTime>> timeBounds(const RecordFile &file)
{
    // Bounds are compared by key(); a record whose date or time field is missing or unreadable is
    // skipped, and with no readable record both bounds stay empty.
    std::optional<RecordTime> first;
    std::optional<RecordTime> last;
    const int date = columnOf(ColumnRole::Date);
    const int time = columnOf(ColumnRole::Time);
    for (int record = 0; record < file.size(); ++record) {
        const auto d = file.field(record, date);
        const auto t = file.field(record, time);
        const auto when = d && t ? readRecordTime(*d, *t) : std::nullopt;
        if (!when)
            continue;
        // Strict comparisons keep the first record met among equal times.
        if (!first || when->key() < first->key())
            first = when;
        if (!last || when->key() > last->key())
            last = when;
    }
    return {first, last};
}

// Several extracts as one download file: their preamble lines, one count line, the newest
// column line met, then every record. A record belongs to one download and an instrument's
// records are those of its downloads, so the callers choose parts that never overlap.
QByteArray joinExtracts(const std::vector<QByteArray> &parts)
{
    // A single extract is passed on untouched, its own count line included.
    if (parts.size() == 1)
        return parts.front();
    QByteArray preamble;
    QByteArray columnLine;
    QByteArray records;
    int count = 0;
    for (const QByteArray &part : parts) {
        // An extract is: its selection's line, "DATA  N", the column line, the records.
        qsizetype ends[3] = {};
        qsizetype from = 0;
        // Finds the first three CRLFs of the part; any part with fewer than three makes the whole
        // join empty.
        for (qsizetype &end : ends) {
            end = part.indexOf("\r\n", from);
            if (end < 0)
                return {};
            from = end + 2;
        }
        // The selection's line is kept with its CRLF, so the preambles stack one per line.
        preamble += part.left(ends[0] + 2);
        const QByteArray column = part.mid(ends[1] + 2, ends[2] - ends[1] - 2);
        // An extract with an empty column line leaves the last non-empty one in place.
        if (!column.isEmpty())
            columnLine = column;
        const QByteArray body = part.mid(ends[2] + 2);
        // Records are counted as CRLFs in the body: parts with 3 and 5 records give "DATA  8".
        count += static_cast<int>(body.count("\r\n"));
        records += body;
    }
    return preamble + "DATA  " + QByteArray::number(count) + "\r\n" + columnLine + "\r\n" + records;
}

} // namespace

QWidget *openViewerWindow(Windows &windows, QWidget *existing, const QString &path)
{
    // An existing window that is not a viewer counts as none, and a new one is made.
    auto *viewer = qobject_cast<ViewerWindow *>(existing);
    const bool created = !viewer;
    if (created) {
        viewer = new ViewerWindow(windows);
        // A window made here is deleted when closed.
        viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Shown first, so that a message about the file stands in front of the window it concerns.
    Windows::bringToFront(viewer);
    // A path opens in the window; without one, only a new window loads the program's DL.dat, while
    // an existing one is just raised.
    if (!path.isEmpty())
        viewer->openFile(path);
    else if (created)
        viewer->openFile(windows.state().programFile(QStringLiteral("DL.dat")));
    return viewer;
}

ViewerWindow *viewerOf(const Windows &windows)
{
    // Null whenever the registered viewer window is not a ViewerWindow.
    return qobject_cast<ViewerWindow *>(windows.viewerWindow());
}

ViewerWindow::ViewerWindow(Windows &windows, QWidget *parent)
    : QMainWindow(parent), m_windows(windows)
{
    setObjectName(QStringLiteral("ViewerWindow"));
    setWindowTitle(kTitle);
    setAcceptDrops(true);
    // As large as is useful, but never beyond the screen's free area (task bars, docks): a
    // window taller than the screen hides its own lower part.
    const QRect available = screen()->availableGeometry();
    // The frame and title bar come on top of the size given here.
    const QSize frame(16, 48);
    // On a 1366 × 728 free area: min(1180, 1366 − 16) = 1180 wide, min(820, 728 − 48) = 680 high.
    resize(std::min(1180, available.width() - frame.width()),
           std::min(820, available.height() - frame.height()));

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    // Restarted on every keystroke, so the text filter runs once typing has paused for 250 ms.
    m_searchTimer->setInterval(250);

    // The plot and the map follow once the first rows are on screen.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    // A zero interval fires once the event loop is free, so several dirty marks made in one pass
    // give one refresh.
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &ViewerWindow::refreshNow);

    m_model = new RecordTableModel(this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new MissingFieldShading(m_table));
    m_table->setSortingEnabled(true);
    // No sort indicator at first: the rows stay in file order.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setDefaultSectionSize(78);
    // Lets eventFilter take the copy shortcut before the table handles it.
    m_table->installEventFilter(this);
    // Dates and times are read whole, not cut to "2026/04/…".
    const int digits = m_table->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00")) + 18;
    m_table->setColumnWidth(columnOf(ColumnRole::Date), digits);
    m_table->setColumnWidth(columnOf(ColumnRole::Time), digits);
    // Positions in ddmm.mmmm carry ten characters, a longitude's sign one more.
    const int position =
        m_table->fontMetrics().horizontalAdvance(QStringLiteral("-00000.00000")) + 18;
    m_table->setColumnWidth(columnOf(ColumnRole::Latitude), position);
    m_table->setColumnWidth(columnOf(ColumnRole::Longitude), position);
    // Every selection change is pushed to the plot and map marks.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ViewerWindow::syncSelection);

    // Hidden until fileMaybeChanged sees the file or archive change.
    m_reloadBar = new QWidget;
    m_reloadBar->setObjectName(QStringLiteral("reloadBar"));
    m_reloadBar->setAutoFillBackground(true);
    QPalette yellow = m_reloadBar->palette();
    yellow.setColor(QPalette::Window, QColor(255, 244, 190));
    m_reloadBar->setPalette(yellow);
    auto *reloadLayout = new QHBoxLayout(m_reloadBar);
    reloadLayout->setContentsMargins(8, 4, 8, 4);
    m_reloadText = new QLabel;
    reloadLayout->addWidget(m_reloadText);
    auto *reloadButton = new QPushButton(QStringLiteral("再読み込み"));
    reloadButton->setObjectName(QStringLiteral("reloadButton"));
    connect(reloadButton, &QPushButton::clicked, this, &ViewerWindow::reload);
    reloadLayout->addWidget(reloadButton);
    reloadLayout->addStretch();
    m_reloadBar->hide();

    m_tabs = new QTabWidget;
    m_tabs->addTab(buildPlotTab(), QStringLiteral("時系列"));
    m_tabs->addTab(buildMapTab(), QStringLiteral("位置"));
    m_tabs->addTab(buildSummaryTab(), QStringLiteral("集計"));
    // Switching tabs schedules a refresh, which rebuilds the newly shown tab if it is dirty.
    connect(m_tabs, &QTabWidget::currentChanged, this, &ViewerWindow::scheduleRefresh);

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_table);
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(0, 5);
    splitter->setStretchFactor(1, 4);

    // The archive's panel on the left, shown only while an archive is open.
    m_body = new QSplitter(Qt::Horizontal);
    // The archive panel keeps its width when the window grows, and the records side cannot be
    // collapsed to nothing.
    m_body->addWidget(buildArchivePanel());
    m_body->addWidget(splitter);
    m_body->setStretchFactor(0, 0);
    m_body->setStretchFactor(1, 1);
    m_body->setCollapsible(1, false);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_reloadBar);
    layout->addWidget(buildInfo());
    layout->addWidget(buildFilter());
    layout->addWidget(m_body, 1);
    setCentralWidget(central);
    // Runs after the table exists, because the select-all action is connected to m_table.
    buildMenus();
    // Creates the status bar now, so messages from the constructor have somewhere to go.
    statusBar();
    connect(m_searchTimer, &QTimer::timeout, this, &ViewerWindow::applyTextFilter);

    m_watcher = new QFileSystemWatcher(this);
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    // File and folder notices both restart this timer, so a burst of notices while a file is
    // written gives one check 300 ms after the last.
    m_changeTimer->setInterval(300);
    connect(m_changeTimer, &QTimer::timeout, this, &ViewerWindow::fileMaybeChanged);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_changeTimer,
            qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_changeTimer,
            qOverload<>(&QTimer::start));

    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset means new rows, so all three tabs are outdated; only the one in view is rebuilt
        // at once.
        m_plotDirty = m_mapDirty = m_summaryDirty = true;
        scheduleRefresh();
    });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        // A sort changes the layout but not the count; the label is refreshed anyway.
        m_shown->setText(QStringLiteral("表示 %1 / %2 件")
                             .arg(m_model->rowCount())
                             .arg(m_file ? m_file->size() : 0));
    });

    // The user's formulas, as kept; one that no longer reads is left out.
    DerivedColumns derived;
    // The tabs are built by now, so fillDerivedChoices finds the plot list and colour box it
    // fills; the model and the summary get the same columns.
    const QStringList skipped =
        loadFormulas(m_windows.state().programFile(QStringLiteral("viewer.ini")), derived);
    m_model->setDerivedColumns(derived);
    m_summary->setDerivedColumns(derived);
    fillDerivedChoices();
    if (!skipped.isEmpty())
        statusBar()->showMessage(
            QStringLiteral("読めない式を除きました: %1").arg(skipped.join(QStringLiteral("、"))));
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("ファイル"));
    // Each GIS format gets its own action that passes the format to exportGis.
    QAction *open = file->addAction(QStringLiteral("開く..."), this, &ViewerWindow::chooseFile);
    open->setShortcut(QKeySequence::Open);
    QAction *archive =
        file->addAction(QStringLiteral("蓄積データ"), this, &ViewerWindow::openProgramArchive);
    archive->setObjectName(QStringLiteral("openArchive"));
    QAction *reload = file->addAction(QStringLiteral("再読み込み"), this, &ViewerWindow::reload);
    reload->setShortcut(QKeySequence::Refresh);
    file->addSeparator();
    file->addAction(QStringLiteral("GeoJSON形式で書き出し..."), this,
                    [this] { exportGis(GisFormat::GeoJson); });
    file->addAction(QStringLiteral("KML形式で書き出し..."), this,
                    [this] { exportGis(GisFormat::Kml); });
    file->addAction(QStringLiteral("GeoPackage形式で書き出し..."), this,
                    [this] { exportGis(GisFormat::GeoPackage); });
    file->addAction(QStringLiteral("Shapefile形式で書き出し..."), this,
                    [this] { exportGis(GisFormat::Shapefile); });
    file->addSeparator();
    file->addAction(QStringLiteral("グラフをPNGで保存..."), this, [this] { savePlot(false); });
    file->addAction(QStringLiteral("グラフをSVGで保存..."), this, [this] { savePlot(true); });
    file->addAction(QStringLiteral("地図を画像で保存..."), this, &ViewerWindow::saveMap);
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("閉じる"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("編集"));
    QAction *copy =
        edit->addAction(QStringLiteral("選択行をコピー"), this, &ViewerWindow::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    edit->addAction(QStringLiteral("すべて選択"), m_table, &QTableView::selectAll);

    QMenu *formulas = menuBar()->addMenu(QStringLiteral("式"));
    QAction *editFormulas =
        formulas->addAction(QStringLiteral("派生列の式..."), this, &ViewerWindow::editFormulas);
    editFormulas->setObjectName(QStringLiteral("editFormulas"));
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
    // Four lines of text plus 10 pixels; longer preambles scroll.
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
    // The filter does not run per keystroke; it waits for the timer.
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
        // The boxes stay disabled until the range is ticked, and setModelTimeRange ignores them
        // while it is not.
        edit->setEnabled(false);
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &ViewerWindow::applyTimeRange);
    }
    // Ticking or unticking applies or drops the range at once.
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
        // Field columns carry their column number as an int; derived columns added later carry
        // their name as a string, and fillDerivedChoices and columnOfChoice tell them apart by
        // that type.
        item->setData(Qt::UserRole, column);
        item->setCheckState(column == columnOf(ColumnRole::Growth) ? Qt::Checked : Qt::Unchecked);
    }
    m_plotColumns->setFixedWidth(130);
    connect(m_plotColumns, &QListWidget::itemChanged, this, [this] {
        // A change of plotted columns only marks the plot; refreshNow rebuilds it while its tab is
        // shown.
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
    // Zoom is reset in the plot alone; nothing is rebuilt.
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
    m_notation->addItem(QStringLiteral("自動（ファイルごとに判定）"), int(AngleNotation::Guess));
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
    m_colourScale = new QComboBox;
    m_colourScale->setObjectName(QStringLiteral("colourScale"));
    m_colourScale->addItem(QStringLiteral("赤→黄→緑"), int(ViewerMap::Scale::RedYellowGreen));
    m_colourScale->addItem(QStringLiteral("紫→青→黄（色覚に配慮）"),
                           int(ViewerMap::Scale::Viridis));
    m_colourScale->setToolTip(QStringLiteral("色の並び: 小さい値から大きい値へ"));
    row->addWidget(m_colourScale);
    row->addSpacing(16);
    row->addSpacing(16);
    m_mapLeftOut = new QLabel;
    m_mapLeftOut->setObjectName(QStringLiteral("mapLeftOut"));
    row->addWidget(m_mapLeftOut, 1);
    layout->addLayout(row);
    layout->addWidget(buildMapByIdChoice());
    // The background on a row of its own, so the window still fits a small screen; a long URL
    // template is cut short in the box and shown whole in its tooltip.
    auto *backgroundRow = new QHBoxLayout;
    backgroundRow->addWidget(new QLabel(QStringLiteral("背景地図")));
    m_background = new QComboBox;
    m_background->setObjectName(QStringLiteral("mapBackground"));
    m_background->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_background->setMinimumContentsLength(18);
    backgroundRow->addWidget(m_background);
    auto *saveMapButton = new QToolButton;
    saveMapButton->setObjectName(QStringLiteral("saveMap"));
    saveMapButton->setText(QStringLiteral("地図を画像で保存..."));
    connect(saveMapButton, &QToolButton::clicked, this, &ViewerWindow::saveMap);
    backgroundRow->addWidget(saveMapButton);
    backgroundRow->addStretch(1);
    layout->addLayout(backgroundRow);
    m_map = new ViewerMap;
    loadMapBackground();
    // activated, not currentIndexChanged: only the user's choice acts, and the rebuilding in
    // syncBackgroundChoice never triggers it.
    connect(m_background, &QComboBox::activated, this, &ViewerWindow::chooseBackground);
    // The colour scale goes straight to the map without rebuilding its points.
    connect(m_colourScale, &QComboBox::currentIndexChanged, m_map, [this] {
        m_map->setScale(static_cast<ViewerMap::Scale>(m_colourScale->currentData().toInt()));
    });
    connect(m_map, &ViewerMap::recordsPicked, this, &ViewerWindow::pickFromMap);
    layout->addWidget(m_map, 1);
    // A change of notation or colour column changes the points themselves, so the map is rebuilt.
    for (QComboBox *box : {m_notation, m_colour})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            m_mapDirty = true;
            scheduleRefresh();
        });
    return tab;
}

namespace {

// What the background choice's entries stand for.
enum class BackgroundItem { None, Standard, Photo, Url, Image, AskUrl, AskImage };

QString viewerIni(const AppState &state)
{
    // Formulas and the map background share this file.
    return state.programFile(QStringLiteral("viewer.ini"));
}

} // namespace

// viewer.ini's [map]: image= a GeoTIFF (first), tiles= a URL template; both empty for none.
// Without either key, as on a fresh install, the 地理院タイル 標準地図, unless TEVRA3_MAP_TILES
// gives another template for fresh installs (empty: none, for laptops never meant to go online).
void ViewerWindow::loadMapBackground()
{
    QSettings ini(viewerIni(m_windows.state()), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("map"));
    const QString image = ini.value(QStringLiteral("image")).toString();
    QString tiles = ini.value(QStringLiteral("tiles")).toString();
    // The default applies only when neither key exists; an empty value counts as a choice.
    if (!ini.contains(QStringLiteral("tiles")) && !ini.contains(QStringLiteral("image")))
        tiles = qEnvironmentVariableIsSet("TEVRA3_MAP_TILES")
                    ? qEnvironmentVariable("TEVRA3_MAP_TILES")
                    : MapTiles::gsiStandard();
    // An image is tried first; tiles are used only when there is no image and the template passes
    // isTemplate.
    if (!image.isEmpty()) {
        // An image on a card or stick not there today: the map goes without, and says why.
        QString error;
        if (!m_map->setImage(image, &error))
            statusBar()->showMessage(error);
    } else if (MapTiles::isTemplate(tiles)) {
        m_map->setTiles(tiles);
    }
    syncBackgroundChoice();
}

// Both keys are written on every store, so from then on the fresh-install default in
// loadMapBackground no longer applies.
void ViewerWindow::storeMapBackground()
{
    QSettings ini(viewerIni(m_windows.state()), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("map"));
    ini.setValue(QStringLiteral("tiles"), m_map->tilesShown());
    ini.setValue(QStringLiteral("image"), m_map->imageShown());
}

void ViewerWindow::syncBackgroundChoice()
{
    // Blocked so that clearing and refilling do not count as a choice.
    const QSignalBlocker blocker(m_background);
    m_background->clear();
    auto add = [this](const QString &text, BackgroundItem item) {
        m_background->addItem(text, int(item));
    };
    add(QStringLiteral("なし"), BackgroundItem::None);
    add(QStringLiteral("地理院タイル 標準地図"), BackgroundItem::Standard);
    add(QStringLiteral("地理院タイル 写真"), BackgroundItem::Photo);
    const QString tiles = m_map->tilesShown();
    const QString image = m_map->imageShown();
    // Entries 0 to 2 are fixed; index 3 exists only for a custom image or URL, followed by the two
    // asking entries.
    int current = 0;
    // The image wins over tiles, in the same order as loadMapBackground.
    if (!image.isEmpty()) {
        add(QFileInfo(image).fileName(), BackgroundItem::Image);
        // The entry shows only the file name; the tooltip carries the whole native path.
        m_background->setItemData(3, QDir::toNativeSeparators(image), Qt::ToolTipRole);
        current = 3;
    } else if (tiles == MapTiles::gsiStandard()) {
        current = 1;
    } else if (tiles == MapTiles::gsiPhoto()) {
        current = 2;
    } else if (!tiles.isEmpty()) {
        add(tiles, BackgroundItem::Url);
        m_background->setItemData(3, tiles, Qt::ToolTipRole);
        current = 3;
    }
    add(QStringLiteral("URL を指定..."), BackgroundItem::AskUrl);
    add(QStringLiteral("画像を開く..."), BackgroundItem::AskImage);
    m_background->setCurrentIndex(current);
}

void ViewerWindow::chooseBackground(int index)
{
    switch (static_cast<BackgroundItem>(m_background->itemData(index).toInt())) {
    case BackgroundItem::None:
        clearMapBackground();
        break;
    case BackgroundItem::Standard:
        useMapTiles(MapTiles::gsiStandard());
        break;
    case BackgroundItem::Photo:
        useMapTiles(MapTiles::gsiPhoto());
        break;
    case BackgroundItem::Url:
    // Choosing the background already shown changes nothing.
    case BackgroundItem::Image:
        break;
    case BackgroundItem::AskUrl: {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, kTitle,
                                  QStringLiteral("地図タイルの URL（{z}、{x}、{y} を含む）:\n例: "
                                                 "https://example.com/{z}/{x}/{y}.png"),
                                  QLineEdit::Normal, m_map->tilesShown(), &ok);
        // Cancelling leaves everything as it was; the trimmed text is checked by useMapTiles.
        if (ok)
            useMapTiles(text.trimmed());
        break;
    }
    case BackgroundItem::AskImage: {
        std::unique_ptr<FileDialog> dialog = m_windows.env().makeFileDialog();
        // Without a dialog, nothing is asked.
        if (!dialog)
            break;
        dialog->setCancelError(true);
        dialog->setFlags(FileDialog::HideReadOnly);
        dialog->setFilter(QStringLiteral("GeoTIFF (*.tif;*.tiff)|*.tif;*.tiff|"
                                         "すべてのファイル (*.*)|*.*|"));
        dialog->setFilterIndex(1);
        // A cancelled dialog or empty name keeps the current background.
        if (dialog->showOpen() && !dialog->fileName().isEmpty())
            useMapImage(dialog->fileName());
        break;
    }
    }
    // Puts the box back on the background really shown, so an asking entry never stays selected.
    syncBackgroundChoice();
}

bool ViewerWindow::useMapTiles(const QString &urlTemplate)
{
    // A rejected template is neither shown nor stored; the box returns to what is shown.
    if (!MapTiles::isTemplate(urlTemplate)) {
        m_windows.env().prompts.message(
            QStringLiteral("地図タイルの URL は http:// か https:// で始まり、{z}、{x}、{y} "
                           "を含めてください:\n%1")
                .arg(urlTemplate));
        syncBackgroundChoice();
        return false;
    }
    // Shown first, then stored, then the box rebuilt to include a custom entry.
    m_map->setTiles(urlTemplate);
    storeMapBackground();
    syncBackgroundChoice();
    return true;
}

bool ViewerWindow::useMapImage(const QString &path)
{
    QString error;
    // A failed image is not stored; the message is setImage's own text.
    if (!m_map->setImage(path, &error)) {
        m_windows.env().prompts.message(error);
        syncBackgroundChoice();
        return false;
    }
    storeMapBackground();
    syncBackgroundChoice();
    return true;
}

void ViewerWindow::clearMapBackground()
{
    // Stores the empty choice, so the next start shows no background either.
    m_map->clearBackground();
    storeMapBackground();
    syncBackgroundChoice();
}

// What the user sees on the map tab, background and all; the tab is brought up first, so the
// map has its size and its tiles have been asked for.
void ViewerWindow::saveMap()
{
    // The tab is shown at once, but the refresh it schedules runs later, so a dirty map is rebuilt
    // here before being captured.
    m_tabs->setCurrentIndex(1);
    if (m_mapDirty)
        refreshMap();
    const QString out =
        chooseSaveFile(QStringLiteral("PNG (*.png)|*.png|"), QStringLiteral("_map.png"));
    if (out.isEmpty())
        return;
    // Renders the map before grab takes the picture.
    m_map->renderImageNow();
    OutputFile file(out);
    // commit runs only when the open and the save succeeded; without an error number the message
    // falls back to PathFileAccess.
    bool ok = file.open(QIODevice::WriteOnly) && m_map->grab().save(&file, "PNG");
    if (!ok || !file.commit()) {
        m_windows.env().prompts.message(
            writeError(file.errorNumber() ? file.errorNumber() : FileError::PathFileAccess, out));
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("地図を保存しました: %1").arg(QDir::toNativeSeparators(out)));
}

QWidget *ViewerWindow::buildArchivePanel()
{
    m_archivePanel = new QWidget;
    m_archivePanel->setObjectName(QStringLiteral("archivePanel"));
    auto *layout = new QVBoxLayout(m_archivePanel);
    layout->setContentsMargins(0, 0, 4, 0);
    m_archiveTree = new QTreeWidget;
    m_archiveTree->setObjectName(QStringLiteral("archiveTree"));
    m_archiveTree->setHeaderLabels({QStringLiteral("機器・ダウンロード"), QStringLiteral("ポート"),
                                    QStringLiteral("記録"), QString()});
    m_archiveTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_archiveTree->setRootIsDecorated(true);
    m_archiveTree->setUniformRowHeights(true);
    m_archiveTree->header()->setStretchLastSection(false);
    m_archiveTree->setToolTip(
        QStringLiteral("選んだ機器・ダウンロードの記録を表示します（Ctrl で複数選択）。\n"
                       "ダウンロードの記録は、そのとき新たに蓄積されたものです。"));
    connect(m_archiveTree, &QTreeWidget::itemSelectionChanged, this,
            &ViewerWindow::showArchiveRecords);
    layout->addWidget(m_archiveTree, 1);

    auto *all = new QPushButton(QStringLiteral("すべての記録"));
    all->setObjectName(QStringLiteral("archiveAll"));
    // Clearing the selection counts as choosing nothing, which shows every record.
    connect(all, &QPushButton::clicked, m_archiveTree, &QTreeWidget::clearSelection);
    layout->addWidget(all);

    auto *dates = new QGridLayout;
    m_useSince = new QCheckBox(QStringLiteral("開始日"));
    m_useSince->setObjectName(QStringLiteral("useSince"));
    m_useUntil = new QCheckBox(QStringLiteral("終了日"));
    m_useUntil->setObjectName(QStringLiteral("useUntil"));
    m_since = new QDateEdit;
    m_since->setObjectName(QStringLiteral("since"));
    m_until = new QDateEdit;
    m_until->setObjectName(QStringLiteral("until"));
    // Typing a date changes it field by field; the extract follows once the typing rests.
    m_archiveTimer = new QTimer(this);
    // Single-shot and restarted on each change, so a date typed field by field extracts once, 300
    // ms after the last change.
    m_archiveTimer->setSingleShot(true);
    m_archiveTimer->setInterval(300);
    connect(m_archiveTimer, &QTimer::timeout, this, &ViewerWindow::showArchiveRecords);
    int row = 0;
    for (auto [use, edit] : {std::pair{m_useSince, m_since}, std::pair{m_useUntil, m_until}}) {
        edit->setDisplayFormat(dateFormat());
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        // Only a ticked date restarts the timer; unticked boxes are also set by
        // showArchiveRecords, under a signal blocker.
        connect(edit, &QDateEdit::dateChanged, this, [this, use = use] {
            if (use->isChecked())
                m_archiveTimer->start();
        });
        // Ticking or unticking extracts at once, without waiting for the timer.
        connect(use, &QCheckBox::toggled, this, [this, edit = edit](bool on) {
            edit->setEnabled(on);
            showArchiveRecords();
        });
        dates->addWidget(use, row, 0);
        dates->addWidget(edit, row, 1);
        ++row;
    }
    dates->setColumnStretch(1, 1);
    layout->addLayout(dates);
    // Shown by openArchive and hidden by openRecordFile.
    m_archivePanel->hide();
    return m_archivePanel;
}

bool ViewerWindow::openFile(const QString &path)
{
    // A database address cannot be read as a file, so it goes to the archive without a content
    // check.
    if (isDatabaseAddress(path))
        return openArchive(path);
    switch (contentOf(path)) {
    case Content::Archive:
        return openArchive(path);
    case Content::Other:
        m_windows.env().prompts.message(
            QStringLiteral("データファイルを読み込めません: データファイルでも蓄積データでも"
                           "ありません\n%1")
                .arg(QDir::toNativeSeparators(path)));
        return false;
    case Content::Text:
        break;
    }
    // Text is read as a record file, whatever its name.
    return openRecordFile(path);
}

bool ViewerWindow::openRecordFile(const QString &path)
{
    auto file = std::make_shared<RecordFile>();
    int number = 0;
    // On failure a file already shown stays; the labels change only when nothing has been loaded
    // yet.
    if (!file->load(path, &number)) {
        if (!m_file) {
            m_pathLabel->setText(QStringLiteral("%1 — 読み込めません").arg(path));
            m_countLabel->setText(QStringLiteral("記録はありません"));
        }
        m_windows.env().prompts.message(readError(number, path));
        return false;
    }
    // Watch first, so its recorded size and time belong to the version just loaded.
    watch(path);
    m_archive = false;
    m_archivePanel->hide();
    takeFile(file);
    setWindowTitle(QStringLiteral("%1 - %2").arg(kTitle, QFileInfo(path).fileName()));
    showFileInfo();
    return true;
}

// Watches path, and its folder for a file that is replaced, and notes what it is now.
void ViewerWindow::watch(const QString &path)
{
    // A new path drops every earlier watch, the folder included; watching the folder catches a
    // file that is deleted and written again.
    if (path != m_path) {
        if (!m_watcher->files().isEmpty())
            m_watcher->removePaths(m_watcher->files());
        if (!m_watcher->directories().isEmpty())
            m_watcher->removePaths(m_watcher->directories());
        if (!isDatabaseAddress(path))
            m_watcher->addPath(QFileInfo(path).absolutePath());
    }
    m_path = path;
    if (isDatabaseAddress(path)) {
        // A size of −1 marks that there is no file to compare against.
        m_readSize = -1;
        m_readTime = {};
        return;
    }
    // A download that replaces the file may drop it from the watch list; add it anew each time.
    m_watcher->addPath(path);
    const QFileInfo info(path);
    // fileMaybeChanged compares against this size and time.
    m_readSize = info.size();
    m_readTime = info.lastModified();
}

bool ViewerWindow::openArchive(const QString &target)
{
    {
        // Refused before anything of the window changes.
        Archive archive;
        // Opened only as a test; the Archive goes out of scope before anything of the window
        // changes.
        if (const Outcome opened = archive.open(target, false); !opened.succeeded()) {
            m_windows.env().prompts.message(opened.text);
            return false;
        }
    }
    // Reopening the same archive, as reload does, keeps the tree's choices and the dates.
    const bool another = !m_archive || target != m_path;
    watch(target);
    if (another) {
        // Another archive starts with everything in it.
        const QSignalBlocker blockTree(m_archiveTree);
        // Blocked, so clearing the tree or unticking the dates does not extract before the list is
        // read.
        m_archiveTree->clear();
        for (QCheckBox *use : {m_useSince, m_useUntil}) {
            const QSignalBlocker blockUse(use);
            use->setChecked(false);
        }
        m_since->setEnabled(false);
        m_until->setEnabled(false);
    }
    m_archive = true;
    // Taken before show, so the width is set only when the panel first appears.
    const bool appearing = m_archivePanel->isHidden();
    m_archivePanel->show();
    if (!readArchiveList())
        return false;
    if (appearing) {
        // Wide enough for every column of the list, the "中断" mark included; the user's
        // width stays after that.
        int wanted = 2 * m_archiveTree->frameWidth() +
                     m_archiveTree->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
        // The list's full width plus frame, scroll bar and 8 pixels of slack.
        wanted += m_archiveTree->header()->length();
        const QList<int> sizes = m_body->sizes();
        int total = sizes.value(0) + sizes.value(1);
        if (total <= 0)
            total = width();
        // Capped at half the body: with a 327-pixel list and a body of 1160, the panel gets 327
        // and the records 833; a body of 0, not yet laid out, falls back to the window width.
        const int panel = std::min(wanted, total / 2);
        m_body->setSizes({panel, total - panel});
    }
    return showArchiveRecords();
}

void ViewerWindow::reload()
{
    // The same dispatch as opening: a file is read again, an archive rereads its list and extract.
    if (!m_path.isEmpty())
        openFile(m_path);
}

void ViewerWindow::openProgramArchive()
{
    const QString path = Archive::defaultPath(m_windows.state().programFolder());
    // Without the default archive the user is told it is made by downloading, and nothing changes.
    if (!QFileInfo::exists(path)) {
        m_windows.env().prompts.message(
            QStringLiteral("蓄積データはまだありません（ダウンロードすると作られます）。\n%1")
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    openFile(path);
}

// Lists the archive's instruments and downloads anew, keeping what was chosen.
bool ViewerWindow::readArchiveList()
{
    // The list is read before the tree is touched, so a failure leaves the tree as it was.
    std::vector<ArchivedDownload> downloads;
    {
        Archive archive;
        Outcome outcome = archive.open(m_path, false);
        if (outcome.succeeded())
            outcome = archive.downloads(downloads);
        if (!outcome.succeeded()) {
            m_windows.env().prompts.message(outcome.text);
            return false;
        }
    }
    QSet<QString> chosenInstruments;
    QSet<qint64> chosenDownloads;
    QSet<QString> collapsed;
    // Collapsed instruments are kept by name; an instrument not seen before starts expanded.
    for (int i = 0; i < m_archiveTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *instrument = m_archiveTree->topLevelItem(i);
        if (!instrument->isExpanded())
            collapsed.insert(instrument->data(0, KeyRole).toString());
    }
    // Choices are kept by key: names for instruments, ids for downloads.
    for (const QTreeWidgetItem *item : m_archiveTree->selectedItems()) {
        if (item->data(0, KindRole).toInt() == int(ArchiveItem::Instrument))
            chosenInstruments.insert(item->data(0, KeyRole).toString());
        else
            chosenDownloads.insert(item->data(0, KeyRole).toLongLong());
    }

    // Blocked, so rebuilding and reselecting do not extract; the caller decides when to show
    // records.
    const QSignalBlocker blocker(m_archiveTree);
    m_archiveTree->clear();
    std::map<QString, QTreeWidgetItem *> instruments;
    std::map<QString, int> records;
    for (const ArchivedDownload &download : downloads) {
        // A reference into the map: the first download of an instrument makes its item, the rest
        // reuse it.
        QTreeWidgetItem *&parent = instruments[download.instrument];
        if (!parent) {
            parent = new QTreeWidgetItem(QStringList{download.instrument});
            parent->setData(0, KindRole, int(ArchiveItem::Instrument));
            parent->setData(0, KeyRole, download.instrument);
        }
        // The instrument's total sums the records each download added, not those it delivered.
        records[download.instrument] += download.added;
        // A start time that does not read as ISO is shown as stored.
        const QDateTime started = QDateTime::fromString(download.started, Qt::ISODate);
        auto *item = new QTreeWidgetItem(
            parent, {started.isValid() ? started.toString(QStringLiteral("yyyy/MM/dd HH:mm"))
                                       : download.started,
                     download.port,
                     QStringLiteral("%1 件（新規 %2）").arg(download.delivered).arg(download.added),
                     download.complete ? QString() : QStringLiteral("中断")});
        item->setData(0, KindRole, int(ArchiveItem::Download));
        item->setData(0, KeyRole, download.id);
        // An interrupted download gets a dark red mark with a tooltip.
        if (!download.complete) {
            item->setForeground(3, QColor(176, 0, 0));
            item->setToolTip(3, QStringLiteral("途中で止まったダウンロードです。そこまでの記録を"
                                               "蓄積しています。"));
        }
    }
    // By name, so that an instrument stays where it was when downloads are added.
    for (auto &[name, item] : instruments) {
        // std::map gives the instruments in name order.
        item->setText(2, QStringLiteral("%1 件").arg(records[name]));
        m_archiveTree->addTopLevelItem(item);
        item->setExpanded(!collapsed.contains(name));
        // Instruments and downloads chosen before are selected again by key; one that no longer
        // exists stays unselected.
        item->setSelected(chosenInstruments.contains(name));
        // An item takes a selection only once it is in the tree.
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setSelected(
                chosenDownloads.contains(item->child(i)->data(0, KeyRole).toLongLong()));
    }
    for (int column = 0; column < m_archiveTree->columnCount(); ++column)
        m_archiveTree->resizeColumnToContents(column);
    return true;
}

// The extracts for what the panel chooses: each instrument chosen, each download chosen of an
// instrument not chosen, or everything; within the dates that are ticked.
std::vector<ArchiveSelection> ViewerWindow::chosenSelections(QString *description) const
{
    // The dates are copied into every selection, so each extract is limited by the same days.
    ArchiveSelection dated;
    QStringList words;
    if (m_useSince->isChecked())
        dated.since = m_since->date();
    if (m_useUntil->isChecked())
        dated.until = m_until->date();
    std::vector<ArchiveSelection> selections;
    for (const QTreeWidgetItem *item : m_archiveTree->selectedItems()) {
        ArchiveSelection selection = dated;
        // An instrument stands for all its downloads.
        if (item->data(0, KindRole).toInt() == int(ArchiveItem::Instrument)) {
            selection.instrument = item->data(0, KeyRole).toString();
            words << QStringLiteral("機器 %1").arg(selection.instrument);
        } else if (!item->parent()->isSelected()) {
            // A download is taken alone only when its instrument is not also chosen, so no records
            // are extracted twice.
            selection.download = item->data(0, KeyRole).toLongLong();
            words << QStringLiteral("%1 %2 のダウンロード")
                         .arg(item->parent()->text(0), item->text(0));
        } else {
            continue;
        }
        selections.push_back(selection);
    }
    // Nothing chosen means one selection with only the dates: the whole archive.
    if (selections.empty()) {
        selections.push_back(dated);
        words << QStringLiteral("すべての記録");
    }
    // Past three picks the description gives only their count: five picks read as "5 件の選択".
    if (words.size() > 3)
        words = QStringList{QStringLiteral("%1 件の選択").arg(words.size())};
    // An unticked date leaves its side of the span empty.
    if (dated.since || dated.until)
        words << QStringLiteral("%1～%2").arg(
            dated.since ? dated.since->toString(dateFormat()) : QString(),
            dated.until ? dated.until->toString(dateFormat()) : QString());
    if (description)
        *description = words.join(QStringLiteral("、"));
    return selections;
}

bool ViewerWindow::showArchiveRecords()
{
    if (!m_archive)
        return false;
    // A pending date change would only extract the same choice again.
    m_archiveTimer->stop();
    QString description;
    const std::vector<ArchiveSelection> selections = chosenSelections(&description);
    std::vector<QByteArray> parts;
    {
        Archive archive;
        Outcome outcome = archive.open(m_path, false);
        // One extract per selection, stopping at the first failure; on failure nothing of the
        // window changes.
        for (const ArchiveSelection &selection : selections) {
            if (!outcome.succeeded())
                break;
            parts.emplace_back();
            outcome = archive.extract(selection, parts.back());
        }
        if (!outcome.succeeded()) {
            m_windows.env().prompts.message(outcome.text);
            return false;
        }
    }
    auto file = std::make_shared<RecordFile>();
    // The joined extracts read as one download file.
    file->parse(joinExtracts(parts));
    // Another choice holds other records: a selection by record number would pick strangers.
    m_table->clearSelection();
    // Set before takeFile and showFileInfo, which show it in the title and path.
    m_chosen = description;
    takeFile(file);
    setWindowTitle(QStringLiteral("%1 - %2（%3）")
                       .arg(kTitle,
                            isDatabaseAddress(m_path) ? m_path : QFileInfo(m_path).fileName(),
                            m_chosen));
    showFileInfo();
    // The dates not in use show the span of the records shown, as a start for choosing.
    const auto [first, last] = timeBounds(*file);
    // Unticked dates show the bounds of the records now shown, or today when none has a readable
    // time; blocked so setting them does not restart the timer.
    for (auto [use, edit, when] :
         {std::tuple{m_useSince, m_since, first}, std::tuple{m_useUntil, m_until, last}}) {
        if (use->isChecked())
            continue;
        const QSignalBlocker blocker(edit);
        edit->setDate(when ? when->date : QDate::currentDate());
    }
    return true;
}

void ViewerWindow::showFileInfo()
{
    // A database address is shown as given; a file path with native separators.
    const QString path = isDatabaseAddress(m_path) ? m_path : QDir::toNativeSeparators(m_path);
    m_pathLabel->setText(m_archive ? QStringLiteral("%1（%2）").arg(path, m_chosen) : path);
    QStringList parts;
    parts << QStringLiteral("記録 %1 件").arg(m_file->size());
    // For an archive the counts come from the tree: top-level items are instruments and their
    // children downloads.
    if (m_archive) {
        int downloads = 0;
        for (int i = 0; i < m_archiveTree->topLevelItemCount(); ++i)
            downloads += m_archiveTree->topLevelItem(i)->childCount();
        parts << QStringLiteral("蓄積データ（機器 %1、ダウンロード %2 回）")
                     .arg(m_archiveTree->topLevelItemCount())
                     .arg(downloads);
    } else if (m_file->countLines().isEmpty()) {
        parts << QStringLiteral("件数行なし");
    } else {
        parts << QStringLiteral("件数行: %1").arg(m_file->countLines().join(QStringLiteral("、")));
        // A declared count below zero is not compared; a different one is shown beside the real
        // count.
        if (m_file->declaredCount() >= 0 && m_file->declaredCount() != m_file->size())
            parts << QStringLiteral("（件数行の %1 件と異なります）").arg(m_file->declaredCount());
    }
    // Only a file says whether it is CSV or download format.
    if (!m_archive)
        parts << (m_file->layout() == RecordFile::Layout::Csv ? QStringLiteral("CSV形式")
                                                              : QStringLiteral("ダウンロード形式"));
    m_countLabel->setText(parts.join(QStringLiteral("　")));
    QString preamble = m_file->preamble().join(u'\n');
    // A preamble that long is no instrument's; what is shown of it says that there is more.
    if (m_file->preambleLeftOut() > 0)
        preamble +=
            QStringLiteral("\n（ほか %1 行は表示していません）").arg(m_file->preambleLeftOut());
    // The legend goes after a dividing line, below the preamble.
    if (!m_file->legend().isEmpty())
        preamble += QStringLiteral("\n――\n") + m_file->legend();
    m_preamble->setPlainText(preamble);
    m_shown->setText(
        QStringLiteral("表示 %1 / %2 件").arg(m_model->rowCount()).arg(m_file->size()));
}

void ViewerWindow::scheduleRefresh()
{
    // Restarting a running zero-delay timer collapses several requests into one refreshNow.
    m_refreshTimer->start();
}

void ViewerWindow::refreshNow()
{
    // Stopped so a direct call does not run twice.
    m_refreshTimer->stop();
    if (m_file)
        m_shown->setText(
            QStringLiteral("表示 %1 / %2 件").arg(m_model->rowCount()).arg(m_file->size()));
    // Only the tab in view; the other one follows when it is chosen.
    if (m_plotDirty && m_tabs->currentIndex() == 0)
        refreshPlot();
    // The plot and map are told by tab index, the summary by its widget.
    if (m_mapDirty && m_tabs->currentIndex() == 1)
        refreshMap();
    if (m_summaryDirty && m_tabs->currentWidget() == m_summary)
        refreshSummary();
    // Run on every refresh, so unused range boxes follow the file shown.
    refreshTimeBounds();
}

const DerivedColumns &ViewerWindow::derivedColumns() const
{
    return m_model->derivedColumns();
}

void ViewerWindow::setDerivedColumns(const DerivedColumns &columns)
{
    // The model leaves a sort by a derived column, which may be gone or be another one now.
    QHeaderView *header = m_table->horizontalHeader();
    // Checked against the columns before the change, while the indicator still names the old
    // derived column.
    if (m_model->derivedAt(header->sortIndicatorSection()) >= 0)
        header->setSortIndicator(-1, Qt::AscendingOrder);
    // A derived column added or removed resets the model; keepSelection keeps the user's rows and
    // widths.
    keepSelection([&] { m_model->setDerivedColumns(columns); });
    m_summary->setDerivedColumns(columns);
    fillDerivedChoices();
    const QString ini = m_windows.state().programFile(QStringLiteral("viewer.ini"));
    // A failed save keeps the formulas for this session and only says so in the status bar.
    if (!saveFormulas(ini, columns))
        statusBar()->showMessage(
            QStringLiteral("式を保存できません: %1").arg(QDir::toNativeSeparators(ini)));
    // Every tab may show a derived column, so all are rebuilt when shown.
    m_plotDirty = m_mapDirty = m_summaryDirty = true;
    scheduleRefresh();
}

void ViewerWindow::editFormulas()
{
    FormulaEditor editor(m_model->derivedColumns(), this);
    // Each change in the editor applies at once, while it is still open.
    connect(&editor, &FormulaEditor::changed, this, &ViewerWindow::setDerivedColumns);
    editor.exec();
}

void ViewerWindow::fillDerivedChoices()
{
    const DerivedColumns &derived = m_model->derivedColumns();
    QStringList checked;
    // Backwards, so taking an item does not shift those still to be visited; only derived entries,
    // with string data, are removed.
    for (int i = m_plotColumns->count() - 1; i >= 0; --i) {
        QListWidgetItem *item = m_plotColumns->item(i);
        if (item->data(Qt::UserRole).typeId() != QMetaType::QString)
            continue;
        // Ticked derived columns are kept by name and ticked again if still defined.
        if (item->checkState() == Qt::Checked)
            checked.append(item->text());
        delete m_plotColumns->takeItem(i);
    }
    const QSignalBlocker blockList(m_plotColumns);
    for (int i = 0; i < derived.size(); ++i) {
        const QString &name = derived.column(i).name;
        auto *item = new QListWidgetItem(name, m_plotColumns);
        item->setData(Qt::UserRole, name);
        item->setToolTip(derived.column(i).formula);
        item->setCheckState(checked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }

    // The colour choice is kept by data; if its derived column is gone the first entry, a field,
    // is used.
    const QVariant chosen = m_colour->currentData();
    const QSignalBlocker blockColour(m_colour);
    for (int i = m_colour->count() - 1; i >= 0; --i)
        if (m_colour->itemData(i).typeId() == QMetaType::QString)
            m_colour->removeItem(i);
    for (int i = 0; i < derived.size(); ++i)
        m_colour->addItem(derived.column(i).name, derived.column(i).name);
    const int again = m_colour->findData(chosen);
    m_colour->setCurrentIndex(again >= 0 ? again : 0);
}

int ViewerWindow::columnOfChoice(const QVariant &choice) const
{
    // An int is a field column; a string is a derived column's name, mapped to its model column,
    // or −1 when no column has that name.
    if (choice.typeId() != QMetaType::QString)
        return choice.toInt();
    const int i = m_model->derivedColumns().indexOf(choice.toString());
    return i >= 0 ? m_model->columnOfDerived(i) : -1;
}

void ViewerWindow::refreshPlot()
{
    // Cleared first, so a request during the rebuild marks it again.
    m_plotDirty = false;
    QList<int> columns;
    // Only ticked entries that still map to a column; the order is the list's, fields before
    // derived columns.
    for (int i = 0; i < m_plotColumns->count(); ++i)
        if (m_plotColumns->item(i)->checkState() == Qt::Checked)
            if (const int column = columnOfChoice(m_plotColumns->item(i)->data(Qt::UserRole));
                column >= 0)
                columns.append(column);
    m_plot->setColumns(columns);
    m_plot->rebuild(*m_model);
    m_plotLeftOut->setText(
        QStringLiteral("日時の読めない記録: %1 件（グラフに含めず）").arg(m_plot->leftOut()));
    // The rebuilt points get the table's selection again.
    syncSelection();
}

void ViewerWindow::refreshMap()
{
    // The by-ID view clears its own dirty mark.
    if (m_mapById->currentIndex() == 1) {
        refreshMapById();
        return;
    }
    m_mapDirty = false;
    std::vector<ViewerMap::Point> points;
    int leftOut = 0;
    const int colour = columnOfChoice(m_colour->currentData());
    const int colourDerived = m_model->derivedAt(colour);
    if (m_file) {
        // The notation is decided once, not per record.
        const AngleNotation decided = notation();
        for (int row = 0, rows = m_model->rowCount(); row < rows; ++row) {
            const int record = m_model->recordAt(row);
            const QStringList fields = m_file->fields(record);
            const auto position = positionOf(fields, decided);
            if (!position) {
                ++leftOut;
                continue;
            }
            // A derived colour is computed from the record's fields; a field is read as a number
            // when its column exists in the record; otherwise the point has no value.
            const auto value = colourDerived >= 0
                                   ? m_model->derivedColumns().value(colourDerived, fields)
                               : colour >= 0 && colour < fields.size() ? readNumber(fields[colour])
                                                                       : std::nullopt;
            // A record without a position is counted as left out rather than drawn.
            points.push_back({record, position->latitude, position->longitude, value});
        }
    }
    m_map->setPoints(std::move(points), m_colour->currentText());
    m_mapLeftOut->setText(QStringLiteral("位置のない記録: %1 件（地図に含めず）").arg(leftOut));
    syncSelection();
}

QWidget *ViewerWindow::buildSummaryTab()
{
    // Built while the tabs are, before the constructor loads formulas into m_summary.
    m_summary = new ViewerSummary;
    connect(m_summary, &ViewerSummary::columnsChanged, this, [this] {
        m_summaryDirty = true;
        scheduleRefresh();
    });
    connect(m_summary, &ViewerSummary::recordsPicked, this, &ViewerWindow::selectRecords);
    return m_summary;
}

void ViewerWindow::refreshSummary()
{
    m_summaryDirty = false;
    // Only the records the filters show, in the table's order.
    m_summary->rebuild(m_file.get(), m_model->visibleRecords());
}

QWidget *ViewerWindow::buildMapByIdChoice()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("表示")));
    m_mapById = new QComboBox;
    m_mapById->setObjectName(QStringLiteral("mapById"));
    m_mapById->addItem(QStringLiteral("記録ごと"));
    m_mapById->addItem(QStringLiteral("ID ごとの平均位置"));
    row->addWidget(m_mapById);
    m_mapStatistic = new QComboBox;
    m_mapStatistic->setObjectName(QStringLiteral("mapStatistic"));
    m_mapStatistic->setToolTip(QStringLiteral("ID ごとの点の色: 色の列のこの値"));
    for (const Statistic statistic :
         {Statistic::Mean, Statistic::Median, Statistic::Min, Statistic::Max, Statistic::Sd,
          Statistic::Cv, Statistic::Count})
        m_mapStatistic->addItem(statisticName(statistic), int(statistic));
    // The statistic applies only to the by-ID view, so it starts disabled.
    m_mapStatistic->setEnabled(false);
    row->addWidget(m_mapStatistic);
    row->addStretch();
    for (QComboBox *combo : {m_mapById, m_mapStatistic})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            // Both boxes share this handler, so the statistic's enabled state always follows the
            // view.
            m_mapStatistic->setEnabled(m_mapById->currentIndex() == 1);
            m_mapDirty = true;
            scheduleRefresh();
        });
    return box;
}

// One point per ID at the mean position of its records, coloured by a statistic of the colour
// column; the point stands for the ID's first record, and picking it picks all of them.
void ViewerWindow::refreshMapById()
{
    // The map from first record to records is rebuilt with the points; pickFromMap and
    // mapSelection read it.
    m_mapDirty = false;
    m_mapIds.clear();
    std::vector<ViewerMap::Point> points;
    int leftOut = 0;
    // The colour column is a field or a derived column (an index or the user's formula).
    const int colour = columnOfChoice(m_colour->currentData());
    // A colour column that maps to −1 gives no points and no left-out count.
    const int colourDerived = m_model->derivedAt(colour);
    const auto statistic = static_cast<Statistic>(m_mapStatistic->currentData().toInt());
    if (m_file && colour >= 0) {
        const AngleNotation decided = notation();
        // A one-column summary; the field column is −1 when a derived column is used, and the
        // derived index −1 for a field.
        const std::vector<SummaryColumn> columns = {
            {m_colour->currentText(), colourDerived >= 0 ? -1 : colour, colourDerived}};
        for (IdSummary &id :
             summarise(*m_file, columns, m_model->derivedColumns(), &m_model->visibleRecords())) {
            const auto position = meanPosition(*m_file, id.records, decided);
            if (!position) {
                ++leftOut;
                continue;
            }
            // The point carries the first record's number and the statistic of the only summarised
            // column.
            points.push_back({id.records.front(), position->first, position->second,
                              statisticOf(id.columns.front(), statistic)});
            // Keyed by the record the point carries, so a pick on the map finds the whole ID.
            m_mapIds.emplace(id.records.front(), std::move(id.records));
        }
    }
    m_map->setPoints(std::move(points),
                     m_colour->currentText() + u' ' + m_mapStatistic->currentText());
    m_mapLeftOut->setText(QStringLiteral("位置のない ID: %1 個（地図に含めず）").arg(leftOut));
    syncSelection();
}

void ViewerWindow::pickFromMap(const QList<int> &records, bool add)
{
    // Records-by-record view: a pick is the records themselves.
    if (m_mapById->currentIndex() != 1) {
        selectRecords(records, add);
        return;
    }
    QList<int> all;
    for (const int record : records) {
        const auto id = m_mapIds.find(record);
        // A point not in the map picks nothing.
        if (id != m_mapIds.end())
            all.append(QList<int>(id->second.begin(), id->second.end()));
    }
    selectRecords(all, add);
}

// The range boxes start at the first and last time of the file, while they are not in use.
void ViewerWindow::refreshTimeBounds()
{
    // While the range is in use, the user's dates stay.
    if (!m_file || m_useRange->isChecked())
        return;
    const auto [first, last] = timeBounds(*m_file);
    const QSignalBlocker a(m_from);
    const QSignalBlocker b(m_to);
    // Blocked, so setting the boxes does not apply a range; with no readable time they show now.
    m_from->setDateTime(first ? first->local() : QDateTime::currentDateTime());
    m_to->setDateTime(last ? last->local() : QDateTime::currentDateTime());
}

void ViewerWindow::applyTextFilter()
{
    // A date and a time typed together ("2013/04/01 09:05") are two fields of the record, and
    // may be written there otherwise ("13/4/1", "9:05:00"): they find the records of that
    // minute (or second), not a piece of text.
    m_searchTime = std::nullopt;
    // simplified collapses runs of spaces, so "2013/04/01  9:05" still splits into two words.
    QString text = m_search->text();
    const QStringList words = text.simplified().split(u' ');
    if (words.size() == 2) {
        if (const auto when = readRecordTime(words[0], words[1])) {
            const bool seconds = words[1].count(u':') >= 2;
            // "2013/04/01 09:05" covers that minute, key to key + 59 999 ms; "09:05:00" has two
            // colons and covers one second, key to key + 999 ms.
            m_searchTime = std::pair{when->key(), when->key() + (seconds ? 1000 : 60000) - 1};
            // Cleared, so the text filter does not also look for the typed text itself.
            text.clear();
        }
    }
    keepSelection([&] {
        m_model->setTextFilter(text);
        setModelTimeRange();
    });
}

void ViewerWindow::applyTimeRange()
{
    keepSelection([this] { setModelTimeRange(); });
}

// The range of the boxes, narrowed to a date and time searched for.
void ViewerWindow::setModelTimeRange()
{
    // Times are compared as record keys built from the local date and time.
    auto key = [](const QDateTime &dt) { return RecordTime{dt.date(), dt.time()}.key(); };
    std::optional<qint64> from;
    std::optional<qint64> to;
    if (m_useRange->isChecked()) {
        from = key(m_from->dateTime());
        to = key(m_to->dateTime());
    }
    if (m_searchTime) {
        // The search narrows the range: a range of 09:00–10:00 and a search for 09:05 give
        // 09:05:00.000 to 09:05:59.999; a search outside the range leaves from above to.
        from = std::max(from.value_or(m_searchTime->first), m_searchTime->first);
        to = std::min(to.value_or(m_searchTime->second), m_searchTime->second);
    }
    // Both empty means no time filter.
    m_model->setTimeRange(from, to);
}

std::vector<int> ViewerWindow::selectedRecords() const
{
    std::vector<int> records;
    const int rows = m_model->rowCount();
    // Rows are clamped to the model, since a range may reach past its end.
    for (const QItemSelectionRange &range : m_table->selectionModel()->selection())
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < rows; ++row)
            records.push_back(m_model->recordAt(row));
    // Ranges picked with Ctrl may overlap.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    return records;
}

// A filter or a reload resets the model; the rows the user selected stay selected where they
// are still shown, and the columns keep their widths.
void ViewerWindow::keepSelection(const std::function<void()> &change)
{
    // Kept by record number, not row: after a filter or sort the same records sit at other rows.
    const std::vector<int> records = selectedRecords();
    // A model reset gives every column its default width again; keep the user's.
    QHeaderView *header = m_table->horizontalHeader();
    std::vector<int> widths;
    for (int i = 0; i < header->count(); ++i)
        widths.push_back(header->sectionSize(i));
    change();
    // Widths go back only for sections existing both before and after the change.
    for (int i = 0; i < header->count() && i < static_cast<int>(widths.size()); ++i)
        header->resizeSection(i, widths[i]);
    // With nothing selected before, nothing is reselected.
    if (!records.empty())
        selectRecords(QList<int>(records.begin(), records.end()), false);
}

void ViewerWindow::selectRecords(const QList<int> &records, bool add)
{
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    int firstRow = -1;
    for (const int record : records) {
        // Records not shown by the filters are skipped.
        const int row = m_model->rowOf(record);
        if (row < 0)
            continue;
        selection.select(m_model->index(row, 0), m_model->index(row, lastColumn));
        if (firstRow < 0 || row < firstRow)
            firstRow = row;
    }
    // One select call for the whole set; without add it replaces the selection, so an empty list
    // clears it.
    m_table->selectionModel()->select(
        selection, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                       QItemSelectionModel::Rows);
    if (firstRow >= 0) {
        // The topmost row becomes current without changing the selection and is scrolled into
        // view.
        m_table->selectionModel()->setCurrentIndex(m_model->index(firstRow, 0),
                                                   QItemSelectionModel::NoUpdate);
        m_table->scrollTo(m_model->index(firstRow, 0));
    }
}

void ViewerWindow::syncSelection()
{
    // By the selection's row ranges: Ctrl+A on a full download is one range of 32,767 rows,
    // and asking row by row whether it is selected costs far more than marking them.
    std::vector<char> flags(m_file ? m_file->size() : 0, 0);
    // Only rows the model has; records beyond the file's size are ignored.
    const int rows = m_model->rowCount();
    for (const QItemSelectionRange &range : m_table->selectionModel()->selection())
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < rows; ++row)
            if (const int record = m_model->recordAt(row); record < static_cast<int>(flags.size()))
                flags[record] = 1;
    // The plot gets a copy; the flags themselves move on to the map.
    m_plot->setSelected(flags);
    m_map->setSelected(mapSelection(std::move(flags)));
}

// In the map by ID a point stands for its ID's first record: it is marked when any record of
// the ID is selected.
std::vector<char> ViewerWindow::mapSelection(std::vector<char> flags) const
{
    // Outside the by-ID view the map marks records as they are.
    if (m_mapById->currentIndex() != 1)
        return flags;
    for (const auto &[first, records] : m_mapIds)
        for (const int record : records)
            if (record < static_cast<int>(flags.size()) && flags[record])
                flags[first] = 1;
    return flags;
}

void ViewerWindow::copySelection()
{
    QList<int> rows;
    // Whole selected rows, sorted, so the copy follows the table's order.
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
        // Handled here and swallowed, so the table does not also copy its current cell.
        copySelection();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ViewerWindow::fileMaybeChanged()
{
    // A database address has no file to compare.
    if (m_path.isEmpty() || isDatabaseAddress(m_path))
        return;
    const QFileInfo info(m_path);
    // A replaced file may have fallen out of the watch; it is added back once it exists.
    if (info.exists() && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
    // Deleting a file counts as a change (it existed, with a size of 0 or more), as does any
    // change of size or time.
    const bool changed = info.exists() != (m_readSize >= 0) || info.size() != m_readSize ||
                         info.lastModified() != m_readTime;
    if (!changed)
        return;
    if (m_archive && info.exists()) {
        // A download appended: the list follows at once; the records shown stay until asked,
        // as with a file, for the rows the user is looking at.
        m_readSize = info.size();
        // For an archive the new size and time are kept, so each change is reported once; for a
        // file they stay, and the bar stays until reload.
        m_readTime = info.lastModified();
        readArchiveList();
        showFileInfo();
        // The records shown stay as they were; only the list is reread.
        m_reloadText->setText(QStringLiteral("蓄積データに記録が加わりました。"));
    } else {
        m_reloadText->setText(QStringLiteral("ファイルが変更されました。"));
    }
    m_reloadBar->show();
}

// 自動 is decided once from the whole file, so the map and the GIS exports read it alike.
void ViewerWindow::takeFile(const std::shared_ptr<RecordFile> &file)
{
    // Set before the model gets the file, so the refreshes that follow read the notation for this
    // file.
    m_file = file;
    // Decided once per file: every map refresh and export asks for it.
    m_fileNotation = notationOf(*file, AngleNotation::Guess);
    // A new file answers any change notice.
    m_reloadBar->hide();
    // A new file resets the model; records selected before stay selected where the new file has
    // them.
    keepSelection([&] { m_model->setFile(file); });
}

AngleNotation ViewerWindow::notation() const
{
    const auto chosen = static_cast<AngleNotation>(m_notation->currentData().toInt());
    // Without a file, Guess is passed on as it is.
    return m_file && chosen == AngleNotation::Guess ? m_fileNotation : chosen;
}

void ViewerWindow::chooseFile()
{
    std::unique_ptr<FileDialog> dialog = m_windows.env().makeFileDialog();
    if (!dialog)
        return;
    dialog->setCancelError(true);
    dialog->setFlags(FileDialog::HideReadOnly);
    dialog->setFilter(QStringLiteral("データファイル (*.dat;*.csv)|*.dat;*.csv|"
                                     "すべてのファイル (*.*)|*.*|"
                                     "蓄積データ (*.gpkg)|*.gpkg|"));
    // Starts on the data files filter, in the program's folder.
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
    // The current path without its last suffix: "/data/DL.dat" with "_map.png" suggests
    // "/data/DL_map.png"; without a path, the program folder's "DL".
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
    // Without a file there is nothing to export.
    if (!m_file)
        return;
    QString name;
    QString suffix;
    switch (format) {
    case GisFormat::GeoJson:
        name = QStringLiteral("GeoJSON");
        suffix = QStringLiteral("geojson");
        break;
    case GisFormat::Kml:
        name = QStringLiteral("KML");
        suffix = QStringLiteral("kml");
        break;
    case GisFormat::GeoPackage:
        name = QStringLiteral("GeoPackage");
        suffix = QStringLiteral("gpkg");
        break;
    case GisFormat::Shapefile:
        name = QStringLiteral("Shapefile");
        suffix = QStringLiteral("shp");
        break;
    }
    // KML, for example, gets the filter "KML (*.kml)|*.kml|" and the suffix ".kml".
    const QString out =
        chooseSaveFile(QStringLiteral("%1 (*.%2)|*.%2|").arg(name, suffix), u'.' + suffix);
    if (out.isEmpty())
        return;
    // Only the records shown, in the table's order, with the notation the map uses.
    const GisExportResult result = ::exportGis(
        *m_file, format, out, notation(), &m_model->visibleRecords(), m_model->derivedColumns());
    if (!result.ok) {
        // GDAL's own words, where it gave any, say more than the error number.
        m_windows.env().prompts.message(
            writeError(result.errorNumber, out) +
            (result.detail.isEmpty() ? QString() : QLatin1Char('\n') + result.detail));
        return;
    }
    statusBar()->showMessage(QStringLiteral("%1 件を書き出しました（位置のない %2 件は除外）: %3")
                                 .arg(result.written)
                                 .arg(result.skipped)
                                 .arg(QDir::toNativeSeparators(out)));
}

void ViewerWindow::savePlot(bool svg)
{
    // The plot tab may not be in view, so a dirty plot is rebuilt now to match the current
    // choices.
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
        // Size and view box both match the widget, so the SVG draws at one unit per pixel.
        generator.setViewBox(QRect(QPoint(), m_plot->size()));
        generator.setTitle(kTitle);
        QPainter painter(&generator);
        m_plot->render(&painter);
        // The painter ends before commit, so all of the drawing has been written.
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
    // Accepted only when the first item is a local file.
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    // Only the first dropped file is opened.
    openFile(urls.first().toLocalFile());
}
