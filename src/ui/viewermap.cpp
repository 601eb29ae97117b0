/*
 * Projects record positions onto a local metre grid around their mean and draws them over an
 * optional background of map tiles or a georeferenced image. setPoints and fitFrame fill m_metres
 * and m_extent. scale, toView and lonLatAt convert between those metres and the plot area, fitted
 * and then zoomed and panned by the user, and all drawing and picking go through them. Each view
 * change goes through viewChanged, which repaints and restarts a short timer, so the image
 * background is read again only once the view rests. Points are painted as cached stamp pixmaps,
 * unselected first and selected on top.
 */
#include "viewermap.h"

#include "ui/maptiles.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Metres per degree of latitude on the mean Earth radius.
constexpr double kMetresPerDegree = 6371008.8 * std::numbers::pi / 180.0;
// A click picks a point only within 8 pixels; nearest compares squared distances against 8
// squared.
constexpr int kPickPixels = 8;
// Movement below 4 pixels, measured as Manhattan length, keeps a press a click rather than a drag.
constexpr int kClickPixels = 4;
// The side of a point's stamp in pixels, and the steps of the colour scale.
constexpr int kStamp = 14;
// A value's level is t times 64 rounded, so there are 65 colour steps, 0 to 64.
constexpr int kLevels = 64;
// Web Mercator: metres per pixel of a 256-pixel tile at zoom 0 on the equator, and the deepest
// zoom the tile servers give.
constexpr double kTileMetres = 2 * std::numbers::pi * 6378137.0 / 256;
constexpr int kMaxTileZoom = 18;
// Tiles for one view, at most; more means a view zoomed far out of the tiles' zoom.
constexpr int kMaxTiles = 400;

// Slippy-map column: longitude -180 maps to 0 and +180 to 2^z; for example, longitude 0 at zoom 1
// gives 1.0, the left edge of the second column.
double tileX(double longitude, int z)
{
    return (longitude + 180.0) / 360.0 * std::ldexp(1.0, z);
}

// Rows count down from the north. Latitude is clamped to ±85.0511, where Web Mercator's square
// world ends, so the tangent stays finite; latitude 0 gives 2^(z-1), the middle row edge.
double tileY(double latitude, int z)
{
    const double phi = std::clamp(latitude, -85.0511, 85.0511) * std::numbers::pi / 180.0;
    return (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2.0 * std::ldexp(1.0, z);
}

// Inverse of tileX: tile column x at zoom z gives the longitude of that column's west edge.
double longitudeOf(double x, int z)
{
    return x / std::ldexp(1.0, z) * 360.0 - 180.0;
}

// Inverse of tileY: row y gives the latitude of that row's north edge, so y + 1 gives its south
// edge.
double latitudeOf(double y, int z)
{
    return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y / std::ldexp(1.0, z)))) * 180.0 /
           std::numbers::pi;
}

// Stops at equal distances from 0 to 1.
const QColor kRedYellowGreen[] = {{165, 0, 38},    {215, 48, 39},   {244, 109, 67},
                                  {253, 174, 97},  {254, 224, 139}, {255, 255, 191},
                                  {217, 239, 139}, {166, 217, 106}, {102, 189, 99},
                                  {26, 152, 80},   {0, 104, 55}};
const QColor kViridis[] = {{68, 1, 84},    {72, 40, 120},  {62, 74, 137},  {49, 104, 142},
                           {38, 130, 142}, {31, 158, 137}, {53, 183, 121}, {109, 205, 89},
                           {180, 222, 44}, {253, 231, 37}};

// Linear blend across equally spaced stops. t is clamped and scaled to [0, N-1], and i is capped
// at N-2, so t = 1 uses the last pair with f = 1. For example, with 11 stops t = 0.25 becomes 2.5,
// halfway between stops 2 and 3.
template <size_t N> QColor between(const QColor (&stops)[N], double t)
{
    t = std::clamp(t, 0.0, 1.0) * (N - 1);
    const size_t i = std::min(static_cast<size_t>(t), N - 2);
    const double f = t - static_cast<double>(i);
    const QColor &a = stops[i];
    const QColor &b = stops[i + 1];
    auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}
} // namespace

