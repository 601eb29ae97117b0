#include "export/recordtablemodel.h"
#include "testenv.h"
#include "ui/viewermap.h"
#include "ui/viewersummary.h"
#include "ui/viewerwindow.h"
#include "ui/windows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cmath>

// The 「集計」 tab as the user meets it: it follows the viewer's filters, sorts, picks an ID's
// records; and the map's one point per ID.
class TstViewerSummary : public QObject
{
    Q_OBJECT

  private:
    // Two plots: "10" (records 0, 1, growth 50 and 52) and "2" (records 2, 3, growth 40 and 44,
    // the second on 4/02), about a kilometre apart.
    static QByteArray download()
    {
        struct R
        {
            const char *id, *date, *latitude, *longitude, *growth;
        };
        const R rows[] = {{"10", "2026/04/01", "35.0000", "139.0000", "50.0"},
                          {"10", "2026/04/01", "35.0002", "139.0002", "52.0"},
                          {"2", "2026/04/01", "35.0100", "139.0100", "40.0"},
                          {"2", "2026/04/02", "35.0120", "139.0102", "44.0"}};
        QByteArray text = "SN\t1\r\nDATA  4\r\ncols\r\n";
        int n = 0;
        for (const R &r : rows)
            text += QByteArray::number(++n) + '\t' + r.id + '\t' + r.date +
                    "\t09:00:00\t1\t1\t1\t1\t1\t1\t1\t1\t3\t" + r.latitude + "\tN\t" + r.longitude +
                    "\tE\t40\t52.5\t" + r.growth + "\t36.0\tc\t10\t00\r\n";
        return text;
    }

    struct Fixture
    {
        TestEnv t;
        Windows windows{t.env, t.state};

        ViewerWindow *open()
        {
            t.writeFile(QStringLiteral("DL.dat"), download());
            windows.openViewer(t.path(QStringLiteral("DL.dat")));
            ViewerWindow *viewer = viewerOf(windows);
            viewer->resize(1000, 760);
            viewer->refreshNow();
            return viewer;
        }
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

    static QString cell(ViewerWindow *viewer, int row, int column)
    {
        SummaryTableModel *model = viewer->summary()->model();
        return model->data(model->index(row, column)).toString();
    }

    static void showTab(ViewerWindow *viewer, int index)
    {
        viewer->tabs()->setCurrentIndex(index);
        viewer->refreshNow();
    }

    // The columns of 生育量G's figures, the first chosen column.
    static constexpr int kGrowthCount = SummaryTableModel::kFixedColumns;
    static constexpr int kGrowthMean = kGrowthCount + 1;

