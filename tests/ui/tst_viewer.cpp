/*
 * Drives the data viewer through the same Windows object the program uses, with a fresh TestEnv
 * and Windows in each test so no state carries over. A test writes its data file into the test
 * folder and opens the viewer with Fixture::open, which refreshes at once so the plot and map are
 * built before they are checked. Checks then read the table model, widgets found by object name,
 * and the point counts of the plot and map. Selections are compared as sorted record indexes
 * rather than rows, so sorting and filtering do not change what is expected. Messages and file
 * dialogs are answered by the environment's scripted prompts and file answers.
 */
#include "cli/commandline.h"
#include "export/recordtablemodel.h"
#include "testdata.h"
#include "testenv.h"
#include "ui/launcherwindow.h"
#include "ui/settingswindow.h"
#include "ui/viewermap.h"
#include "ui/viewerplot.h"
#include "ui/viewerwindow.h"
#include "ui/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

// The data viewer as a user meets it: opened from the launcher, the settings window or a path,
// sorting, filtering, selecting in the table, plot and map, and a file that is missing or changes.
class TstViewer : public QObject
{
    Q_OBJECT

  private:
    // Holds one test's environment and window set; windows is built from t's env and state, so t
    // must stay declared first, since members are built in declaration order.
    struct Fixture
    {
        TestEnv t;
        Windows windows{t.env, t.state};

        // With an empty path the viewer turns to DL.dat in the test folder, as the missing-file
        // test shows. The refresh makes the plot and map counts current without waiting for the
        // viewer's own update.
        ViewerWindow *open(const QString &path = {})
        {
            windows.openViewer(path);
            ViewerWindow *viewer = viewerOf(windows);
            viewer->refreshNow();
            return viewer;
        }
        // Maps each selected row back to its record index through the model and sorts the result,
        // so it does not depend on the current sort or filter.
        std::vector<int> selected() const
        {
            ViewerWindow *viewer = viewerOf(windows);
            std::vector<int> records;
            for (const QModelIndex &index : viewer->table()->selectionModel()->selectedRows())
                records.push_back(viewer->model()->recordAt(index.row()));
            std::sort(records.begin(), records.end());
            return records;
        }
    };

    // Index 0 is the plot tab and 1 the map tab. The refresh makes the view just shown current
    // before its points or positions are read.
    static void showTab(ViewerWindow *viewer, int index)
    {
        viewer->findChild<QTabWidget *>()->setCurrentIndex(index);
        viewer->refreshNow();
    }