QColor ViewerMap::colourAt(Scale scale, double t)
{
    return scale == Scale::Viridis ? between(kViridis, t) : between(kRedYellowGreen, t);
}

// The cached stamps carry the old scale's colours, so they are dropped here and rebuilt lazily on
// the next paint.
void ViewerMap::setScale(Scale scale)
{
    m_scale = scale;
    m_stamps.clear();
    update();
}

ViewerMap::ViewerMap(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("map"));
    setMinimumSize(200, 150);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
    // The image is read once the view rests, never per paint.
    m_rasterTimer = new QTimer(this);
    m_rasterTimer->setSingleShot(true);
    m_rasterTimer->setInterval(120);
    connect(m_rasterTimer, &QTimer::timeout, this, &ViewerMap::renderImageNow);
}

void ViewerMap::setPoints(std::vector<Point> points, const QString &valueName)
{
    m_points = std::move(points);
    m_valueName = valueName;
    // Min and max are taken only over points that have a value, and m_haveValues also decides
    // whether the colour scale is drawn.
    m_haveValues = false;
    for (const Point &p : m_points) {
        if (p.value) {
            m_min = m_haveValues ? std::min(m_min, *p.value) : *p.value;
            m_max = m_haveValues ? std::max(m_max, *p.value) : *p.value;
            m_haveValues = true;
        }
    }
    // Refitting comes before viewChanged, because the repaint and any image render use the new
    // extent and projection centre.
    fitFrame();
    m_zoom = 1;
    m_pan = QPointF();
    viewChanged();
}

// The projection's centre is the points' mean; with no points, the image's middle.
void ViewerMap::fitFrame()
{
    // Clearing first means that with neither points nor an image the extent and m_metres stay
    // empty, while m_lat0 and m_lon0 keep their previous values.
    m_metres.clear();
    m_extent = QRectF();
    if (m_points.empty() && !m_raster)
        return;
    if (!m_points.empty()) {
        double latSum = 0;
        double lonSum = 0;
        for (const Point &p : m_points) {
            latSum += p.latitude;
            lonSum += p.longitude;
        }
        m_lat0 = latSum / m_points.size();
        m_lon0 = lonSum / m_points.size();
    } else {
        const LonLatBox box = m_raster->bounds();
        m_lat0 = (box.south + box.north) / 2;
        m_lon0 = (box.west + box.east) / 2;
    }
    // A degree of longitude shrinks with the cosine of latitude: at 60° it is half of
    // kMetresPerDegree, about 55.6 km.
    m_east = std::cos(m_lat0 * std::numbers::pi / 180.0) * kMetresPerDegree;
    auto metres = [this](double latitude, double longitude) {
        return QPointF((longitude - m_lon0) * m_east, (latitude - m_lat0) * kMetresPerDegree);
    };
    // Starting the bounds at 0, the projection centre, does no harm, since the mean of the points,
    // or the image's middle, lies inside their range anyway.
    double left = 0, right = 0, bottom = 0, top = 0;
    auto extend = [&](QPointF m) {
        left = std::min(left, m.x());
        right = std::max(right, m.x());
        bottom = std::min(bottom, m.y());
        top = std::max(top, m.y());
    };
    for (const Point &p : m_points) {
        m_metres.push_back(metres(p.latitude, p.longitude));
        extend(m_metres.back());
    }
    // Without points, the image's south-west and north-east corners set the extent.
    if (m_points.empty()) {
        const LonLatBox box = m_raster->bounds();
        extend(metres(box.south, box.west));
        extend(metres(box.north, box.east));
    }
    m_extent = QRectF(QPointF(left, bottom), QPointF(right, top));
}

// Each change repaints at once, showing the old image stretched, and restarts the single-shot
// timer. A pan or zoom in progress therefore keeps postponing the render until 120 ms after the
// last change.
void ViewerMap::viewChanged()
{
    update();
    if (m_raster)
        m_rasterTimer->start();
}

