#include "viewermap.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Metres per degree of latitude on the mean Earth radius.
constexpr double kMetresPerDegree = 6371008.8 * std::numbers::pi / 180.0;
constexpr int kPickPixels = 8;
constexpr int kClickPixels = 4;
} // namespace

ViewerMap::ViewerMap(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("map"));
    setMinimumSize(200, 150);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
}

void ViewerMap::setPoints(std::vector<Point> points, const QString &valueName)
{
    m_points = std::move(points);
    m_valueName = valueName;
    m_metres.clear();
    m_extent = QRectF();
    m_haveValues = false;
    double latSum = 0;
    double lonSum = 0;
    for (const Point &p : m_points) {
        latSum += p.latitude;
        lonSum += p.longitude;
        if (p.value) {
            m_min = m_haveValues ? std::min(m_min, *p.value) : *p.value;
            m_max = m_haveValues ? std::max(m_max, *p.value) : *p.value;
            m_haveValues = true;
        }
    }
    if (!m_points.empty()) {
        const double lat0 = latSum / m_points.size();
        const double lon0 = lonSum / m_points.size();
        const double east = std::cos(lat0 * std::numbers::pi / 180.0) * kMetresPerDegree;
        double left = 0, right = 0, bottom = 0, top = 0;
        for (const Point &p : m_points) {
            const QPointF m((p.longitude - lon0) * east, (p.latitude - lat0) * kMetresPerDegree);
            m_metres.push_back(m);
            left = std::min(left, m.x());
            right = std::max(right, m.x());
            bottom = std::min(bottom, m.y());
            top = std::max(top, m.y());
        }
        m_extent = QRectF(QPointF(left, bottom), QPointF(right, top));
    }
    m_zoom = 1;
    m_pan = QPointF();
    update();
}

void ViewerMap::setSelected(const std::vector<char> &selected)
{
    m_selected = selected;
    update();
}

int ViewerMap::selectedPointCount() const
{
    return static_cast<int>(std::count_if(m_points.begin(), m_points.end(), [this](const Point &p) {
        return p.record < static_cast<int>(m_selected.size()) && m_selected[p.record];
    }));
}

std::optional<QPoint> ViewerMap::positionOf(int record) const
{
    for (size_t i = 0; i < m_points.size(); ++i)
        if (m_points[i].record == record)
            return toView(m_metres[i]).toPoint();
    return std::nullopt;
}

QRectF ViewerMap::plotArea() const
{
    return QRectF(rect()).adjusted(12, 12, -80, -44);
}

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
    const QPointF offset = metres - m_extent.center();
    return plotArea().center() + m_pan + QPointF(offset.x() * s, -offset.y() * s);
}

QColor ViewerMap::colourOf(double value) const
{
    const double t = m_max > m_min ? (value - m_min) / (m_max - m_min) : 0.5;
    return QColor::fromHsvF(static_cast<float>((1.0 - t) * 240.0 / 360.0), 0.85f, 0.9f);
}

void ViewerMap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    p.setPen(QColor(200, 200, 200));
    p.drawRect(area);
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
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < m_points.size(); ++i) {
            const bool selected = isSelected(m_points[i].record);
            if (selected != (pass == 1))
                continue;
            const QColor fill =
                m_points[i].value ? colourOf(*m_points[i].value) : QColor(160, 160, 160);
            p.setPen(selected ? QPen(Qt::black, 2) : QPen(fill.darker(130), 1));
            p.setBrush(fill);
            const double r = selected ? 5.5 : 3.5;
            p.drawEllipse(toView(m_metres[i]), r, r);
        }
    }
    p.restore();
    drawColourScale(p, area);
    drawScaleBar(p, area);
}

void ViewerMap::drawColourScale(QPainter &p, const QRectF &area)
{
    if (!m_haveValues)
        return;
    const QRectF bar(area.right() + 14, area.top() + 22, 14, area.height() - 44);
    QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
    for (int i = 0; i <= 4; ++i)
        gradient.setColorAt(
            i / 4.0,
            QColor::fromHsvF(static_cast<float>((1.0 - i / 4.0) * 240.0 / 360.0), 0.85f, 0.9f));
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
    const QString label = metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000)
                                         : QStringLiteral("%1 m").arg(metres);
    p.drawText(start + QPointF(pixels + 8, 5), label);
}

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
    if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Pick;
        m_band->setGeometry(QRect(m_pressAt, QSize()));
        m_band->show();
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        m_drag = Drag::Pan;
        m_panFrom = m_pressAt;
    }
}

void ViewerMap::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::Pick) {
        m_band->setGeometry(QRect(m_pressAt, pos).normalized());
    } else if (m_drag == Drag::Pan) {
        m_pan += pos - m_panFrom;
        m_panFrom = pos;
        update();
    }
}

void ViewerMap::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_band->hide();
    if (drag != Drag::Pick)
        return;
    const bool add = event->modifiers() & Qt::ControlModifier;
    if ((pos - m_pressAt).manhattanLength() < kClickPixels) {
        const int i = nearest(pos);
        if (i >= 0)
            emit recordsPicked({m_points[i].record}, add);
        return;
    }
    const QRectF rect = QRectF(QRect(m_pressAt, pos).normalized());
    QList<int> records;
    for (size_t i = 0; i < m_points.size(); ++i)
        if (rect.contains(toView(m_metres[i])))
            records.append(m_points[i].record);
    emit recordsPicked(records, add);
}

void ViewerMap::mouseDoubleClickEvent(QMouseEvent *)
{
    m_zoom = 1;
    m_pan = QPointF();
    update();
}

void ViewerMap::wheelEvent(QWheelEvent *event)
{
    const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    // Keep the place under the cursor where it is.
    const QPointF cursor = event->position() - plotArea().center();
    m_pan = cursor - (cursor - m_pan) * factor;
    m_zoom *= factor;
    update();
}
