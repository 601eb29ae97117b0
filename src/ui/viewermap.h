#pragma once

#include <QPixmap>
#include <QWidget>

#include <map>

#include <optional>
#include <vector>

class QRubberBand;

// The positions of the records as a scatter in a local equal-distance projection (east in
// metres, scaled by the cosine of the mean latitude; north in metres), with no map tiles, since
// field laptops are often offline. Points are coloured by a value with a colour scale, and a
// scale bar in metres. A click picks the nearest record (Ctrl adds), a left drag the records in
// the rectangle; the wheel zooms, a right or middle drag pans, a double click fits all again.
class ViewerMap : public QWidget
{
    Q_OBJECT

  public:
    struct Point
    {
        int record;
        double latitude;
        double longitude;
        std::optional<double> value;
    };

    // Colour scales that read in order, also in grey: low red through yellow to high green
    // (ColorBrewer's RdYlGn, for vegetation), and dark blue through green to light yellow
    // (viridis-like, also for colour-blind eyes).
    enum class Scale { RedYellowGreen, Viridis };

    explicit ViewerMap(QWidget *parent = nullptr);

    void setScale(Scale scale);
    Scale scaleShown() const { return m_scale; }
    // The colour of t in [0, 1] on a scale.
    static QColor colourAt(Scale scale, double t);

    void setPoints(std::vector<Point> points, const QString &valueName);
    void setSelected(const std::vector<char> &selected);
    int pointCount() const { return static_cast<int>(m_points.size()); }
    int selectedPointCount() const;
    // Where a record's point is drawn, for picking it in tests.
    std::optional<QPoint> positionOf(int record) const;
    // Metres east and north of the centre of a point (for tests of the projection).
    QPointF metresOf(int index) const { return m_metres[index]; }

  signals:
    void recordsPicked(const QList<int> &records, bool add);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

  private:
    QRectF plotArea() const;
    // Pixels per metre and the view position of the centre, fitted to the area and then zoomed
    // and panned by the user.
    double scale() const;
    QPointF toView(QPointF metres) const;
    int nearest(const QPoint &pos) const;
    void drawColourScale(QPainter &p, const QRectF &area);
    void drawScaleBar(QPainter &p, const QRectF &area);

    std::vector<Point> m_points;
    std::vector<QPointF> m_metres;
    QRectF m_extent; // in metres
    QString m_valueName;
    double m_min = 0;
    double m_max = 0;
    bool m_haveValues = false;
    Scale m_scale = Scale::RedYellowGreen;
    // The points' images by colour step (-1: no value) and selection, made as needed.
    std::map<int, QPixmap> m_stamps;
    std::vector<char> m_selected;

    double m_zoom = 1;
    QPointF m_pan; // in pixels
    QRubberBand *m_band = nullptr;
    QPoint m_pressAt;
    QPoint m_panFrom;
    enum class Drag { None, Pick, Pan } m_drag = Drag::None;
};
