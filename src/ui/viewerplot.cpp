#include "viewerplot.h"

#include "export/recordcolumns.h"
#include "export/recordtablemodel.h"
#include "export/recordvalues.h"

#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kPickPixels = 8;
constexpr int kClickPixels = 4;
// Columns of the thinned line; a full-width plot has about as many pixels.
constexpr int kBuckets = 1500;

template <typename Point>
QList<QPointF> thinned(const std::vector<Point> &points, double from, double to)
{
    auto at = [&](double x) {
        return std::lower_bound(points.begin(), points.end(), x,
                                [](const Point &p, double v) { return p.x < v; });
    };
    // One point beyond each end, so the line runs to the plot's edges.
    auto first = at(from);
    if (first != points.begin())
        --first;
    auto last = at(to);
    if (last != points.end())
        ++last;
    QList<QPointF> shown;
    if (last - first <= 4 * kBuckets) {
        for (auto it = first; it != last; ++it)
            shown.append(QPointF(it->x, it->y));
        return shown;
    }
    // Per column the first, lowest, highest and last point, in their order: the line looks the
    // same, but Qt Charts builds its paths (and their outline for hit testing) from a few
    // thousand points instead of every record, which cost more memory than the file itself.
    const double width = (to - from) / kBuckets;
    auto it = first;
    while (it != last) {
        const double end = std::floor((it->x - from) / width + 1) * width + from;
        auto low = it, high = it, prev = it;
        auto bucketFirst = it;
        for (; it != last && it->x < end; ++it) {
            if (it->y < low->y)
                low = it;
            if (it->y > high->y)
                high = it;
            prev = it;
        }
        std::array<decltype(it), 4> picks{bucketFirst, low, high, prev};
        std::sort(picks.begin(), picks.end());
        for (size_t i = 0; i < picks.size(); ++i)
            if (i == 0 || picks[i] != picks[i - 1])
                shown.append(QPointF(picks[i]->x, picks[i]->y));
    }
    return shown;
}
} // namespace

ViewerPlot::ViewerPlot(QWidget *parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("plot"));
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    chart()->legend()->setAlignment(Qt::AlignTop);
    chart()->setMargins(QMargins(4, 4, 4, 4));
    m_x = new QDateTimeAxis(this);
    m_y = new QValueAxis(this);
    m_x->setFormat(QStringLiteral("MM/dd HH:mm"));
    chart()->addAxis(m_x, Qt::AlignBottom);
    chart()->addAxis(m_y, Qt::AlignLeft);
    m_marks = new QScatterSeries(this);
    m_marks->setName(QStringLiteral("選択"));
    m_marks->setMarkerSize(9);
    m_marks->setColor(QColor(220, 30, 30));
    m_marks->setBorderColor(Qt::black);
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
    connect(m_x, &QDateTimeAxis::rangeChanged, this, &ViewerPlot::updateLines);
}