  private slots:
    void missingFileIsReported()
    {
        Fixture f;
        // The message is queued before open because it is shown while opening; allAnswered then
        // proves it was shown.
        f.t.prompts.expectMessage(
            QStringLiteral("データファイルを読み込めません: ファイルが見つかりません (53)\n") +
            QDir::toNativeSeparators(f.t.path(QStringLiteral("DL.dat"))));
        ViewerWindow *viewer = f.open();
        QVERIFY(f.t.prompts.allAnswered());
        // The window still opens and stays empty, with the path label saying the file could not be
        // read.
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->findChild<QLabel *>(QStringLiteral("pathLabel"))
                    ->text()
                    .endsWith(QStringLiteral("読み込めません")));
        QCOMPARE(viewer->model()->rowCount(), 0);
    }

    void tablePlotAndMapFollowEachOther()
    {
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        ViewerWindow *viewer = f.open();
        RecordTableModel *model = viewer->model();
        QCOMPARE(model->rowCount(), 6);
        // The label gives the records read together with the file's own DATA count line, so a
        // mismatch between the two would be visible.
        QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("countLabel"))->text(),
                 QStringLiteral("記録 6 件　件数行: DATA  6　ダウンロード形式"));
        // The unreadable date (record 3) is left out of the plot and counted; the two short
        // records have no growth value to plot. The records without a position (4, and 0 at
        // 0, 0) are left out of the map.
        QCOMPARE(viewer->plot()->leftOut(), 1);
        // 6 records less 1 with an unreadable date and 2 with no growth value leaves 3 plot
        // points.
        QCOMPARE(viewer->plot()->pointCount(), 3);
        showTab(viewer, 1);
        // 6 records less the 2 without a position leaves 4 map points.
        QCOMPARE(viewer->map()->pointCount(), 4);
        QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("mapLeftOut"))->text(),
                 QStringLiteral("位置のない記録: 2 件（地図に含めず）"));

        // Sorting by 上1 puts numbers first (5 of record 2 before 1200), text and blanks after.
        viewer->table()->sortByColumn(4, Qt::AscendingOrder);
        // recordAt gives zero-based indexes, so index 1 is the record numbered 2 in the file,
        // whose +5 sorts first; index 2 ends last.
        QCOMPARE(model->recordAt(0), 1);
        QCOMPARE(model->recordAt(5), 2);

        // Select in the table: the plot and the map mark that record.
        viewer->table()->selectRow(model->rowOf(0));
        QCOMPARE(f.selected(), std::vector<int>{0});
        QCOMPARE(viewer->plot()->selectedPointCount(), 1);
        QCOMPARE(viewer->map()->selectedPointCount(), 1);

        // Pick on the map: the table follows; Ctrl adds.
        const auto onMap = viewer->map()->positionOf(4);
        // positionOf gives the widget point of a record as an optional, which is empty when the
        // record is not drawn.
        QVERIFY(onMap);
        // With Ctrl the click adds record 4 to the selection rather than replacing it, so both the
        // table and the map hold two records.
        QTest::mouseClick(viewer->map(), Qt::LeftButton, Qt::ControlModifier, *onMap);
        QCOMPARE(f.selected(), (std::vector<int>{0, 4}));
        QCOMPARE(viewer->map()->selectedPointCount(), 2);

        // Pick on the plot.
        showTab(viewer, 0);
        const auto onPlot = viewer->plot()->positionOf(1);
        QVERIFY(onPlot);
        // The click goes to the plot's viewport, where its mouse events arrive. Without Ctrl it
        // replaces the selection, leaving only record 1.
        QTest::mouseClick(viewer->plot()->viewport(), Qt::LeftButton, {}, *onPlot);
        QCOMPARE(f.selected(), std::vector<int>{1});

        // Copy the selected rows.
        viewer->copySelection();
        // The copy has one tab-separated line per selected row, ending in a newline. Fields come
        // back as written in the file, such as ＡＢ, 007 and +5, not reformatted.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("2\tＡＢ\t26/04/01\t9:00:30\t+5\t.5\t007\t2280\t3400\t3380\t1.4\t"
                                "1.45\t1\t35.6811967\tN\t139.7671\tE\t-3.5\t52.5\t45.0\t36.0\tc"
                                "\t10\t00\n"));
    }

    void filtersKeepTheSelection()
    {
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        ViewerWindow *viewer = f.open();
        viewer->selectRecords({4}, false);
        viewer->findChild<QLineEdit *>(QStringLiteral("search"))->setText(QStringLiteral("w"));
        // QTRY_COMPARE waits because the search filter does not apply on the keystroke itself.
        // Typing w leaves one row, and the earlier selection of record 4 survives it.
        QTRY_COMPARE(viewer->model()->rowCount(), 1);
        QCOMPARE(f.selected(), std::vector<int>{4});
        viewer->findChild<QLineEdit *>(QStringLiteral("search"))->clear();
        QTRY_COMPARE(viewer->model()->rowCount(), 6);

        // The range boxes start at the file's first and last time.
        auto *from = viewer->findChild<QDateTimeEdit *>(QStringLiteral("from"));
        auto *to = viewer->findChild<QDateTimeEdit *>(QStringLiteral("to"));
        QCOMPARE(from->dateTime(), QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
        QCOMPARE(to->dateTime(), QDateTime(QDate(2026, 4, 1), QTime(9, 2, 30)));
        // Ticking useRange first makes each box change filter at once. The range 9:00:30 to 9:02
        // keeps records 1, 3 and 4.
        viewer->findChild<QCheckBox *>(QStringLiteral("useRange"))->setChecked(true);
        from->setDateTime(QDateTime(QDate(2026, 4, 1), QTime(9, 0, 30)));
        to->setDateTime(QDateTime(QDate(2026, 4, 1), QTime(9, 2)));
        QCOMPARE(viewer->model()->visibleRecords(), (std::vector<int>{1, 3, 4}));
        // Refreshing rebuilds the plot from the filtered records before its points are counted.
        viewer->refreshNow();
        QCOMPARE(viewer->plot()->pointCount(), 2);
    }

    void reloadIsOfferedWhenTheFileChanges()
    {
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        ViewerWindow *viewer = f.open();
        auto *bar = viewer->findChild<QWidget *>(QStringLiteral("reloadBar"));
        QVERIFY(!bar->isVisible());
        // As a download does: the file emptied, then written anew.
        f.t.writeFile(QStringLiteral("DL.dat"), QByteArray("DATA  1\r\ncols\r\n9\tnew\r\n"));
        // The change is noticed only some time after the write, so the bar is awaited. Until then
        // the 6 old rows stay shown rather than being replaced.
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(viewer->model()->rowCount(), 6);
        QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("reloadButton")),
                          Qt::LeftButton);
        // Pressing reload reads the new file, whose single record line gives one row, and hides
        // the bar.
        QCOMPARE(viewer->model()->rowCount(), 1);
        QVERIFY(!bar->isVisible());
    }

    void opensFromEveryPlaceOnce()
    {
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        QFile settingsFile(QStringLiteral(TEVRA_TEST_DATA "/../data/Tevra.cfg"));
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        // The settings file is copied into the test folder so that start() has settings to begin
        // with.
        f.t.writeFile(QStringLiteral("Tevra.cfg"), settingsFile.readAll());
        f.windows.start();
        QTest::mouseClick(f.windows.launcher()->viewerButton, Qt::LeftButton);
        ViewerWindow *viewer = viewerOf(f.windows);
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(viewer->filePath(), f.t.path(QStringLiteral("DL.dat")));

        // The settings window's menu "表示", after the designed ones, opens the same window.
        SettingsWindow &settings = f.windows.ensureSettings();
        const QList<QAction *> menus = settings.menuBar()->actions();
        // This pins 表示 as the fifth top-level menu of the settings window.
        QCOMPARE(menus.at(4)->text(), QStringLiteral("表示"));
        QAction *entry = settings.findChild<QAction *>(QStringLiteral("data_view"));
        QCOMPARE(entry->text(), QStringLiteral("データ表示"));
        entry->trigger();
        // Triggering the entry returns the viewer already open rather than a second one.
        QCOMPARE(viewerOf(f.windows), viewer);

        // A file dropped on it, here the CSV export of a download, replaces what it shows.
        QMimeData mime;
        mime.setUrls(
            {QUrl::fromLocalFile(QStringLiteral(TEVRA_TEST_DATA "/export/data/basic.csv"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(viewer, &enter);
        // The enter event must be accepted or a real drag would never reach the drop; the test
        // sends both events by hand.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(viewer, &drop);
        QCOMPARE(viewer->model()->rowCount(), 2);
        // The dropped file is read by its layout: the CSV gives 2 rows and the Csv layout.
        QCOMPARE(viewer->model()->file()->layout(), RecordFile::Layout::Csv);
    }

    void commandLineView()
    {
        Fixture f;
        const QString csv = QStringLiteral(TEVRA_TEST_DATA "/export/data/secondcount.csv");
        // With no --view argument viewFile stays empty.
        QVERIFY(CommandLine().parse({QStringLiteral("tevra3")}).viewFile.isEmpty());
        // Both forms, a separate argument and --view=, must give the same path and the Windows
        // kind.
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("tevra3"), QStringLiteral("--view"), csv},
              QStringList{QStringLiteral("tevra3"), QStringLiteral("--view=") + csv}}) {
            const Invocation invocation = CommandLine().parse(arguments);
            QCOMPARE(invocation.kind, Invocation::Kind::Windows);
            QCOMPARE(invocation.viewFile, csv);
        }
        f.windows.openViewer(csv);
        QCOMPARE(viewerOf(f.windows)->filePath(), csv);
        QCOMPARE(viewerOf(f.windows)->model()->rowCount(), 2);
        // Opening the viewer directly from a path does not create the launcher.
        QVERIFY(!f.windows.launcher());
    }

    // A preamble far longer than any instrument's shows its first lines and says how many more
    // there are, rather than holding the whole of it.
    void longPreambleIsCut()
    {
        Fixture f;
        QByteArray bytes;
        for (int i = 0; i < 1500; ++i)
            bytes += "line " + QByteArray::number(i) + "\r\n";
        // The DATA 0 line and its column line end the preamble with no records after it.
        bytes += "DATA  0\r\ncols\r\n";
        f.t.writeFile(QStringLiteral("DL.dat"), bytes);
        ViewerWindow *viewer = f.open();
        const QString shown =
            viewer->findChild<QPlainTextEdit *>(QStringLiteral("preamble"))->toPlainText();
        // Lines come back joined by \n, with the \r of the file dropped.
        QVERIFY(shown.startsWith(QStringLiteral("line 0\nline 1\n")));
        QVERIFY(!shown.contains(QStringLiteral("line 1000")));
        QVERIFY2(shown.endsWith(QStringLiteral("（ほか 500 行は表示していません）")),
                 qPrintable(shown.right(60)));
    }

    // The GIS exports of the viewer write the records shown.
    void exportsWhatIsShown()
    {
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        ViewerWindow *viewer = f.open();
        viewer->findChild<QLineEdit *>(QStringLiteral("search"))->setText(QStringLiteral("S"));
        // The search for S leaves one row, so the export is expected to hold only that record.
        QTRY_COMPARE(viewer->model()->rowCount(), 1);
        const QString out = f.t.path(QStringLiteral("out.kml"));
        // This queues out.kml as the answer to the save dialog. The dialog is offered DL.kml,
        // named after the data file, while the file is written where the answer points.
        f.t.files.answers.push_back(out);
        QAction *kml = nullptr;
        for (QAction *action : viewer->findChildren<QAction *>())
            if (action->text() == QStringLiteral("KML形式で書き出し..."))
                kml = action;
        QVERIFY(kml);
        kml->trigger();
        QCOMPARE(f.t.files.calls.size(), 1);
        QCOMPARE(f.t.files.calls[0].fileName, f.t.path(QStringLiteral("DL.kml")));
        const QByteArray written = f.t.readFile(QStringLiteral("out.kml"));
        // One placemark for the one visible row shows that filtered-out records are not exported.
        QCOMPARE(written.count("<Placemark>"), 1);
        QVERIFY(written.contains("<name>5</name>"));
    }
    // The window fits the screen's free area, whatever its size, and shows every digit of a
    // position in its default column widths.
    void fitsTheScreenAndShowsPositions()
    {
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        ViewerWindow *viewer = f.open();
        QTRY_VERIFY(viewer->isVisible());
        // The frame geometry includes the window frame, and the available geometry leaves out
        // areas such as taskbars, so the two can be compared directly.
        const QRect available = viewer->screen()->availableGeometry();
        QVERIFY2(viewer->frameGeometry().height() <= available.height() &&
                     viewer->frameGeometry().width() <= available.width(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(viewer->frameGeometry().width())
                                .arg(viewer->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        // The layout's minimum height must also fit, or the window could not be shrunk onto this
        // screen.
        QVERIFY(viewer->minimumSizeHint().height() <= available.height());

        const QFontMetrics metrics = viewer->table()->fontMetrics();
        for (const auto &[column, text] : {std::pair{13, QStringLiteral("3540.8718")},
                                           std::pair{15, QStringLiteral("13946.0260")}})
            QVERIFY2(viewer->table()->columnWidth(column) >= metrics.horizontalAdvance(text) + 12,
                     qPrintable(text));
    }

    void searchFindsADateAndTimeTypedTogether_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::vector<int>>("found");
        // Record 1 is written "26/04/01" "9:00:30": found all the same.
        QTest::newRow("minute") << QStringLiteral("2026/04/01 09:00") << std::vector<int>{0, 1};
        QTest::newRow("second") << QStringLiteral("2026/04/01  9:00:30") << std::vector<int>{1};
        QTest::newRow("none then") << QStringLiteral("2026/04/02 09:00") << std::vector<int>{};
        // A time alone is matched as text against the time written in the file.
        QTest::newRow("text") << QStringLiteral("9:00:30") << std::vector<int>{1};
    }

    void searchFindsADateAndTimeTypedTogether()
    {
        QFETCH(QString, typed);
        QFETCH(std::vector<int>, found);
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        ViewerWindow *viewer = f.open();
        viewer->findChild<QLineEdit *>(QStringLiteral("search"))->setText(typed);
        // The search takes effect later, so it is awaited; the range boxes below apply at once.
        QTRY_COMPARE(viewer->model()->visibleRecords(), found);
        // Within a range of the boxes, both apply.
        viewer->findChild<QCheckBox *>(QStringLiteral("useRange"))->setChecked(true);
        viewer->findChild<QDateTimeEdit *>(QStringLiteral("from"))
            ->setDateTime(QDateTime(QDate(2026, 4, 1), QTime(9, 0, 10)));
        // The range starts at 9:00:10 and record 0 falls before it, so 0 is dropped from what both
        // filters together must show.
        std::erase(found, 0);
        QCOMPARE(viewer->model()->visibleRecords(), found);
    }

    // The map colours its points on the scale chosen; both read from low to high.
    void mapColourScaleIsChosen()
    {
        const auto colour = [](ViewerMap::Scale scale, double t) {
            return ViewerMap::colourAt(scale, t);
        };
        const QColor low = colour(ViewerMap::Scale::RedYellowGreen, 0);
        const QColor high = colour(ViewerMap::Scale::RedYellowGreen, 1);
        // On RedYellowGreen, red dominates at 0 and green dominates at 1.
        QVERIFY(low.red() > 2 * low.green() && high.green() > 2 * high.red());
        // On Viridis the gray level rises at each of ten steps from 0 to 1, so it reads from dark
        // to light.
        for (int i = 1; i <= 10; ++i)
            QVERIFY(qGray(colour(ViewerMap::Scale::Viridis, i / 10.0).rgb()) >
                    qGray(colour(ViewerMap::Scale::Viridis, (i - 1) / 10.0).rgb()));

        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), fixture(QStringLiteral("gis.dat")));
        ViewerWindow *viewer = f.open();
        showTab(viewer, 1);
        auto *scale = viewer->findChild<QComboBox *>(QStringLiteral("colourScale"));
        QCOMPARE(scale->count(), 2);
        // All the points have the same 生育量G: the middle of the scale.
        const QPoint at = *viewer->map()->positionOf(1);
        for (const ViewerMap::Scale chosen :
             {ViewerMap::Scale::RedYellowGreen, ViewerMap::Scale::Viridis}) {
            // The combo stores each scale's enum value as item data, so findData locates it by
            // that value.
            scale->setCurrentIndex(scale->findData(int(chosen)));
            // The map is rendered to an image and the pixel at record 1 is compared with the
            // scale's middle colour.
            QCOMPARE(viewer->map()->grab().toImage().pixelColor(at),
                     ViewerMap::colourAt(chosen, 0.5));
        }
    }
};

// QTEST_MAIN creates the application object and runs each private slot in turn. A slot ending in
// _data supplies rows for the slot of the same name.
QTEST_MAIN(TstViewer)
#include "tst_viewer.moc"
