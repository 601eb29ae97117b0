/*
 * Drives the viewer end to end and inspects the chart it paints. Each test builds a Fixture, which
 * writes a generated download to a file, opens it through Windows, sizes and refreshes the viewer,
 * and renders the plot so its layout settles before anything is read. The tests then look at the
 * plot's scene: visible text items below and to the left of the plot area, the line series per
 * column name, the vertical axes, pen colours and grabbed pixels. plotColumns changes which
 * columns are charted, then refreshes and settles, so readings taken after it see the new series.
 */
#include "export/recordtablemodel.h"
#include "testenv.h"
#include "ui/viewermap.h"
#include "ui/viewerplot.h"
#include "ui/viewerwindow.h"
#include "ui/windows.h"

#include <QAbstractSeries>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QValueAxis>

#include <cmath>

// The time plot as it is painted: its time and value axes, lines broken at long pauses, an axis
// for each order of magnitude, colours apart, and marks of a selection of any size.
class TstViewerPlot : public QObject
{
    Q_OBJECT

  private:
    // A download of records at a fixed interval from 09:00, in sessions on successive days,
    // with 生育量G about 50, 葉色値L about 45 and 上1 about 1200.
    static QByteArray download(int records, int seconds, int perDay)
    {
        // The header carries the record count after two spaces, and a column line the tests never
        // read.
        QByteArray text = "SN\t1\r\nDATA  " + QByteArray::number(records) + "\r\ncols\r\n";
        for (int i = 0; i < records; ++i) {
            // Record i falls on day i / perDay, at 09:00 plus (i % perDay) * seconds. For example,
            // with perDay 100 and seconds 30, record 150 is on the second day at 09:25:00, because
            // 50 * 30 = 1500 s.
            const QDateTime when = QDateTime(QDate(2026, 4, 1 + i / perDay), QTime(9, 0))
                                       .addSecs(static_cast<qint64>(i % perDay) * seconds);
            // The first arg fills both %1 markers, and the two-string arg then fills %2 and %3. %4
            // is the value shown as 上1 and ranges from 1200 to 1296. %5 ranges from 50.0 to 55.9
            // and %6 from 45.0 to 48.9.
            text += QStringLiteral("%1\t%1\t%2\t%3\t%4\t1180\t2300\t2280\t3400\t3380\t1.4\t1.45\t"
                                   "1\t35.68\tN\t139.76\tE\t40\t52.5\t%5\t%6\tc\t10\t00\r\n")
                        .arg(i + 1)
                        .arg(when.toString(QStringLiteral("yyyy/MM/dd")),
                             when.toString(QStringLiteral("HH:mm:ss")))
                        .arg(1200 + i % 97)
                        .arg(50.0 + (i % 60) / 10.0, 0, 'f', 1)
                        .arg(45.0 + (i % 40) / 10.0, 0, 'f', 1)
                        .toLatin1();
        }
        return text;
    }

    struct Fixture
    {
        TestEnv t;
        // windows is built from members of t, so t must stay declared before it.
        Windows windows{t.env, t.state};