void ViewerPlot::updateLines()
{
    const double from = static_cast<double>(m_x->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(m_x->max().toMSecsSinceEpoch());
    for (Curve &curve : m_curves)
        curve.series->replace(thinned(curve.points, from, to));
}

void ViewerPlot::setColumns(const QList<int> &columns)
{
    m_columns = columns;
    if (m_model)
        rebuild(*m_model);
}

int ViewerPlot::pointCount() const
{
    int count = 0;
    for (const Curve &curve : m_curves)
        count += static_cast<int>(curve.points.size());
    return count;
}

int ViewerPlot::selectedPointCount() const
{
    return static_cast<int>(m_marks->count());
}

void ViewerPlot::rebuild(const RecordTableModel &model)
{
    m_model = &model;
    QChart *c = chart();
    if (m_marks->chart())
        c->removeSeries(m_marks);
    for (Curve &curve : m_curves) {
        c->removeSeries(curve.series);
        delete curve.series;
    }
    m_curves.clear();
    m_leftOut = 0;

    const RecordFile *file = model.file();
    std::vector<std::pair<double, int>> timed;
    if (file) {
        const int date = columnOf(ColumnRole::Date);
        const int time = columnOf(ColumnRole::Time);
        timed.reserve(model.visibleRecords().size());
        // The axis shows local time. Converting each record's wall time to local time costs a
        // time-zone lookup apiece (seconds for a full download), so the offset of the first one
        // is taken for all: one day's field work does not cross a change of daylight saving.
        std::optional<qint64> offset;
        for (const int record : model.visibleRecords()) {
            const auto d = file->field(record, date);
            const auto t = file->field(record, time);
            const auto when = d && t ? readRecordTime(*d, *t) : std::nullopt;
            if (!when) {
                ++m_leftOut;
                continue;
            }
            if (!offset)
                offset = when->key() - when->local().toMSecsSinceEpoch();
            timed.emplace_back(static_cast<double>(when->key() - *offset), record);
        }
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    }

    double yMin = std::numeric_limits<double>::max();
    double yMax = std::numeric_limits<double>::lowest();
    for (const int column : std::as_const(m_columns)) {
        Curve curve{column, new QLineSeries(this), {}};
        curve.series->setName(kRecordColumns[column].name().toString());
        for (const auto &[x, record] : timed) {
            const auto text = file->field(record, column);
            const auto value = text ? readNumber(*text) : std::nullopt;
            if (!value)
                continue;
            curve.points.push_back({x, *value, record});
            yMin = std::min(yMin, *value);
            yMax = std::max(yMax, *value);
        }
        c->addSeries(curve.series);
        curve.series->attachAxis(m_x);
        curve.series->attachAxis(m_y);
        m_curves.push_back(std::move(curve));
    }
    c->addSeries(m_marks);
    m_marks->attachAxis(m_x);
    m_marks->attachAxis(m_y);
    for (QLegendMarker *marker : c->legend()->markers(m_marks))
        marker->setVisible(false);

    double xMin = timed.empty() ? 0 : timed.front().first;
    double xMax = timed.empty() ? 0 : timed.back().first;
    if (xMax - xMin < 60000) {
        xMin -= 30000;
        xMax += 30000;
    }
    if (yMin > yMax) {
        yMin = 0;
        yMax = 1;
    }
    const double pad = yMax > yMin ? (yMax - yMin) * 0.05 : 1;
    m_home = {xMin, xMax, yMin - pad, yMax + pad};
    m_x->setFormat(xMax - xMin < 86400000.0 ? QStringLiteral("HH:mm:ss")
                                            : QStringLiteral("MM/dd HH:mm"));
    resetZoom();
    updateLines();
    setSelected(m_selected);
}

void ViewerPlot::resetZoom()
{
    m_x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(m_home[0])),
                  QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(m_home[1])));
    m_y->setRange(m_home[2], m_home[3]);
}

void ViewerPlot::setSelected(const std::vector<char> &selected)
{
    m_selected = selected;
    QList<QPointF> marks;
    for (const Curve &curve : m_curves)
        for (const Point &p : curve.points)
            if (p.record < static_cast<int>(m_selected.size()) && m_selected[p.record])
                marks.append(QPointF(p.x, p.y));
    m_marks->replace(marks);
}

QPointF ViewerPlot::toValue(const QPoint &pos) const
{
    return chart()->mapToValue(chart()->mapFromScene(mapToScene(pos)), m_marks);
}

QPoint ViewerPlot::toView(const QPointF &value) const
{
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value, m_marks)));
}