// Choosing tiles always drops an image background. The MapTiles object is created on the first
// non-empty template and then kept; a later empty template is only passed to it. fitFrame runs
// because, with the image gone, only the points, or nothing, now set the frame.
void ViewerMap::setTiles(const QString &urlTemplate)
{
    m_raster.reset();
    m_rasterImage = QImage();
    m_tileTemplate = urlTemplate;
    if (!urlTemplate.isEmpty() && !m_tiles) {
        m_tiles = new MapTiles(m_cacheFolder, this);
        connect(m_tiles, &MapTiles::tileArrived, this, qOverload<>(&QWidget::update));
    }
    if (m_tiles)
        m_tiles->setTemplate(urlTemplate);
    fitFrame();
    update();
}

// Opening comes first, so a failed open leaves the current background in place. setTiles({})
// refits before m_raster is set; with no points, the frame is therefore fitted again here once the
// image is in place, and the view is reset. With points, their frame and the user's view are kept.
bool ViewerMap::setImage(const QString &path, QString *error)
{
    std::unique_ptr<GeoRaster> raster = GeoRaster::open(path, error);
    if (!raster)
        return false;
    setTiles({});
    m_raster = std::move(raster);
    if (m_points.empty()) {
        fitFrame();
        m_zoom = 1;
        m_pan = QPointF();
    }
    renderImageNow();
    return true;
}

void ViewerMap::clearBackground()
{
    setTiles({});
}

QString ViewerMap::imageShown() const
{
    return m_raster ? m_raster->path() : QString();
}

// Stopping the timer cancels a pending render. m_rasterBox records the box this image covers, so
// drawImage can still place it correctly after the view has moved.
void ViewerMap::renderImageNow()
{
    m_rasterTimer->stop();
    if (!m_raster)
        return;
    const QRectF area = plotArea();
    m_rasterBox = viewBox();
    m_rasterImage = m_raster->render(m_rasterBox, area.size().toSize());
    update();
}

void ViewerMap::setSelected(const std::vector<char> &selected)
{
    m_selected = selected;
    update();
}

// Records beyond the end of the selection vector count as unselected, and a record with several
// points counts once per point.
int ViewerMap::selectedPointCount() const
{
    return static_cast<int>(std::count_if(m_points.begin(), m_points.end(), [this](const Point &p) {
        return p.record < static_cast<int>(m_selected.size()) && m_selected[p.record];
    }));
}

// Returns the view position of the record's first point, rounded to whole pixels.
std::optional<QPoint> ViewerMap::positionOf(int record) const
{
    for (size_t i = 0; i < m_points.size(); ++i)
        if (m_points[i].record == record)
            return toView(m_metres[i]).toPoint();
    return std::nullopt;
}

// The margins leave 80 pixels on the right for the colour scale and 44 below for the scale bar.
QRectF ViewerMap::plotArea() const
{
    return QRectF(rect()).adjusted(12, 12, -80, -44);
}

// Fits the extent into the plot area with a 5% margin. For example, a 1000 by 500 m extent in a
// 500 by 300 pixel area gives min(0.5, 0.6) times 0.95, which is 0.475 pixels per metre at zoom 1.
double ViewerMap::scale() const
{
    const QRectF area = plotArea();
    // A single point, or points in a line, still need an extent to fit: 100 m at least.
    const double w = std::max(m_extent.width(), 100.0);
    const double h = std::max(m_extent.height(), 100.0);
    return std::min(area.width() / w, area.height() / h) * 0.95 * m_zoom;
}

QPointF ViewerMap::toView(QPointF metres) const
{
    const double s = scale();
    // The extent's centre, not the projection origin, is placed at the area centre, so points
    // whose mean lies off the middle of their spread still fit.
    const QPointF offset = metres - m_extent.center();
    // Metres north grow upward while view y grows downward, hence the negated y.
    return plotArea().center() + m_pan + QPointF(offset.x() * s, -offset.y() * s);
}

