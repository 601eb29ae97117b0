#pragma once

#include <QChartView>
#include <QList>

#include <array>
#include <optional>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QRubberBand;
class QScatterSeries;
class QValueAxis;
class RecordTableModel;

// Numeric columns of the records over their date and time. Left drag zooms into a rectangle,
// the wheel zooms, right or middle drag pans, a double click shows everything again; a click on
// a point picks its record (Ctrl adds), Shift and a drag picks the records in the rectangle.
class ViewerPlot : public QChartView
{
    Q_OBJECT

  public:
    explicit ViewerPlot(QWidget *parent = nullptr);

    // The columns (field numbers) to plot.
    void setColumns(const QList<int> &columns);
    const QList<int> &columns() const { return m_columns; }
    // Plots the records the model shows.
    void rebuild(const RecordTableModel &model);
    // Marks the points of these records (flags indexed by record number).
    void setSelected(const std::vector<char> &selected);

    // Records shown without a readable date and time.
    int leftOut() const { return m_leftOut; }
    int pointCount() const;
    int selectedPointCount() const;
    // Where a record's point of the first plotted column is drawn, in view coordinates; for
    // picking it in tests.
    std::optional<QPoint> positionOf(int record) const;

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
        QLineSeries *series;
        std::vector<Point> points; // by x
    };

    // Gives each line the points of the visible range, thinned to a few per pixel column.
    void updateLines();
    QPointF toValue(const QPoint &pos) const;
    QPoint toView(const QPointF &value) const;
    // The nearest point within a few pixels: curve and point index, or -1.
    std::pair<int, int> nearest(const QPoint &pos) const;
    QList<int> recordsIn(const QRect &rect) const;

    QList<int> m_columns;
    std::vector<Curve> m_curves;
    QScatterSeries *m_marks = nullptr;
    QDateTimeAxis *m_x = nullptr;
    QValueAxis *m_y = nullptr;
    std::vector<char> m_selected;
    int m_leftOut = 0;
    // The value ranges that show everything: x from/to (ms), y from/to.
    std::array<double, 4> m_home{};
    const RecordTableModel *m_model = nullptr;

    QRubberBand *m_band = nullptr;
    QPoint m_pressAt;
    QPoint m_panFrom;
    enum class Drag { None, Zoom, Pick, Pan } m_drag = Drag::None;
};
