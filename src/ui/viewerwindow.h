#pragma once

#include "export/recordvalues.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct ArchiveSelection;
class DerivedColumns;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class QTreeWidget;
class RecordFile;
class RecordTableModel;
class ViewerMap;
class ViewerPlot;
class ViewerSummary;
class Windows;
enum class GisFormat;

// Opens the viewer as Windows::openViewer describes, existing being the open one or nullptr;
// returns the viewer (the viewer's entry, see viewerentry.h).
QWidget *openViewerWindow(Windows &windows, QWidget *existing, const QString &path);

class ViewerWindow;
// The open viewer of windows, or nullptr.
ViewerWindow *viewerOf(const Windows &windows);

// "データ表示": the records of a download file (or of the program's CSV export of one) as a
// table, a time plot and a position map, with the GIS exports. It only reads the file, and
// holds nothing of it open: it reads it whole, closes it and watches it, and offers to read it
// again when it changes (a download replaces DL.dat while the viewer is open).
//
// It opens the archive as well: a panel then lists the instruments and their downloads, and the
// downloads, instruments and dates chosen there are extracted as a download file and shown like
// one. The archive too is opened only for each listing or extract.
class ViewerWindow : public QMainWindow
{
    Q_OBJECT

  public:
    explicit ViewerWindow(Windows &windows, QWidget *parent = nullptr);
    ~ViewerWindow() override;

    // Reads path and shows it: a download file, a CSV export or an archive, told apart by their
    // content. A file that cannot be read, or is none of these, is reported in a message box;
    // what was shown before stays.
    bool openFile(const QString &path);
    const QString &filePath() const { return m_path; }
    // Reads the shown file again; of an archive, its list and the records chosen.
    void reload();
    // The archive of the program folder, or a message that there is none yet.
    void openProgramArchive();
    bool showsArchive() const { return m_archive; }
    // The archive's instruments, each with its downloads as children.
    QTreeWidget *archiveTree() const { return m_archiveTree; }

    RecordTableModel *model() const { return m_model; }
    // The derived columns shown: the indices and the user's formulas (for the exports).
    const DerivedColumns &derivedColumns() const;
    // Shows columns in the table, the plot's list and the map's colours, and keeps the user's
    // formulas in viewer.ini.
    void setDerivedColumns(const DerivedColumns &columns);
    // 「派生列の式」: the dialog of the user's formulas.
    void editFormulas();
    QTableView *table() const { return m_table; }
    QTabWidget *tabs() const { return m_tabs; }
    ViewerPlot *plot() const { return m_plot; }
    ViewerMap *map() const { return m_map; }
    ViewerSummary *summary() const { return m_summary; }
    // Selects the rows of these records (add: keep the rows already selected).
    void selectRecords(const QList<int> &records, bool add);
    // The selected rows as TAB-separated text on the clipboard.
    void copySelection();
    // Brings the plot or the map, whichever is in view, up to date now rather than after the
    // first rows are shown.
    void refreshNow();
    // The map's background, kept in viewer.ini: tiles from a URL template with {z}, {x} and {y},
    // or a GeoTIFF. False after a message when the template or the image cannot be used.
    bool useMapTiles(const QString &urlTemplate);
    bool useMapImage(const QString &path);
    void clearMapBackground();
    // The map, with its background, as PNG, through the save dialog.
    void saveMap();

  protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildMenus();
    QWidget *buildInfo();
    QWidget *buildFilter();
    QWidget *buildPlotTab();
    QWidget *buildMapTab();
    QWidget *buildSummaryTab();
    QWidget *buildMapByIdChoice();
    void loadMapBackground();
    void storeMapBackground();
    void syncBackgroundChoice();
    void chooseBackground(int index);

    QWidget *buildArchivePanel();
    // The derived columns as choices of the plot's list and the map's colours, after the
    // fields; the choices' data is the column's name, which stays when formulas come and go.
    void fillDerivedChoices();
    // The model's column of a plot or colour choice.
    int columnOfChoice(const QVariant &choice) const;

    void chooseFile();
    bool openRecordFile(const QString &path);
    bool openArchive(const QString &target);
    void watch(const QString &path);
    bool readArchiveList();
    // Extracts what the panel chooses and shows it; false after a message.
    bool showArchiveRecords();
    std::vector<ArchiveSelection> chosenSelections(QString *description) const;
    void showFileInfo();
    void scheduleRefresh();
    void refreshPlot();
    void refreshMap();
    void refreshMapById();
    void refreshSummary();
    // A map pick: in the map by ID, every record of the IDs picked.
    void pickFromMap(const QList<int> &records, bool add);
    std::vector<char> mapSelection(std::vector<char> flags) const;
    void refreshTimeBounds();
    void applyTextFilter();
    void applyTimeRange();
    void setModelTimeRange();
    void syncSelection();
    std::vector<int> selectedRecords() const;
    void keepSelection(const std::function<void()> &change);
    void fileMaybeChanged();
    AngleNotation notation() const;
    // Shows file's records in place of those shown.
    void takeFile(const std::shared_ptr<RecordFile> &file);
    QString chooseSaveFile(const QString &filter, const QString &suffix);
    void exportGis(GisFormat format);
    void savePlot(bool svg);

    Windows &m_windows;
    QString m_path;
    std::shared_ptr<RecordFile> m_file;
    // How m_file writes its positions, as decided from all its records.
    AngleNotation m_fileNotation = AngleNotation::Guess;
    // The file shown is an archive's extract, chosen in the panel.
    bool m_archive = false;
    // What the panel chooses, in words, for the title and the path line.
    QString m_chosen;
    // What the file was when read: size and modification time.
    qint64 m_readSize = -1;
    QDateTime m_readTime;

    RecordTableModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_pathLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QPlainTextEdit *m_preamble = nullptr;
    QLineEdit *m_search = nullptr;
    QCheckBox *m_useRange = nullptr;
    QDateTimeEdit *m_from = nullptr;
    QDateTimeEdit *m_to = nullptr;
    QLabel *m_shown = nullptr;
    QWidget *m_reloadBar = nullptr;
    QLabel *m_reloadText = nullptr;
    QSplitter *m_body = nullptr;
    QWidget *m_archivePanel = nullptr;
    QTreeWidget *m_archiveTree = nullptr;
    QCheckBox *m_useSince = nullptr;
    QCheckBox *m_useUntil = nullptr;
    QDateEdit *m_since = nullptr;
    QDateEdit *m_until = nullptr;
    QTimer *m_archiveTimer = nullptr;
    QTabWidget *m_tabs = nullptr;
    ViewerPlot *m_plot = nullptr;
    QListWidget *m_plotColumns = nullptr;
    QLabel *m_plotLeftOut = nullptr;
    ViewerMap *m_map = nullptr;
    QComboBox *m_notation = nullptr;
    QComboBox *m_colour = nullptr;
    QComboBox *m_colourScale = nullptr;
    QComboBox *m_background = nullptr;
    QLabel *m_mapLeftOut = nullptr;
    QComboBox *m_mapById = nullptr;
    QComboBox *m_mapStatistic = nullptr;
    // In the map by ID: each point's record, with all the records of its ID.
    std::map<int, std::vector<int>> m_mapIds;
    ViewerSummary *m_summary = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_changeTimer = nullptr;
    QTimer *m_searchTimer = nullptr;
    QTimer *m_refreshTimer = nullptr;
    // The minute or second of a date and time typed in the search box, as RecordTime keys.
    std::optional<std::pair<qint64, qint64>> m_searchTime;
    bool m_plotDirty = true;
    bool m_mapDirty = true;
    bool m_summaryDirty = true;
};