QPointF ViewerMap::toView(double latitude, double longitude) const
{
    return toView(QPointF((longitude - m_lon0) * m_east, (latitude - m_lat0) * kMetresPerDegree));
}

// Inverts toView step by step: it removes the pan and area centre, divides by the scale, and
// converts metres back to degrees.
QPointF ViewerMap::lonLatAt(QPointF view) const
{
    const double s = scale();
    const QPointF offset = view - plotArea().center() - m_pan;
    const QPointF metres = m_extent.center() + QPointF(offset.x() / s, -offset.y() / s);
    return QPointF(m_lon0 + metres.x() / m_east, m_lat0 + metres.y() / kMetresPerDegree);
}

// The plot area's top-left corner gives the west longitude and north latitude; its bottom-right
// corner gives the east and south.
LonLatBox ViewerMap::viewBox() const
{
    const QRectF area = plotArea();
    const QPointF topLeft = lonLatAt(area.topLeft());
    const QPointF bottomRight = lonLatAt(area.bottomRight());
    return {topLeft.x(), bottomRight.y(), bottomRight.x(), topLeft.y()};
}

// A tile pixel at zoom z covers kTileMetres times cos(latitude) / 2^z metres. Setting that equal
// to the view's metres per pixel gives z. For example, kTileMetres is about 156543 m; at the
// equator and 1 metre per pixel, z is about 17.3, which rounds to 17.
int ViewerMap::tileZoom() const
{
    const double s = scale();
    if (s <= 0)
        return 0;
    // The zoom whose tile pixels are nearest in size to the view's pixels at this latitude.
    const double metresPerPixel = 1.0 / s;
    const double z =
        std::log2(kTileMetres * std::cos(m_lat0 * std::numbers::pi / 180.0) / metresPerPixel);
    return std::clamp(static_cast<int>(std::lround(z)), 0, kMaxTileZoom);
}

void ViewerMap::drawTiles(QPainter &p, const QRectF &area)
{
    const int z = tileZoom();
    const LonLatBox box = viewBox();
    // Zoom z has 2^z tiles per side, and indices are clamped into that range, so a view past the
    // world's edge asks only for tiles that exist.
    const int last = (1 << z) - 1;
    const int x0 = std::clamp(static_cast<int>(std::floor(tileX(box.west, z))), 0, last);
    const int x1 = std::clamp(static_cast<int>(std::floor(tileX(box.east, z))), 0, last);
    // North gives the smaller row index, because rows count down from the north.
    const int y0 = std::clamp(static_cast<int>(std::floor(tileY(box.north, z))), 0, last);
    const int y1 = std::clamp(static_cast<int>(std::floor(tileY(box.south, z))), 0, last);
    int drawn = 0;
    m_tiles->beginView();
    // Beyond kMaxTiles no tile is drawn, but beginView and endView still bracket the view.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) <= kMaxTiles) {
        // Whole pixels at the edges, so neighbouring tiles leave no hairline between them.
        auto place = [this](int x, int y, int zoom) {
            const QPointF topLeft = toView(latitudeOf(y, zoom), longitudeOf(x, zoom));
            const QPointF bottomRight = toView(latitudeOf(y + 1, zoom), longitudeOf(x + 1, zoom));
            return QRectF(QPointF(std::round(topLeft.x()), std::round(topLeft.y())),
                          QPointF(std::round(bottomRight.x()), std::round(bottomRight.y())));
        };
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (const QImage *image = m_tiles->tile({z, x, y})) {
                    p.drawImage(place(x, y, z), *image);
                    ++drawn;
                    continue;
                }
                // Until it comes, a part of a coarser tile already here stands in for it.
                for (int up = 1; up <= 4 && up <= z; ++up) {
                    // Tile (x, y) at zoom z lies inside tile (x >> up, y >> up) at zoom z - up,
                    // and the low up bits of x and y choose which of its 2^up by 2^up sub-squares
                    // to draw. For example, up = 1, x = 5, y = 2 gives tile (2, 1) and its
                    // right-hand, top sub-square, each side half the tile's width.
                    const QImage *parent = m_tiles->decoded({z - up, x >> up, y >> up});
                    if (!parent)
                        continue;
                    const double side = double(parent->width()) / (1 << up);
                    const int mask = (1 << up) - 1;
                    p.drawImage(place(x, y, z), *parent,
                                QRectF((x & mask) * side, (y & mask) * side, side, side));
                    ++drawn;
                    break;
                }
            }
        }
        p.restore();
    }
    m_tiles->endView();
    // The note appears only when nothing at all was drawn. paintEvent clears m_note first, so
    // backgroundNote describes the last paint.
    if (drawn == 0 && m_tiles->offline()) {
        m_note = QStringLiteral("背景地図なし（オフライン）");
        p.setPen(Qt::darkGray);
        p.drawText(area.adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, m_note);
    }
}

