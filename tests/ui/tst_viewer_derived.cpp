/*
 * Checks the viewer's user formulas end to end: a formula typed into its dialog, or found in
 * viewer.ini at opening, becomes a derived column that the table, plot, map, summary and GeoJSON
 * export all use. Fixture writes a three-record download into a TestEnv and opens it through
 * Windows. withEditor reaches the modal dialog by queuing its work on a zero-delay timer before
 * the menu action starts the dialog's own event loop. Tests that start from saved formulas write
 * viewer.ini before calling open(), so the viewer reads them when it opens.
 */
#include "export/derivedcolumns.h"
#include "export/recordtablemodel.h"
#include "files/cp932.h"
#include "testenv.h"
#include "ui/formulaeditor.h"
#include "ui/viewermap.h"
#include "ui/viewerplot.h"
#include "ui/viewersummary.h"
#include "ui/viewerwindow.h"
#include "ui/windows.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

// The user's formulas in the viewer: added and removed in their dialog, kept in viewer.ini, and
// shown as table columns, plot lines and map colours like the record's own numeric fields.
class TstViewerDerived : public QObject
{
    Q_OBJECT

  private:
    // Three records 100 m apart whose 下3 / 上3 is 0.25, 0.5 and empty (上3 is 0).
    static QByteArray download()
    {
        // The header lines come first, then one tab-separated line per record.
        QString text = QStringLiteral("SN\t1\r\nDATA  3\r\ncols\r\n");
        // The ratio 下3 / 上3 works out to 10/40 = 0.25, 10/20 = 0.5 and 5/0, which the tests expect
        // to be an empty cell.
        const QStringList up{"40", "20", "0"};
        const QStringList down{"10", "10", "5"};
        // For each record, %1 is i + 1 in the ID, time and other fields, and the latitude grows by
        // 0.001 per record (i = 1 gives 35.6810).
        for (int i = 0; i < 3; ++i)
            text +=
                QStringLiteral("%1\t%1\t2026/04/01\t09:0%1:00\t1\t1\t1\t1\t%2\t%3\t1.4\t1.45\t1\t"
                               "%4\tN\t139.76\tE\t40\t52.5\t50\t45\tc\t10\t00\r\n")
                    .arg(i + 1)
                    .arg(up[i], down[i])
                    .arg(35.68 + i * 0.001, 0, 'f', 4);
        // The text is turned into bytes through Cp932::encode before open() writes it as DL.dat.
        return Cp932::encode(text);
    }

    // t is declared before windows, so it is built first and can hand windows its env and state,
    // and it is destroyed after windows.
    struct Fixture
    {
        TestEnv t;
        Windows windows{t.env, t.state};

        // refreshNow brings the table, plot and map up to date before any check reads them.
        ViewerWindow *open()
        {
            t.writeFile(QStringLiteral("DL.dat"), download());
            windows.openViewer(t.path(QStringLiteral("DL.dat")));
            ViewerWindow *viewer = viewerOf(windows);
            viewer->resize(1000, 760);
            viewer->refreshNow();
            return viewer;
        }
        // Tests write saved formulas and map settings to this path before open().
        QString ini() const { return t.path(QStringLiteral("viewer.ini")); }
    };

    // Opens the formulas' dialog from the menu and works it while it runs.
    static void withEditor(ViewerWindow *viewer, const std::function<void(FormulaEditor *)> &work)
    {
        // worked is captured by reference, which is valid because trigger() returns only after the
        // dialog closes.
        bool worked = false;
        // With a delay of 0, this runs inside the dialog's modal loop, so the dialog is already
        // the active modal widget.
        QTimer::singleShot(0, viewer, [&] {
            // Closed however the work ends, so that a failed check cannot leave it running.
            const auto close = qScopeGuard([] {
                // Closing the modal widget ends its loop, which lets trigger() return.
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            });
            auto *editor = qobject_cast<FormulaEditor *>(QApplication::activeModalWidget());
            QVERIFY(editor);
            work(editor);
            // A failed QVERIFY or QCOMPARE returns only from this lambda, so the result is carried
            // out through worked and checked again below.
            worked = !QTest::currentTestFailed();
        });
        viewer->findChild<QAction *>(QStringLiteral("editFormulas"))->trigger();
        QVERIFY(worked);
    }

