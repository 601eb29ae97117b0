#pragma once

#include "ui/georaster.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class MapTiles;
class QRubberBand;
class QTimer;

// The positions of the records as a scatter in a local equal-distance projection (east in
// metres, scaled by the cosine of the mean latitude; north in metres), so the scale bar is true
// metres. Under the points, a background if one is chosen: XYZ map tiles (Web Mercator, each
// tile placed by its corners' longitudes and latitudes, which at a field's size is true to the
// pixel) or a georeferenced image warped to the view. Without either, or offline with no tile
// cached, the points stand on white as before. Points are coloured by a value with a colour scale,
// and a scale bar in metres. As in web maps, a drag pans and the wheel zooms at the cursor; a
// click picks the nearest record (Ctrl adds), Shift and a drag the records in the rectangle (as in
// the time plot); a right or middle drag pans too, and a double click fits all again.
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

    // The background: tiles from a URL template with {z}, {x} and {y}, or a GeoTIFF; empty for
    // none. The tiles' disk cache is in cacheFolder, empty for the per-user cache folder; set it
    // before the first tiles.
    void setCacheFolder(const QString &cacheFolder) { m_cacheFolder = cacheFolder; }
    void setTiles(const QString &urlTemplate);
    bool setImage(const QString &path, QString *error);
    void clearBackground();
    QString tilesShown() const { return m_tileTemplate; }
    QString imageShown() const;
    // The tile zoom the view asks for, and the fetcher (for tests and measurements).
    int tileZoom() const;
    MapTiles *tiles() const { return m_tiles; }
    // What the last paint said of the background: 「背景地図なし（オフライン）」 or nothing.
    QString backgroundNote() const { return m_note; }
    // The image background is read again a moment after the view stops changing; this reads it
    // at once (before saving the map, and in tests).
    void renderImageNow();

  signals:
    void recordsPicked(const QList<int> &records, bool add);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    QRectF plotArea() const;
    // Pixels per metre and the view position of the centre, fitted to the area and then zoomed
    // and panned by the user.
    double scale() const;
    QPointF toView(QPointF metres) const;
    QPointF toView(double latitude, double longitude) const;
    // The latitude (y) and longitude (x) at a place in the view.
    QPointF lonLatAt(QPointF view) const;
    LonLatBox viewBox() const;
    void fitFrame();
    void viewChanged();
    void drawTiles(QPainter &p, const QRectF &area);
    void drawImage(QPainter &p);
    void drawAttribution(QPainter &p, const QRectF &area, const QString &text);
    int nearest(const QPoint &pos) const;
    void drawColourScale(QPainter &p, const QRectF &area);
    void drawScaleBar(QPainter &p, const QRectF &area);

    std::vector<Point> m_points;
    std::vector<QPointF> m_metres;
    QRectF m_extent; // in metres
    // The projection's centre and metres per degree of longitude there.
    double m_lat0 = 0;
    double m_lon0 = 0;
    double m_east = 1;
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
    // Grab: a left press that is a click until it moves, and then a pan.
    enum class Drag { None, Pick, Grab, Pan } m_drag = Drag::None;

    QString m_cacheFolder;
    QString m_tileTemplate;
    MapTiles *m_tiles = nullptr;
    std::unique_ptr<GeoRaster> m_raster;
    // The image as last read, and the box it covers; drawn stretched while the view moves.
    QImage m_rasterImage;
    LonLatBox m_rasterBox;
    QTimer *m_rasterTimer = nullptr;
    QString m_note;
};