// Drawing into the box the image was rendered for, mapped through the current view, means that a
// pan or zoom between renders shows the old image shifted and stretched rather than a blank area.
void ViewerMap::drawImage(QPainter &p)
{
    if (m_rasterImage.isNull())
        return;
    const QPointF topLeft = toView(m_rasterBox.north, m_rasterBox.west);
    const QPointF bottomRight = toView(m_rasterBox.south, m_rasterBox.east);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(topLeft, bottomRight), m_rasterImage);
    p.restore();
}

// Draws a mostly opaque white box sized to the text plus padding in the plot area's bottom-right
// corner, and restores the widget font afterwards.
void ViewerMap::drawAttribution(QPainter &p, const QRectF &area, const QString &text)
{
    if (text.isEmpty())
        return;
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    const QFontMetricsF fm(small);
    const QSizeF size(fm.horizontalAdvance(text) + 8, fm.height() + 2);
    const QRectF box(area.bottomRight() - QPointF(size.width(), size.height()), size);
    p.fillRect(box, QColor(255, 255, 255, 200));
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, text);
    p.setFont(font());
}

void ViewerMap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    // A background is drawn only when points or an image give the frame an extent. An image takes
    // precedence over tiles, and an empty template means no tiles even when a MapTiles object
    // exists.
    const bool framed = !m_points.empty() || m_raster;
    m_note.clear();
    if (framed && ((m_tiles && !m_tileTemplate.isEmpty()) || m_raster)) {
        p.save();
        p.setClipRect(area);
        if (m_raster)
            drawImage(p);
        else
            drawTiles(p, area);
        p.restore();
        if (!m_raster)
            drawAttribution(p, area, MapTiles::attributionOf(m_tileTemplate));
    }
    p.setPen(QColor(200, 200, 200));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
    // With no points, the background and frame are still drawn, but the colour scale and scale bar
    // are not.
    if (m_points.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(area, Qt::AlignCenter, QStringLiteral("位置のある記録がありません"));
        return;
    }
    p.save();
    p.setClipRect(area);
    auto isSelected = [this](int record) {
        return record < static_cast<int>(m_selected.size()) && m_selected[record];
    };
    // Each point is a stamp from a small set (colour in 64 steps, selected or not), and a pixel
    // takes one stamp per pass: a whole download selected paints in milliseconds, where an
    // ellipse apiece took over half a second.
    const qreal ratio = devicePixelRatioF();
    // The key level*2 + selected gives distinct keys from -2 (no value, unselected) to 129 (level
    // 64, selected). Each stamp is made at the device pixel ratio, so it stays sharp on
    // high-density screens.
    auto stamp = [&](int level, bool selected) -> const QPixmap & {
        QPixmap &pixmap = m_stamps[level * 2 + selected];
        if (pixmap.isNull()) {
            pixmap = QPixmap(QSize(kStamp, kStamp) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor fill =
                level < 0 ? QColor(160, 160, 160) : colourAt(m_scale, level / double(kLevels));
            painter.setPen(selected ? QPen(Qt::black, 2) : QPen(fill.darker(130), 1));
            painter.setBrush(fill);
            const double r = selected ? 5.5 : 3.5;
            painter.drawEllipse(QPointF(kStamp / 2.0, kStamp / 2.0), r, r);
        }
        return pixmap;
    };
    // One cell per pixel of the plot area, plus one so a fractional edge still has a cell.
    const int columns = static_cast<int>(area.width()) + 1;
    const int rows = static_cast<int>(area.height()) + 1;
    std::vector<char> taken;
    // Pass 0 draws unselected points and pass 1 selected ones, so selected points lie on top. The
    // cells are cleared per pass, so an unselected point cannot hide a selected one in the same
    // pixel.
    for (int pass = 0; pass < 2; ++pass) {
        taken.assign(static_cast<size_t>(columns) * rows, 0);
        for (size_t i = 0; i < m_points.size(); ++i) {
            const bool selected = isSelected(m_points[i].record);
            if (selected != (pass == 1))
                continue;
            const QPointF at = toView(m_metres[i]);
            const QPointF in = at - area.topLeft();
            // Inside the area, only the first point to land on a pixel is drawn. Points outside
            // but within a stamp's width are drawn without that check, so the visible parts of
            // their stamps appear at the edge; points farther out are skipped.
            if (in.x() >= 0 && in.y() >= 0 && in.x() < columns && in.y() < rows) {
                char &cell =
                    taken[static_cast<size_t>(in.y()) * columns + static_cast<size_t>(in.x())];
                if (cell)
                    continue;
                cell = 1;
            } else if (!area.adjusted(-kStamp, -kStamp, kStamp, kStamp).contains(at)) {
                continue;
            }
            int level = -1;
            if (m_points[i].value) {
                // When all values are equal, t is 0.5 and every point gets the middle colour. For
                // example, min 0.2, max 0.8 and value 0.5 give t = 0.5 and level 32.
                const double t =
                    m_max > m_min ? (*m_points[i].value - m_min) / (m_max - m_min) : 0.5;
                level = static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * kLevels));
            }
            p.drawPixmap(at - QPointF(kStamp / 2.0, kStamp / 2.0), stamp(level, selected));
        }
    }
    p.restore();
    drawColourScale(p, area);
    drawScaleBar(p, area);
}