    // Fills the two fields and clicks Add, as a user would.
    static void type(FormulaEditor *editor, const QString &name, const QString &text)
    {
        editor->findChild<QLineEdit *>(QStringLiteral("formulaName"))->setText(name);
        editor->findChild<QLineEdit *>(QStringLiteral("formulaText"))->setText(text);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("addFormula")),
                          Qt::LeftButton);
    }

    // Gives the texts of the plot's column list in list order.
    static QStringList plotChoices(ViewerWindow *viewer)
    {
        auto *list = viewer->findChild<QListWidget *>(QStringLiteral("plotColumns"));
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }

    // Checks the named entry, unchecks every other one, then refreshes so the plot draws only that
    // column.
    static void plotOnly(ViewerWindow *viewer, const QString &name)
    {
        auto *list = viewer->findChild<QListWidget *>(QStringLiteral("plotColumns"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(list->item(i)->text() == name ? Qt::Checked
                                                                       : Qt::Unchecked);
        viewer->refreshNow();
    }

  private slots:
    void formulaShowsInTablePlotAndMap()
    {
        Fixture f;
        ViewerWindow *viewer = f.open();
        RecordTableModel *model = viewer->model();

        withEditor(viewer, [](FormulaEditor *editor) {
            // A refusal is shown with its position, and the dialog stays for the correction.
            type(editor, QStringLiteral("比"), QStringLiteral("下3 / 上3 +"));
            // The trailing "+" leaves the expression unfinished, and the message gives the
            // parser's reason.
            QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("formulaError"))->text(),
                     QStringLiteral("式を読めません: Unexpected end of expression（式の終わり）"));
            QVERIFY(editor->isVisible());
            // A refused formula adds nothing, so only the indices remain.
            QCOMPARE(editor->columns().size(), DerivedColumns::kIndexCount);
            type(editor, QStringLiteral("比"), QStringLiteral("下3 / 上3"));
            QVERIFY(editor->findChild<QLabel *>(QStringLiteral("formulaError"))->text().isEmpty());
            // The list shows only formulas, not the indices.
            QCOMPARE(editor->findChild<QListWidget *>(QStringLiteral("formulaList"))->count(), 1);
        });

        // The table: a column after the fields and the indices.
        const int column = model->columnOfDerived(DerivedColumns::kIndexCount);
        // Derived entry kIndexCount is the first formula, placed after the indices.
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), QStringLiteral("比"));
        QCOMPARE(viewer->derivedColumns().indexOf(u"比"), DerivedColumns::kIndexCount);
        // The third record divides by 上3 = 0, so its cell stays empty.
        const QStringList cells{"0.25", "0.5", ""};
        for (int row = 0; row < 3; ++row)
            QCOMPARE(model->index(row, column).data().toString(), cells[row]);

        // The plot: the two records with a value.
        QVERIFY(plotChoices(viewer).contains(QStringLiteral("比")));
        plotOnly(viewer, QStringLiteral("比"));
        // The record with no value gives no point.
        QCOMPARE(viewer->plot()->pointCount(), 2);

        // The map: low and high ends of the scale, and the no-value grey for the empty one.
        viewer->tabs()->setCurrentIndex(1);
        auto *colour = viewer->findChild<QComboBox *>(QStringLiteral("colourColumn"));
        colour->setCurrentIndex(colour->findText(QStringLiteral("比")));
        viewer->refreshNow();
        // grab() renders the map widget so that single pixels can be read.
        const QImage map = viewer->map()->grab().toImage();
        const ViewerMap::Scale scale = viewer->map()->scaleShown();
        // Record 0 (0.25) is the scale's low end and record 1 (0.5) its high end.
        QCOMPARE(map.pixelColor(*viewer->map()->positionOf(0)), ViewerMap::colourAt(scale, 0));
        QCOMPARE(map.pixelColor(*viewer->map()->positionOf(1)), ViewerMap::colourAt(scale, 1));
        QCOMPARE(map.pixelColor(*viewer->map()->positionOf(2)), QColor(160, 160, 160));
    }

    void formulasAreKeptAndRemoved()
    {
        Fixture f;
        {
            // The map's own group, and a kept formula that no longer reads.
            QSettings settings(f.ini(), QSettings::IniFormat);
            // A key outside the formulas group, used later to check that saving formulas leaves it
            // alone.
            settings.setValue(QStringLiteral("map/colour"), QStringLiteral("NDVI"));
            settings.beginWriteArray(QStringLiteral("formulas"));
            settings.setArrayIndex(0);
            settings.setValue(QStringLiteral("name"), QStringLiteral("古い"));
            // The unclosed parenthesis keeps this formula from being read.
            settings.setValue(QStringLiteral("text"), QStringLiteral("(上3"));
            settings.setArrayIndex(1);
            settings.setValue(QStringLiteral("name"), QStringLiteral("比"));
            settings.setValue(QStringLiteral("text"), QStringLiteral("下3 / 上3"));
            settings.endArray();
        }
        ViewerWindow *viewer = f.open();
        // Only 比 is loaded next to the indices, and the status bar names the one that was dropped.
        QCOMPARE(viewer->derivedColumns().size(), DerivedColumns::kIndexCount + 1);
        QCOMPARE(viewer->statusBar()->currentMessage(),
                 QStringLiteral("読めない式を除きました: 古い"));
        QVERIFY(plotChoices(viewer).contains(QStringLiteral("比")));

        // Plotted and coloured by, then removed: the choices fall back, nothing stale is left.
        plotOnly(viewer, QStringLiteral("比"));
        auto *colour = viewer->findChild<QComboBox *>(QStringLiteral("colourColumn"));
        colour->setCurrentIndex(colour->findText(QStringLiteral("比")));
        // After the add, the list holds 比 and then 差, so row 0 removes 比.
        withEditor(viewer, [](FormulaEditor *editor) {
            type(editor, QStringLiteral("差"), QStringLiteral("上3 - 下3"));
            auto *list = editor->findChild<QListWidget *>(QStringLiteral("formulaList"));
            list->setCurrentRow(0);
            QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("removeFormula")),
                              Qt::LeftButton);
            QCOMPARE(list->count(), 1);
        });
        // The refresh lets the plot and the colour choice drop the removed column.
        viewer->refreshNow();
        QCOMPARE(viewer->derivedColumns().size(), DerivedColumns::kIndexCount + 1);
        // The remaining formula, 差, is now the table's last column.
        QCOMPARE(viewer->model()->headerData(viewer->model()->columnCount() - 1, Qt::Horizontal),
                 QVariant(QStringLiteral("差")));
        QVERIFY(!plotChoices(viewer).contains(QStringLiteral("比")));
        QCOMPARE(colour->findText(QStringLiteral("比")), -1);
        // With its column gone, the colour choice falls back to the first entry.
        QCOMPARE(colour->currentIndex(), 0);
        // The only checked plot column was 比, so nothing is plotted.
        QCOMPARE(viewer->plot()->pointCount(), 0);

        // Kept as the dialog left them; the map's group is untouched.
        QSettings settings(f.ini(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("map/colour")), QVariant(QStringLiteral("NDVI")));
        DerivedColumns kept;
        // loadFormulas returns the names it could not read; an empty list means every formula was
        // read.
        QCOMPARE(loadFormulas(f.ini(), kept), QStringList());
        QCOMPARE(kept.size(), DerivedColumns::kIndexCount + 1);
        QCOMPARE(kept.column(DerivedColumns::kIndexCount).formula, QStringLiteral("上3 - 下3"));
    }

    // A kept formula reaches what the viewer makes of the records: the summary's columns, the
    // map by ID and the exports, which name it with its formula.
    void formulaReachesSummaryMapAndExports()
    {
        // This time the formula comes only from viewer.ini, with no dialog involved.
        Fixture f;
        {
            QSettings settings(f.ini(), QSettings::IniFormat);
            settings.beginWriteArray(QStringLiteral("formulas"));
            settings.setArrayIndex(0);
            settings.setValue(QStringLiteral("name"), QStringLiteral("比"));
            settings.setValue(QStringLiteral("text"), QStringLiteral("下3 / 上3"));
            settings.endArray();
        }
        ViewerWindow *viewer = f.open();

        auto *summary = viewer->findChild<ViewerSummary *>();
        QVERIFY(summary);
        QStringList offered;
        for (int i = 0; i < summary->columnList()->count(); ++i)
            offered << summary->columnList()->item(i)->text();
        QVERIFY(offered.contains(QStringLiteral("比")));

        // The map by ID, coloured by the formula's mean: the records are one ID each, so the
        // two with a value lie at the scale's ends and the third has none.
        viewer->tabs()->setCurrentIndex(1);
        auto *colour = viewer->findChild<QComboBox *>(QStringLiteral("colourColumn"));
        colour->setCurrentIndex(colour->findText(QStringLiteral("比")));
        auto *byId = viewer->findChild<QComboBox *>(QStringLiteral("mapById"));
        QVERIFY(byId);
        byId->setCurrentIndex(1);
        viewer->refreshNow();
        // Each record is its own ID, so all three appear, including the one with no value.
        QCOMPARE(viewer->map()->pointCount(), 3);
        const QImage map = viewer->map()->grab().toImage();
        const ViewerMap::Scale scale = viewer->map()->scaleShown();
        QCOMPARE(map.pixelColor(*viewer->map()->positionOf(0)), ViewerMap::colourAt(scale, 0));
        QCOMPARE(map.pixelColor(*viewer->map()->positionOf(1)), ViewerMap::colourAt(scale, 1));

        const QString out = f.t.path(QStringLiteral("out.geojson"));
        // The queued answer stands in for the user's reply to the save dialog.
        f.t.files.answers.push_back(out);
        QAction *geojson = nullptr;
        // The action is found by its menu text.
        for (QAction *action : viewer->findChildren<QAction *>())
            if (action->text() == QStringLiteral("GeoJSON形式で書き出し..."))
                geojson = action;
        QVERIFY(geojson);
        geojson->trigger();
        const QJsonObject written =
            QJsonDocument::fromJson(f.t.readFile(QStringLiteral("out.geojson"))).object();
        // The export lists each formula's name with its text.
        QCOMPARE(written.value(QStringLiteral("formulas")).toObject().value(QStringLiteral("比")),
                 QJsonValue(QStringLiteral("下3 / 上3")));
        const QJsonArray features = written.value(QStringLiteral("features")).toArray();
        QCOMPARE(features.size(), 3);
        const auto ratioOf = [&features](int i) {
            return features[i]
                .toObject()
                .value(QStringLiteral("properties"))
                .toObject()
                .value(QStringLiteral("比"));
        };
        QCOMPARE(ratioOf(0), QJsonValue(0.25));
        QCOMPARE(ratioOf(1), QJsonValue(0.5));
        // The division by zero is written as JSON null.
        QVERIFY(ratioOf(2).isNull());
    }
};

// QTEST_MAIN builds the QApplication that the widgets need and runs each private slot as a test.
QTEST_MAIN(TstViewerDerived)
#include "tst_viewer_derived.moc"