std::pair<int, int> ViewerPlot::nearest(const QPoint &pos) const
{
    if (m_curves.empty())
        return {-1, -1};
    const double from = toValue(pos - QPoint(kPickPixels, 0)).x();
    const double to = toValue(pos + QPoint(kPickPixels, 0)).x();
    std::pair<int, int> best{-1, -1};
    int bestDistance = kPickPixels * kPickPixels + 1;
    for (size_t c = 0; c < m_curves.size(); ++c) {
        const std::vector<Point> &points = m_curves[c].points;
        auto it = std::lower_bound(points.begin(), points.end(), from,
                                   [](const Point &p, double x) { return p.x < x; });
        for (; it != points.end() && it->x <= to; ++it) {
            const QPoint d = toView(QPointF(it->x, it->y)) - pos;
            const int distance = d.x() * d.x() + d.y() * d.y();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {static_cast<int>(c), static_cast<int>(it - points.begin())};
            }
        }
    }
    return best;
}

QList<int> ViewerPlot::recordsIn(const QRect &rect) const
{
    QList<int> records;
    for (const Curve &curve : m_curves)
        for (const Point &p : curve.points)
            if (rect.contains(toView(QPointF(p.x, p.y))))
                records.append(p.record);
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    return records;
}

std::optional<QPoint> ViewerPlot::positionOf(int record) const
{
    if (m_curves.empty())
        return std::nullopt;
    for (const Point &p : m_curves.front().points)
        if (p.record == record)
            return toView(QPointF(p.x, p.y));
    return std::nullopt;
}

void ViewerPlot::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_drag = event->modifiers() & Qt::ShiftModifier ? Drag::Pick : Drag::Zoom;
        m_band->setGeometry(QRect(m_pressAt, QSize()));
        m_band->show();
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        m_drag = Drag::Pan;
        m_panFrom = m_pressAt;
    }
    event->accept();
}

void ViewerPlot::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    switch (m_drag) {
    case Drag::Zoom:
    case Drag::Pick:
        m_band->setGeometry(QRect(m_pressAt, pos).normalized());
        break;
    case Drag::Pan:
        chart()->scroll(m_panFrom.x() - pos.x(), pos.y() - m_panFrom.y());
        m_panFrom = pos;
        break;
    case Drag::None: {
        const auto [c, i] = nearest(pos);
        if (c < 0 || !m_model || !m_model->file()) {
            QToolTip::hideText();
            break;
        }
        const Point &p = m_curves[c].points[i];
        const auto number = m_model->file()->field(p.record, columnOf(ColumnRole::Number));
        QToolTip::showText(event->globalPosition().toPoint(),
                           QStringLiteral("No. %1\n%2\n%3: %4")
                               .arg(number.value_or(QString::number(p.record + 1)),
                                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(p.x))
                                        .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                                    kRecordColumns[m_curves[c].column].name().toString(),
                                    QString::number(p.y)),
                           this);
        break;
    }
    }
    event->accept();
}

void ViewerPlot::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_band->hide();
    const QRect rect = QRect(m_pressAt, pos).normalized();
    const bool click = (pos - m_pressAt).manhattanLength() < kClickPixels;
    if (drag == Drag::Zoom && click) {
        const auto [c, i] = nearest(pos);
        if (c >= 0)
            emit recordsPicked({m_curves[c].points[i].record},
                               event->modifiers() & Qt::ControlModifier);
    } else if (drag == Drag::Zoom) {
        chart()->zoomIn(chart()->mapFromScene(mapToScene(rect)).boundingRect());
    } else if (drag == Drag::Pick) {
        emit recordsPicked(recordsIn(rect), event->modifiers() & Qt::ControlModifier);
    }
    event->accept();
}

void ViewerPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    resetZoom();
    event->accept();
}

void ViewerPlot::wheelEvent(QWheelEvent *event)
{
    chart()->zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
}

void ViewerPlot::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        chart()->scroll(-30, 0);
        break;
    case Qt::Key_Right:
        chart()->scroll(30, 0);
        break;
    case Qt::Key_Up:
        chart()->scroll(0, 30);
        break;
    case Qt::Key_Down:
        chart()->scroll(0, -30);
        break;
    case Qt::Key_Plus:
        chart()->zoom(1.25);
        break;
    case Qt::Key_Minus:
        chart()->zoom(0.8);
        break;
    case Qt::Key_Home:
        resetZoom();
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}