  private slots:
    void followsFiltersSortsAndPicks()
    {
        Fixture f;
        ViewerWindow *viewer = f.open();
        SummaryTableModel *model = viewer->summary()->model();
        // Built only once the tab is shown.
        QCOMPARE(model->rowCount(), 0);
        showTab(viewer, 2);
        QCOMPARE(model->rowCount(), 2);
        // The default columns, IDs in natural order.
        QCOMPARE(model->columnCount(),
                 SummaryTableModel::kFixedColumns + 3 * SummaryTableModel::kFiguresPerColumn);
        QCOMPARE(model->headerData(kGrowthMean, Qt::Horizontal).toString(),
                 QStringLiteral("生育量G\n平均"));
        QCOMPARE(cell(viewer, 0, 0), QStringLiteral("2"));
        QCOMPARE(cell(viewer, 0, kGrowthMean), QStringLiteral("42"));
        QCOMPARE(cell(viewer, 1, 0), QStringLiteral("10"));
        QCOMPARE(cell(viewer, 1, kGrowthMean), QStringLiteral("51"));
        QCOMPARE(cell(viewer, 0, 3), QStringLiteral("2026/04/02 09:00:00"));

        // The search leaves one record of plot 2.
        viewer->findChild<QLineEdit *>(QStringLiteral("search"))->setText(QStringLiteral("04/02"));
        QTRY_COMPARE(viewer->model()->rowCount(), 1);
        viewer->refreshNow();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(cell(viewer, 0, 1), QStringLiteral("1"));
        QCOMPARE(cell(viewer, 0, kGrowthMean), QStringLiteral("44"));
        viewer->findChild<QLineEdit *>(QStringLiteral("search"))->clear();
        QTRY_COMPARE(viewer->model()->rowCount(), 4);
        viewer->refreshNow();
        QCOMPARE(model->rowCount(), 2);

        // Sorted by a figure, either way.
        viewer->summary()->table()->sortByColumn(kGrowthMean, Qt::DescendingOrder);
        QCOMPARE(cell(viewer, 0, 0), QStringLiteral("10"));
        viewer->summary()->table()->sortByColumn(kGrowthMean, Qt::AscendingOrder);
        QCOMPARE(cell(viewer, 0, 0), QStringLiteral("2"));

        // A row activated selects its ID's records.
        emit viewer->summary()->table()->activated(model->index(0, 0));
        QCOMPARE(f.selected(), (std::vector<int>{2, 3}));

        // Another choice of columns.
        auto *list = viewer->findChild<QListWidget *>(QStringLiteral("summaryColumns"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(
                list->item(i)->text() == QStringLiteral("上1") ? Qt::Checked : Qt::Unchecked);
        viewer->refreshNow();
        QCOMPARE(model->columnCount(),
                 SummaryTableModel::kFixedColumns + SummaryTableModel::kFiguresPerColumn);
        QCOMPARE(model->headerData(kGrowthCount, Qt::Horizontal).toString(),
                 QStringLiteral("上1\n件数"));
    }

    void mapShowsOnePointPerId()
    {
        Fixture f;
        ViewerWindow *viewer = f.open();
        showTab(viewer, 1);
        QCOMPARE(viewer->map()->pointCount(), 4);
        auto *mode = viewer->findChild<QComboBox *>(QStringLiteral("mapById"));
        auto *statistic = viewer->findChild<QComboBox *>(QStringLiteral("mapStatistic"));
        QVERIFY(!statistic->isEnabled());
        mode->setCurrentIndex(1);
        QVERIFY(statistic->isEnabled());
        viewer->refreshNow();
        QCOMPARE(viewer->map()->pointCount(), 2);
        // Each ID's point lies midway between its records: 35.0001° and 35.0110°, where the
        // first records are 0.0100° apart.
        const QPointF a = viewer->map()->metresOf(0);
        const QPointF b = viewer->map()->metresOf(1);
        QVERIFY2(std::abs(std::abs(b.y() - a.y()) - 0.0109 * 111195) < 30,
                 qPrintable(QString::number(b.y() - a.y())));

        // A click on plot 2's point picks both its records; the filter then shows only one.
        const auto point = viewer->map()->positionOf(2);
        QVERIFY(point);
        QTest::mouseClick(viewer->map(), Qt::LeftButton, {}, *point);
        QCOMPARE(f.selected(), (std::vector<int>{2, 3}));
        QCOMPARE(viewer->map()->selectedPointCount(), 1);
        // A record of the ID that is not its point's own marks the point as well.
        viewer->selectRecords({1}, false);
        QCOMPARE(viewer->map()->selectedPointCount(), 1);
        viewer->selectRecords({3}, false);
        QCOMPARE(viewer->map()->selectedPointCount(), 1);

        viewer->findChild<QLineEdit *>(QStringLiteral("search"))->setText(QStringLiteral("04/02"));
        QTRY_COMPARE(viewer->model()->rowCount(), 1);
        viewer->refreshNow();
        QCOMPARE(viewer->map()->pointCount(), 1);
        QVERIFY(viewer->map()->positionOf(3));

        mode->setCurrentIndex(0);
        viewer->refreshNow();
        QCOMPARE(viewer->map()->pointCount(), 1);
    }
};

QTEST_MAIN(TstViewerSummary)
#include "tst_viewer_summary.moc"
