#pragma once

#include <QChartView>
#include <QList>

#include <array>
#include <optional>
#include <vector>

class QCategoryAxis;
class QLineSeries;
class QRubberBand;
class QValueAxis;
class RecordTableModel;

// Numeric columns of the records over their date and time. Left drag zooms into a rectangle,
// the wheel zooms, right or middle drag pans, a double click shows everything again; a click on
// a point picks its record (Ctrl adds), Shift and a drag picks the records in the rectangle.
//
// A line breaks where the records pause far longer than their usual interval (a night, days
// between visits). Columns whose values differ by an order of magnitude get an axis each.
class ViewerPlot : public QChartView
{
    Q_OBJECT

  public:
    explicit ViewerPlot(QWidget *parent = nullptr);

    // The columns to plot: the model's columns, fields or derived columns.
    void setColumns(const QList<int> &columns);
    const QList<int> &columns() const { return m_columns; }
    // Plots the records the model shows.
    void rebuild(const RecordTableModel &model);
    // Marks the points of these records (flags indexed by record number). Cheap: the marks are
    // drawn over the chart when it is painted, not kept as chart items.
    void setSelected(const std::vector<char> &selected);

    // Records shown without a readable date and time.
    int leftOut() const { return m_leftOut; }
    int pointCount() const;
    int selectedPointCount() const;
    // Where a record's point of the first plotted column is drawn, in view coordinates; for
    // picking it in tests.
    std::optional<QPoint> positionOf(int record) const;
    // The colour of the n-th plotted column.
    static QColor colourOf(int n);

    void resetZoom();

  signals:
    void recordsPicked(const QList<int> &records, bool add);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

  private:
    struct Point
    {
        double x;
        double y;
        int record;
    };
    struct Curve
    {
        int column;
        QValueAxis *axis;
        std::vector<Point> points; // by x
        // Where each run between long pauses begins (indices into points), and its line.
        std::vector<size_t> runStarts;
        std::vector<QLineSeries *> runs;
    };

    // Gives each line the points of the visible range, thinned to a few per pixel column.
    void updateLines();
    // Ticks at round times and values of the visible ranges, as many as the plot has room for.
    void updateTicks();
    QPointF toValue(const QPoint &pos) const;
    QPoint toView(const QPointF &value, const Curve &curve) const;
    // The nearest point within a few pixels: curve and point index, or -1.
    std::pair<int, int> nearest(const QPoint &pos) const;
    QList<int> recordsIn(const QRect &rect) const;
    // A column's heading in the model.
    QString columnName(int column) const;

    QList<int> m_columns;
    std::vector<Curve> m_curves;
    // An empty series on the time axis and the first value axis, for mapping positions.
    QLineSeries *m_anchor = nullptr;
    QCategoryAxis *m_x = nullptr;
    std::vector<QValueAxis *> m_axes;
    std::vector<char> m_selected;
    int m_leftOut = 0;
    // The ranges that show everything: time from/to (ms), and each value axis's from/to.
    std::array<double, 2> m_home{};
    std::vector<std::pair<double, double>> m_axisHome;
    const RecordTableModel *m_model = nullptr;
    bool m_updatingTicks = false;

    QRubberBand *m_band = nullptr;
    QPoint m_pressAt;
    QPoint m_panFrom;
    enum class Drag { None, Zoom, Pick, Pan } m_drag = Drag::None;
};