// The gradient runs from the bar's bottom (0, the minimum's colour) to its top, sampled at 21
// stops. The maximum is labelled at the top and the minimum at the bottom.
void ViewerMap::drawColourScale(QPainter &p, const QRectF &area)
{
    if (!m_haveValues)
        return;
    const QRectF bar(area.right() + 14, area.top() + 22, 14, area.height() - 44);
    QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
    for (int i = 0; i <= 20; ++i)
        gradient.setColorAt(i / 20.0, colourAt(m_scale, i / 20.0));
    p.setPen(Qt::black);
    p.setBrush(gradient);
    p.drawRect(bar);
    const QFontMetrics fm(font());
    p.drawText(QRectF(bar.left() - 10, area.top(), 80, 18), Qt::AlignLeft | Qt::AlignVCenter,
               m_valueName);
    p.drawText(QPointF(bar.right() + 3, bar.top() + fm.ascent() / 2.0),
               QString::number(m_max, 'g', 4));
    p.drawText(QPointF(bar.right() + 3, bar.bottom() + fm.ascent() / 2.0),
               QString::number(m_min, 'g', 4));
}

// Picks a round bar length near a fifth of the plot width: 1, 2 or 5 times a power of ten, the
// largest not above the target. For example, a target of 340 m gives magnitude 100; 200 fits and
// 500 does not, so the bar shows 200 m.
void ViewerMap::drawScaleBar(QPainter &p, const QRectF &area)
{
    const double s = scale();
    if (s <= 0)
        return;
    const double target = area.width() / 5 / s;
    const double magnitude = std::pow(10.0, std::floor(std::log10(target)));
    double metres = magnitude;
    for (const double step : {2.0, 5.0})
        if (magnitude * step <= target)
            metres = magnitude * step;
    const double pixels = metres * s;
    const QPointF start(area.left() + 4, area.bottom() + 22);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(start, start + QPointF(pixels, 0));
    p.drawLine(start + QPointF(0, -5), start + QPointF(0, 5));
    p.drawLine(start + QPointF(pixels, -5), start + QPointF(pixels, 5));
    // Lengths of 1000 m or more are labelled in kilometres.
    const QString label = metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000)
                                         : QStringLiteral("%1 m").arg(metres);
    p.drawText(start + QPointF(pixels + 8, 5), label);
}