        // The viewer is resized before refreshNow so the chart lays out at the size under test.
        ViewerWindow *open(const QByteArray &bytes, QSize size = {1000, 760})
        {
            t.writeFile(QStringLiteral("DL.dat"), bytes);
            windows.openViewer(t.path(QStringLiteral("DL.dat")));
            ViewerWindow *viewer = viewerOf(windows);
            viewer->resize(size);
            viewer->refreshNow();
            settle(viewer);
            return viewer;
        }
        static void settle(ViewerWindow *viewer)
        {
            // grab renders the plot, which makes the chart lay out its axes and labels.
            // Alternating it with event processing three times lets queued updates run before the
            // scene is read.
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::processEvents();
                viewer->plot()->grab();
            }
        }
    };

    static void plotColumns(ViewerWindow *viewer, const QStringList &names)
    {
        // Every item gets a state, so columns missing from names are unchecked rather than left as
        // they were.
        auto *list = viewer->findChild<QListWidget *>(QStringLiteral("plotColumns"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(names.contains(list->item(i)->text()) ? Qt::Checked
                                                                               : Qt::Unchecked);
        viewer->refreshNow();
        Fixture::settle(viewer);
    }

    // The texts the chart shows: visible text items within the view.
    static QStringList paintedTexts(ViewerPlot *plot, const QRectF &within)
    {
        QStringList texts;
        for (QGraphicsItem *item : plot->scene()->items()) {
            // Items are placed by the centre of their scene rectangle, and hidden items are
            // skipped.
            if (!item->isVisible() || !within.contains(item->sceneBoundingRect().center()))
                continue;
            // Both kinds of text item are collected, and any other graphics item is ignored.
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
                texts << text->toPlainText();
            else if (auto *simple = dynamic_cast<QGraphicsSimpleTextItem *>(item))
                texts << simple->text();
        }
        return texts;
    }

    static QRectF plotArea(ViewerPlot *plot)
    {
        // plotArea is in chart coordinates. Mapping it to the scene makes it comparable with the
        // sceneBoundingRect values used by paintedTexts.
        return plot->chart()->mapToScene(plot->chart()->plotArea()).boundingRect();
    }

    static QList<QLineSeries *> linesOf(ViewerPlot *plot, const QString &name)
    {
        QList<QLineSeries *> lines;
        // A column broken into runs has several series with the same name, and all of them are
        // returned. The cast assumes each one is a line series.
        for (QAbstractSeries *series : plot->chart()->series())
            if (series->name() == name)
                lines << static_cast<QLineSeries *>(series);
        return lines;
    }

  private slots:
    void axesShowTimesNamesAndRoundValues_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("perDay");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("timeLabel");
        // The simulator's pace within one morning; a full download over ten days; narrow.
        QTest::newRow("one morning")
            << 240 << 15 << 240 << QSize(1000, 760) << QStringLiteral(R"(^\d\d:\d\d$)");
        // With 32767 records at 1 s and 3600 per day, the data spans ten days: 32767 / 3600 is
        // about 9.1. The labels are then day/month, with an optional time.
        QTest::newRow("full download") << 32767 << 1 << 3600 << QSize(1000, 760)
                                       << QStringLiteral(R"(^\d\d/\d\d( \d\d:\d\d)?$)");
        QTest::newRow("small window")
            << 240 << 15 << 240 << QSize(520, 420) << QStringLiteral(R"(^\d\d:\d\d$)");
    }

    void axesShowTimesNamesAndRoundValues()
    {
        QFETCH(int, records);
        QFETCH(int, seconds);
        QFETCH(int, perDay);
        QFETCH(QSize, size);
        QFETCH(QString, timeLabel);
        Fixture f;
        ViewerWindow *viewer = f.open(download(records, seconds, perDay), size);
        ViewerPlot *plot = viewer->plot();
        const QRectF area = plotArea(plot);
        QVERIFY(area.width() > 100);

        // Below the plot: times, at least three, all different, none cut short.
        const QStringList below =
            paintedTexts(plot, QRectF(area.left() - 40, area.bottom(), area.width() + 80, 1000));
        const QRegularExpression time(timeLabel);
        QStringList times;
        for (const QString &text : below)
            if (time.match(text).hasMatch())
                times << text;
        QVERIFY2(times.size() >= 3, qPrintable(below.join(u'|')));
        // A repeated label would mean two ticks rendered to the same text.
        QCOMPARE(QSet<QString>(times.begin(), times.end()).size(), times.size());
        // An ellipsis would mean a label was cut short to fit.
        QVERIFY(!below.join(QString()).contains(QStringLiteral("...")));

        // Left of it: the column's name and values 1, 2 or 5 times a power of ten apart.
        const QStringList left =
            paintedTexts(plot, QRectF(0, area.top() - 10, area.left(), area.height() + 20));
        QVERIFY2(left.contains(QStringLiteral("生育量G")), qPrintable(left.join(u'|')));
        QList<double> values;
        for (const QString &text : left) {
            bool ok = false;
            // Non-numeric texts, such as the column name, are dropped here.
            const double value = text.toDouble(&ok);
            if (ok)
                values << value;
        }
        std::sort(values.begin(), values.end());
        QVERIFY2(values.size() >= 3, qPrintable(left.join(u'|')));
        // The step is taken from the two smallest labels. The loop below then checks every label
        // against it.
        const double step = values[1] - values[0];
        // Dividing by the step's power of ten leaves its leading figure. For example, a step of
        // 0.5 gives floor(log10 0.5) = -1, and 0.5 / 0.1 = 5.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
        QVERIFY2(qFuzzyCompare(mantissa, 1.0) || qFuzzyCompare(mantissa, 2.0) ||
                     qFuzzyCompare(mantissa, 5.0),
                 qPrintable(QString::number(step)));
        for (const double value : values) {
            const double ratio = value / step;
            // Each label must be a whole multiple of the step. For example, 50 and 52 with step 2
            // give ratios 25 and 26.
            QVERIFY2(std::abs(ratio - std::round(ratio)) < 1e-6, qPrintable(left.join(u'|')));
        }
    }

    void linesBreakAtLongPauses_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("perDay");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("runs");
        // A day each for three days: three runs; one long session: one.
        QTest::newRow("three field days") << 30 << 100 << 300 << 3;
        QTest::newRow("one session") << 30 << 300 << 300 << 1;
        // Hourly records through a night stay one line: the pause is not long for them.
        QTest::newRow("hourly") << 3600 << 20 << 20 << 1;
    }

    void linesBreakAtLongPauses()
    {
        QFETCH(int, seconds);
        QFETCH(int, perDay);
        QFETCH(int, records);
        QFETCH(int, runs);
        Fixture f;
        ViewerWindow *viewer = f.open(download(records, seconds, perDay));
        const QList<QLineSeries *> lines = linesOf(viewer->plot(), QStringLiteral("生育量G"));
        // The number of series with that name is the number of runs.
        QCOMPARE(lines.size(), runs);
        int points = 0;
        for (QLineSeries *line : lines) {
            points += static_cast<int>(line->count());
            // All runs of a column share the first run's colour.
            QCOMPARE(line->pen().color(), lines.first()->pen().color());
        }
        // The runs together hold every record exactly once.
        QCOMPARE(points, records);
    }

    // 生育量G and 葉色値L (tens) share an axis; 上1 (thousands) gets its own, with the name of
    // its column painted beside it.
    void columnsApartByMagnitudeGetTheirOwnAxis()
    {
        Fixture f;
        ViewerWindow *viewer = f.open(download(240, 15, 240));
        ViewerPlot *plot = viewer->plot();
        plotColumns(viewer,
                    {QStringLiteral("生育量G"), QStringLiteral("葉色値L"), QStringLiteral("上1")});
        const QStringList texts = paintedTexts(plot, plot->scene()->sceneRect());
        QVERIFY2(texts.contains(QStringLiteral("生育量G・葉色値L")), qPrintable(texts.join(u'|')));
        QVERIFY(texts.contains(QStringLiteral("上1")));
        QCOMPARE(plot->chart()->axes(Qt::Vertical).size(), 2);
        // The test takes the last axis attached to 上1's first series as its vertical one.
        auto *own = static_cast<QValueAxis *>(
            linesOf(plot, QStringLiteral("上1")).first()->attachedAxes().last());
        // Values of 1200 to 1296 must give an axis fitted to them, not one shared with the tens.
        QVERIFY(own->min() > 1000 && own->max() < 1400);
    }

    // The thirteen numeric fields and the six indices.
    void nineteenColumnsHaveNineteenColours()
    {
        Fixture f;
        ViewerWindow *viewer = f.open(download(50, 15, 50));
        auto *list = viewer->findChild<QListWidget *>(QStringLiteral("plotColumns"));
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << list->item(i)->text();
        // Selecting every listed column puts all of them on the chart at once.
        QCOMPARE(all.size(), 19);
        plotColumns(viewer, all);
        QSet<QRgb> colours;
        for (const QString &name : all)
            colours.insert(linesOf(viewer->plot(), name).first()->pen().color().rgb());
        QCOMPARE(colours.size(), 19);
    }

    // Selecting every record of a full download adds nothing to the chart: the marks are
    // painted over it. The plot, hidden behind the map's tab, is not painted meanwhile.
    void selectingAllAddsNoChartItems()
    {
        Fixture f;
        ViewerWindow *viewer = f.open(download(32767, 1, 3600));
        ViewerPlot *plot = viewer->plot();
        plotColumns(viewer,
                    {QStringLiteral("生育量G"), QStringLiteral("葉色値L"), QStringLiteral("上1")});
        // These counts are taken before selecting, to compare against afterwards.
        const qsizetype items = plot->scene()->items().size();
        const qsizetype series = plot->chart()->series().size();

        viewer->table()->selectAll();
        // Three charted columns times 32767 records gives 98301 selected points.
        QCOMPARE(plot->selectedPointCount(), 3 * 32767);
        Fixture::settle(viewer);
        QCOMPARE(plot->scene()->items().size(), items);
        QCOMPARE(plot->chart()->series().size(), series);

        // Tab 1 is taken to be the map, which hides the plot.
        viewer->tabs()->setCurrentIndex(1);
        viewer->refreshNow();
        // Clearing first ensures the following selectAll is a real change.
        viewer->table()->clearSelection();
        int paints = 0;
        struct Counter : QObject
        {
            int *count;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*count;
                // Returning false lets each paint proceed; the filter only counts.
                return false;
            }
        } counter;
        counter.count = &paints;
        plot->viewport()->installEventFilter(&counter);
        viewer->table()->selectAll();
        QCoreApplication::processEvents();
        QCOMPARE(paints, 0);
        // The map still receives the whole selection, so the missing paints are not due to a lost
        // selection.
        QCOMPARE(viewer->map()->selectedPointCount(), 32767);
    }

    // A selected record is marked where its point is drawn.
    void selectionIsPainted()
    {
        Fixture f;
        ViewerWindow *viewer = f.open(download(240, 15, 240));
        ViewerPlot *plot = viewer->plot();
        viewer->selectRecords({120}, false);
        // positionOf gives an optional point for record 120 on the viewport.
        const auto at = plot->positionOf(120);
        QVERIFY(at);
        const QImage image = plot->viewport()->grab().toImage();
        const QColor mark = image.pixelColor(*at);
        QVERIFY2(mark.red() > 180 && mark.green() < 80, qPrintable(mark.name()));
        viewer->table()->clearSelection();
        // Once the selection is cleared, the same pixel must change from the mark's colour.
        QVERIFY(plot->viewport()->grab().toImage().pixelColor(*at) != mark);
    }
};

QTEST_MAIN(TstViewerPlot)
#include "tst_viewer_plot.moc"