// Starting just above 8 squared lets only points within 8 pixels qualify, and on a tie the earlier
// point wins. Returns an index into m_points, or -1 when none is near.
int ViewerMap::nearest(const QPoint &pos) const
{
    int best = -1;
    double bestDistance = kPickPixels * kPickPixels + 1;
    for (size_t i = 0; i < m_points.size(); ++i) {
        const QPointF d = toView(m_metres[i]) - pos;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void ViewerMap::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
        m_drag = Drag::Pick;
        m_band->setGeometry(QRect(m_pressAt, QSize()));
        m_band->show();
    } else if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Grab;
        m_panFrom = m_pressAt;
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        m_drag = Drag::Pan;
        m_panFrom = m_pressAt;
    }
}

void ViewerMap::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A hand that shakes on a click does not move the map.
    if (m_drag == Drag::Grab && (pos - m_pressAt).manhattanLength() >= kClickPixels)
        m_drag = Drag::Pan;
    if (m_drag == Drag::Pick) {
        m_band->setGeometry(QRect(m_pressAt, pos).normalized());
    } else if (m_drag == Drag::Pan) {
        // When a Grab turns into a Pan, m_panFrom is still the press point, so the first step
        // includes the movement that crossed the threshold; after that only the movement since the
        // last event is added.
        m_pan += pos - m_panFrom;
        m_panFrom = pos;
        viewChanged();
    }
}

void ViewerMap::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_band->hide();
    // Pans and presses of other buttons end here; only a pick rectangle or a left press that never
    // moved selects records.
    if (drag != Drag::Pick && drag != Drag::Grab)
        return;
    const bool add = event->modifiers() & Qt::ControlModifier;
    // A Grab that reached release never moved 4 pixels, so it is a click. A Shift drag released
    // within 4 pixels of the press also counts as a click on the nearest point.
    if (drag == Drag::Grab || (pos - m_pressAt).manhattanLength() < kClickPixels) {
        const int i = nearest(pos);
        if (i >= 0)
            emit recordsPicked({m_points[i].record}, add);
        return;
    }
    // Every point whose view position lies in the rectangle is picked; an empty list is still
    // emitted.
    const QRectF rect = QRectF(QRect(m_pressAt, pos).normalized());
    QList<int> records;
    for (size_t i = 0; i < m_points.size(); ++i)
        if (rect.contains(toView(m_metres[i])))
            records.append(m_points[i].record);
    emit recordsPicked(records, add);
}

// Resets only the zoom and pan; the fitted frame and projection centre stay as they are.
void ViewerMap::mouseDoubleClickEvent(QMouseEvent *)
{
    m_zoom = 1;
    m_pan = QPointF();
    viewChanged();
}

void ViewerMap::wheelEvent(QWheelEvent *event)
{
    // Each event zooms by a fixed step whatever the delta's size; a zero vertical delta counts as
    // zooming out.
    const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    // Keep the place under the cursor where it is.
    const QPointF cursor = event->position() - plotArea().center();
    // With c the cursor relative to the area centre, the content under it sits (c - pan) / zoom
    // from the middle; multiplying zoom by factor keeps it under c when pan becomes c - (c - pan)
    // * factor. For example, c = (100, 0), pan 0 and factor 1.25 give pan (-25, 0): the point that
    // would move to 125 stays at 100.
    m_pan = cursor - (cursor - m_pan) * factor;
    m_zoom *= factor;
    viewChanged();
}

void ViewerMap::resizeEvent(QResizeEvent *event)
{
    // A resize changes plotArea and therefore the scale, so the image background is rendered
    // again.
    QWidget::resizeEvent(event);
    viewChanged();
}
