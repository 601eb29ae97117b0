/*
 * Plots numeric columns of a record table against wall time as a QChartView, one coloured curve
 * per chosen column, and lets the user zoom, pan, hover and pick records. rebuild reads each row's
 * date and time, sorts the records by time, collects each column's points, groups columns onto
 * shared value axes by magnitude, and splits each curve into runs at long pauses, one QLineSeries
 * per run. Whenever the time axis range changes, updateTicks lays out time and value ticks and
 * updateLines refills every run with points thinned to the visible range. Records picked by click
 * or band are emitted through recordsPicked, and records flagged by setSelected are drawn as marks
 * on top in drawForeground.
 */
#include "viewerplot.h"

#include "export/recordcolumns.h"
#include "export/recordtablemodel.h"
#include "export/recordvalues.h"

#include <QCategoryAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTimeZone>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Radius in pixels around the cursor within which nearest finds a point; it is also the half width
// of the time range it searches.
constexpr int kPickPixels = 8;
// A press and release less than this many pixels apart (Manhattan length) count as a click rather
// than a drag.
constexpr int kClickPixels = 4;
// Columns of the thinned line; a full-width plot has about as many pixels.
constexpr int kBuckets = 1500;
// A pause this many times the usual interval between records, and at least kMinimumGap long,
// breaks the line; at most kMaxRuns runs per column, broken at the longest pauses.
constexpr double kGapFactor = 10;
// Five minutes in milliseconds, the unit of every x value.
constexpr double kMinimumGap = 5 * 60 * 1000.0;
// At most kMaxRuns - 1 gaps are kept per curve, so a curve has at most this many series.
constexpr size_t kMaxRuns = 100;
// Columns whose largest magnitudes differ by this factor get an axis each.
constexpr double kOwnAxisFactor = 10;

// Returns the points of one run that fall in [from, to], plus one neighbour on each side, thinned
// to at most four per bucket of the visible range when that saves enough. The run must be sorted
// by ascending x.
template <typename Point>
QList<QPointF> thinned(typename std::vector<Point>::const_iterator begin,
                       typename std::vector<Point>::const_iterator end, double from, double to)
{
    // Binary search for the first point not before x; it is only correct because rebuild sorts the
    // records by time.
    auto at = [&](double x) {
        return std::lower_bound(begin, end, x, [](const Point &p, double v) { return p.x < v; });
    };
    // One point beyond each end, so the line runs to the plot's edges.
    auto first = at(from);
    // Stepping one point outside the range lets the line reach the plot edge instead of stopping
    // at the last visible record.
    if (first != begin)
        --first;
    auto last = at(to);
    if (last != end)
        ++last;
    QList<QPointF> shown;
    // Equal iterators are only possible for an empty run, since otherwise one end was widened
    // above.
    if (first == last)
        return shown;
    // The buckets are those of the whole visible range, so that a run (a day of a long
    // download) is thinned as much as a line over the whole plot.
    const double width = (to - from) / kBuckets;
    // The number of buckets the kept points cover, plus two for the widened ends; a zero-width
    // range (to == from) falls back to kBuckets.
    const double spanned = width > 0 ? (std::prev(last)->x - first->x) / width + 2 : kBuckets;
    // When there are at most four points per covered bucket, thinning would keep nearly all of
    // them anyway, so every point is copied. Example: 5000 points over the whole view give 5000 <=
    // 4 * 1502 and stay whole.
    if (static_cast<double>(last - first) <= 4 * spanned) {
        for (auto it = first; it != last; ++it)
            shown.append(QPointF(it->x, it->y));
        return shown;
    }
    // Per column the first, lowest, highest and last point, in their order: the line looks the
    // same, but Qt Charts builds its paths (and their outline for hit testing) from a few
    // thousand points instead of every record, which cost more memory than the file itself.
    auto it = first;
    while (it != last) {
        // Right edge of the bucket that holds the current point. Example: from = 0, width = 10, x
        // = 23 gives floor(3.3) * 10 = 30, so points up to 29.9 share this bucket.
        const double bucketEnd = std::floor((it->x - from) / width + 1) * width + from;
        auto low = it, high = it, prev = it;
        auto bucketFirst = it;
        // One pass gathers a bucket, tracking its lowest, highest and last points; the outer loop
        // resumes at the first point of the next bucket.
        for (; it != last && it->x < bucketEnd; ++it) {
            if (it->y < low->y)
                low = it;
            if (it->y > high->y)
                high = it;
            prev = it;
        }
        // Sorting the iterators puts the picks in x order, and any duplicates (a point both first
        // and lowest, say) end up adjacent so the check below drops them.
        std::array<decltype(it), 4> picks{bucketFirst, low, high, prev};
        std::sort(picks.begin(), picks.end());
        for (size_t i = 0; i < picks.size(); ++i)
            if (i == 0 || picks[i] != picks[i - 1])
                shown.append(QPointF(picks[i]->x, picks[i]->y));
    }
    return shown;
}

// A step of 1, 2 or 5 times a power of ten that divides span into about ticks parts: the
// smallest not under three quarters of an even division, so that few ticks do not leave an
// axis with two labels.
double roundStep(double span, int ticks)
{
    // A tick count below 1 is treated as 1.
    const double raw = span / std::max(ticks, 1);
    // Zero, negative, NaN or infinite spans fall back to a step of 1.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    // Example: span 100 over 4 ticks gives raw 25 and wanted 18.75; magnitude is 10, 1 * 10 is too
    // small, so the step is 20 (five ticks).
    const double wanted = raw * 0.75;
    const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= wanted * (1 - 1e-9))
            return m * magnitude;
    // Reached when wanted lies between 5 and 10 times the magnitude, e.g. wanted 7 gives magnitude
    // 1 and step 10.
    return 10 * magnitude;
}

// The times at which the time axis may have ticks, in milliseconds.
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
// Ascending order matters: updateTicks takes the first step whose labels fit.
constexpr qint64 kTimeSteps[] = {
    kSecond,  2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute,  2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,    2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay,
    2 * kDay, 7 * kDay,    14 * kDay,   28 * kDay,    91 * kDay,    364 * kDay};

// The times are wall times counted as if they were UTC (RecordTime::key).
QDateTime wallTime(double x)
{
    // UTC is used only as a fixed zone, so the stored wall times are shown unchanged with no
    // daylight-saving shifts.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(x)), QTimeZone::utc());
}

// Curve colours, assigned by curve index.
const QColor kColours[] = {
    {31, 119, 180},  {255, 127, 14},  {44, 160, 44},  {148, 103, 189}, {140, 86, 75},
    {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207},  {0, 0, 139},
    {0, 100, 0},     {139, 0, 139},   {184, 134, 11}, {0, 0, 0},       {0, 128, 128},
    {128, 0, 0},     {106, 90, 205},  {85, 107, 47},  {210, 105, 30},
};
// Fill of the marks drawn over selected records.
const QColor kMarkFill(220, 30, 30);
} // namespace

QColor ViewerPlot::colourOf(int n)
{
    // Wraps around after the palette's 19 colours, so curve 19 shares the colour of curve 0.
    return kColours[n % std::size(kColours)];
}

ViewerPlot::ViewerPlot(QWidget *parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("plot"));
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    chart()->legend()->setAlignment(Qt::AlignTop);
    chart()->setMargins(QMargins(4, 4, 4, 4));
    // Each category's end value is a tick, and with labels on values its label sits at that tick
    // rather than between ticks.
    m_x = new QCategoryAxis(this);
    m_x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart()->addAxis(m_x, Qt::AlignBottom);
    auto *y = new QValueAxis(this);
    chart()->addAxis(y, Qt::AlignLeft);
    // The first value axis is never removed; rebuild deletes only the axes after it.
    connect(y, &QValueAxis::rangeChanged, this, &ViewerPlot::updateTicks);
    m_axes.push_back(y);
    // Hidden empty series bound to the time axis and the first value axis, used by toValue to map
    // pixels to time; its legend marker is hidden.
    m_anchor = new QLineSeries(this);
    chart()->addSeries(m_anchor);
    m_anchor->attachAxis(m_x);
    m_anchor->attachAxis(y);
    for (QLegendMarker *marker : chart()->legend()->markers(m_anchor))
        marker->setVisible(false);
    // Shows the band of a zoom or pick drag.
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
    // Labels wider or narrower, a taller plot: the ticks follow the area they have.
    connect(chart(), &QChart::plotAreaChanged, this, &ViewerPlot::updateTicks);
    // A new time range needs new ticks and a re-thinned line for every run.
    connect(m_x, &QValueAxis::rangeChanged, this, [this] {
        updateTicks();
        updateLines();
    });
}

namespace {
// Ticks of a value axis at round values, about one per 45 pixels.
void roundTicks(QValueAxis *axis, double pixels)
{
    // At least four ticks, about one per 45 pixels of axis length.
    const double step = roundStep(axis->max() - axis->min(), std::max(4, int(pixels / 45)));
    // First multiple of step at or above the axis minimum.
    const double anchor = std::ceil(axis->min() / step) * step;
    // Enough decimals to show the step: 0.2 gives floor(-0.699) = -1, so one decimal; 20 gives
    // none.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    const QString format = QStringLiteral("%.%1f").arg(decimals);
    // Returns early when the axis already has these settings, so repeated calls leave it
    // untouched.
    if (axis->tickType() == QValueAxis::TicksDynamic && axis->tickInterval() == step &&
        axis->tickAnchor() == anchor && axis->labelFormat() == format)
        return;
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(anchor);
    axis->setTickInterval(step);
    axis->setLabelFormat(format);
}
} // namespace

void ViewerPlot::updateTicks()
{
    // Guard against re-entry, since changing axes here can emit the range and plot-area signals
    // connected back to this method.
    if (m_updatingTicks)
        return;
    m_updatingTicks = true;
    const double from = m_x->min();
    const double to = m_x->max();
    const QDate first = wallTime(from).date();
    const QDate last = wallTime(to).date();
    // A view within one day drops the date from labels and puts it in the title; within one year,
    // day labels drop the year.
    const bool oneDay = first == last;
    const bool oneYear = first.year() == last.year();
    // Before layout the plot area can be tiny, so the view width less 80 pixels (at least 100)
    // stands in.
    const double pixels = chart()->plotArea().width() > 50 ? chart()->plotArea().width()
                                                           : std::max(width() - 80, 100);
    const QFontMetrics metrics(m_x->labelsFont());
    qint64 step = kTimeSteps[std::size(kTimeSteps) - 1];
    QString format;
    // Tries each step from shortest up and stops at the first whose label count times label width
    // fits. Example: six hours on 800 pixels with 60-pixel labels needs a step of at least 27
    // minutes, so 30 minutes is chosen.
    for (const qint64 candidate : kTimeSteps) {
        step = candidate;
        format = step >= kDay ? (oneYear ? QStringLiteral("MM/dd") : QStringLiteral("yyyy/MM/dd"))
                 : step < kMinute ? QStringLiteral("HH:mm:ss")
                                  : QStringLiteral("HH:mm");
        if (!oneDay && step < kDay)
            format = QStringLiteral("MM/dd ") + format;
        // Width of the format applied to a fixed sample time, plus 24 pixels of spacing between
        // labels.
        const int labelWidth =
            metrics.horizontalAdvance(
                QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59), QTimeZone::utc())
                    .toString(format)) +
            24;
        if ((to - from) / static_cast<double>(step) * labelWidth <= pixels)
            break;
    }
    // A label centred on a tick near the right end would run past the chart and be cut.
    const double room =
        (to - from) / pixels * (metrics.horizontalAdvance(wallTime(to).toString(format)) / 2.0 - 4);
    QList<std::pair<QString, double>> ticks;
    // Ticks fall on multiples of step counted from the epoch, so hour and day steps land on whole
    // hours and midnights of the wall time.
    for (double t = std::ceil(from / static_cast<double>(step)) * static_cast<double>(step);
         t <= to - room; t += static_cast<double>(step))
        ticks.append({wallTime(t).toString(format), t});
    const QString title = oneDay ? QStringLiteral("日時（%1）")
                                       .arg(wallTime(from).toString(QStringLiteral("yyyy/MM/dd")))
                                 : QStringLiteral("日時");
    QList<std::pair<QString, double>> current;
    for (const QString &label : m_x->categoriesLabels())
        current.append({label, m_x->endValue(label)});
    // The categories are rebuilt only when labels, tick times or start differ, comparing label and
    // end-value pairs.
    if (current != ticks || m_x->startValue() != from) {
        for (const QString &label : m_x->categoriesLabels())
            m_x->remove(label);
        m_x->setStartValue(from);
        for (const auto &[label, t] : ticks)
            m_x->append(label, t);
    }
    if (m_x->titleText() != title)
        m_x->setTitleText(title);
    // Same fallback as for the width, for the value axes.
    const double height = chart()->plotArea().height() > 50 ? chart()->plotArea().height()
                                                            : std::max(this->height() - 80, 100);
    for (QValueAxis *axis : m_axes)
        roundTicks(axis, height);
    m_updatingTicks = false;
}

// Refills every run's series from its slice of the curve's points, from its start index up to the
// next run's start (or the end), thinned for the current time range.
void ViewerPlot::updateLines()
{
    const double from = m_x->min();
    const double to = m_x->max();
    for (Curve &curve : m_curves)
        for (size_t r = 0; r < curve.runs.size(); ++r) {
            const auto begin = curve.points.cbegin() + static_cast<qsizetype>(curve.runStarts[r]);
            const auto end =
                r + 1 < curve.runStarts.size()
                    ? curve.points.cbegin() + static_cast<qsizetype>(curve.runStarts[r + 1])
                    : curve.points.cend();
            curve.runs[r]->replace(thinned<Point>(begin, end, from, to));
        }
}

// Empty when no model has been given yet.
QString ViewerPlot::columnName(int column) const
{
    return m_model ? m_model->headerData(column, Qt::Horizontal).toString() : QString();
}

// The columns take effect at once only when a model was given earlier; otherwise the next rebuild
// uses them.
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

// Counts points, not records: a selected record plotted in three curves counts three times.
// Records beyond the end of m_selected count as unselected.
int ViewerPlot::selectedPointCount() const
{
    int count = 0;
    for (const Curve &curve : m_curves)
        for (const Point &p : curve.points)
            if (p.record < static_cast<int>(m_selected.size()) && m_selected[p.record])
                ++count;
    return count;
}

void ViewerPlot::rebuild(const RecordTableModel &model)
{
    m_model = &model;
    QChart *c = chart();
    // Removes every run series and all value axes but the first, which stays with its connection
    // and m_anchor.
    for (Curve &curve : m_curves)
        for (QLineSeries *series : curve.runs) {
            c->removeSeries(series);
            delete series;
        }
    m_curves.clear();
    while (m_axes.size() > 1) {
        c->removeAxis(m_axes.back());
        delete m_axes.back();
        m_axes.pop_back();
    }
    // Counts rows left out for lacking a readable date or time.
    m_leftOut = 0;

    const RecordFile *file = model.file();
    std::vector<std::pair<double, int>> timed;
    if (file) {
        const int date = columnOf(ColumnRole::Date);
        const int time = columnOf(ColumnRole::Time);
        // Wall time on a uniform scale: the instrument gives no zone, and the axis shows the
        // times as it wrote them. Row by row, so that a file shown whole needs no list of its
        // records.
        for (int row = 0, rows = model.rowCount(); row < rows; ++row) {
            const int record = model.recordAt(row);
            const auto d = file->field(record, date);
            const auto t = file->field(record, time);
            // A row missing either field, or whose fields do not read as a time, is left out and
            // counted.
            const auto when = d && t ? readRecordTime(*d, *t) : std::nullopt;
            if (!when) {
                ++m_leftOut;
                continue;
            }
            timed.emplace_back(static_cast<double>(when->key()), record);
        }
        // A stable sort keeps table order among records with the same time.
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    }

    // The columns' values, and the axis each goes to: a column joins the first axis whose
    // columns' magnitudes stay within kOwnAxisFactor of its own.
    struct Group
    {
        // low and high are the smallest and largest magnitude of the group's columns; min and max
        // its value range.
        double low;
        double high;
        double min;
        double max;
        QStringList names;
    };
    std::vector<Group> groups;
    std::vector<size_t> groupOf;
    // Records in time order, parallel to timed, for asking the model for values.
    std::vector<int> timedRecords;
    timedRecords.reserve(timed.size());
    for (const auto &entry : timed)
        timedRecords.push_back(entry.second);
    for (const int column : std::as_const(m_columns)) {
        // Starts with no axis and empty lists.
        Curve curve{column, nullptr, {}, {}, {}};
        double min = std::numeric_limits<double>::max();
        double max = std::numeric_limits<double>::lowest();
        // Fields and derived columns alike, NaN where there is no number.
        const std::vector<double> values = model.numbers(column, timedRecords);
        for (size_t n = 0; n < timed.size(); ++n) {
            const double value = values[n];
            if (std::isnan(value))
                continue;
            curve.points.push_back({timed[n].first, value, timed[n].second});
            min = std::min(min, value);
            max = std::max(max, value);
        }
        const QString name = columnName(column);
        size_t g = 0;
        // A column with no values joins group 0, which is created empty (min above max) if no
        // group exists yet.
        if (curve.points.empty()) {
            if (groups.empty())
                groups.push_back({0, 0, min, max, {}});
        } else {
            const double magnitude = std::max(std::abs(min), std::abs(max));
            for (g = 0; g < groups.size(); ++g) {
                Group &group = groups[g];
                // An empty placeholder group is taken by the first column that has values.
                if (group.names.isEmpty() && group.min > group.max)
                    break; // only columns without values so far
                const double low = std::min(group.low, magnitude);
                const double high = std::max(group.high, magnitude);
                // Joins when the widest magnitude stays within ten times the narrowest; all zeros
                // join too. Example: a group spanning 3 to 20 takes a column of 25 (25 <= 30) but
                // not one of 150.
                if (high <= low * kOwnAxisFactor || high == 0)
                    break;
            }
            if (g == groups.size())
                groups.push_back({magnitude, magnitude, min, max, {}});
            Group &group = groups[g];
            // A placeholder group starts from this column's magnitude instead of the 0 it was
            // created with.
            if (group.min > group.max)
                group.low = group.high = magnitude;
            group.low = std::min(group.low, magnitude);
            group.high = std::max(group.high, magnitude);
            group.min = std::min(group.min, min);
            group.max = std::max(group.max, max);
        }
        // Columns without values are still named in their axis title.
        groups[g].names.append(name);
        groupOf.push_back(g);
        m_curves.push_back(std::move(curve));
    }

    m_axisHome.clear();
    // At least one axis is set up even with no columns.
    for (size_t g = 0; g < std::max<size_t>(groups.size(), 1); ++g) {
        if (g >= m_axes.size()) {
            auto *axis = new QValueAxis(this);
            // Groups alternate sides: even ones left, odd ones right.
            c->addAxis(axis, g % 2 ? Qt::AlignRight : Qt::AlignLeft);
            connect(axis, &QValueAxis::rangeChanged, this, &ViewerPlot::updateTicks);
            m_axes.push_back(axis);
        }
        QValueAxis *axis = m_axes[g];
        double low = g < groups.size() ? groups[g].min : 0;
        double high = g < groups.size() ? groups[g].max : 1;
        // Groups without values, and the axis with no group, get the range 0 to 1.
        if (low > high) {
            low = 0;
            high = 1;
        }
        // Five percent padding; a flat line gets five percent of its value, at least 1. Example:
        // all values 200 give 190 to 210.
        const double pad = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.05, 1.0);
        m_axisHome.emplace_back(low - pad, high + pad);
        axis->setTitleText(g < groups.size() ? groups[g].names.join(QStringLiteral("・"))
                                             : QString());
        // An axis of one column wears its colour, to tell which line it measures.
        QColor titleColour = Qt::black;
        // An axis of one column takes that curve's colour; shared axes stay black.
        if (g < groups.size() && groups[g].names.size() == 1)
            for (size_t i = 0; i < m_curves.size(); ++i)
                if (groupOf[i] == g)
                    titleColour = colourOf(static_cast<int>(i));
        axis->setTitleBrush(titleColour);
    }

    for (size_t i = 0; i < m_curves.size(); ++i) {
        Curve &curve = m_curves[i];
        curve.axis = m_axes[groupOf[i]];
        // The usual interval: the median of the steps between records.
        std::vector<double> steps;
        for (size_t k = 1; k < curve.points.size(); ++k)
            if (curve.points[k].x > curve.points[k - 1].x)
                steps.push_back(curve.points[k].x - curve.points[k - 1].x);
        std::vector<std::pair<double, size_t>> gaps;
        if (!steps.empty()) {
            std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
            // Example: records every 10 s give a median of 10000 ms, times 10 is 100 s, so the
            // five-minute minimum applies.
            const double longGap = std::max(steps[steps.size() / 2] * kGapFactor, kMinimumGap);
            for (size_t k = 1; k < curve.points.size(); ++k)
                if (curve.points[k].x - curve.points[k - 1].x > longGap)
                    gaps.emplace_back(curve.points[k].x - curve.points[k - 1].x, k);
        }
        // Keeps only the kMaxRuns - 1 longest gaps, leaving them in no particular order.
        if (gaps.size() >= kMaxRuns) {
            std::nth_element(gaps.begin(), gaps.begin() + (kMaxRuns - 1), gaps.end(),
                             [](const auto &a, const auto &b) { return a.first > b.first; });
            gaps.resize(kMaxRuns - 1);
        }
        curve.runStarts.push_back(0);
        for (const auto &gap : gaps)
            curve.runStarts.push_back(gap.second);
        // Sorting restores point order so each run's start is followed by the next.
        std::sort(curve.runStarts.begin(), curve.runStarts.end());
        const QString name = columnName(curve.column);
        for (size_t r = 0; r < curve.runStarts.size(); ++r) {
            auto *series = new QLineSeries(this);
            series->setName(name);
            QPen pen(colourOf(static_cast<int>(i)), 1.5);
            series->setPen(pen);
            const size_t end =
                r + 1 < curve.runStarts.size() ? curve.runStarts[r + 1] : curve.points.size();
            // A run of one record would be no line at all.
            series->setPointsVisible(end - curve.runStarts[r] == 1);
            c->addSeries(series);
            series->attachAxis(m_x);
            series->attachAxis(curve.axis);
            // Only the first run of a curve keeps a legend marker, so each column appears once.
            if (r > 0)
                for (QLegendMarker *marker : c->legend()->markers(series))
                    marker->setVisible(false);
            curve.runs.push_back(series);
        }
    }
    // One curve needs no legend; its name is on the axis.
    c->legend()->setVisible(m_curves.size() > 1);

    double xMin = timed.empty() ? 0 : timed.front().first;
    double xMax = timed.empty() ? 0 : timed.back().first;
    // Spans under a minute are widened by 30 s each side; an empty plot gets -30 s to 30 s.
    if (xMax - xMin < 60000) {
        xMin -= 30000;
        xMax += 30000;
    }
    m_home = {xMin, xMax};
    // Setting the ranges can already trigger ticks and lines through the range signals, but the
    // explicit calls also cover ranges that did not change.
    resetZoom();
    updateTicks();
    updateLines();
    viewport()->update();
}

void ViewerPlot::resetZoom()
{
    // Only the axes that have a home range are reset.
    m_x->setRange(m_home[0], m_home[1]);
    for (size_t i = 0; i < m_axes.size() && i < m_axisHome.size(); ++i)
        m_axes[i]->setRange(m_axisHome[i].first, m_axisHome[i].second);
    updateTicks();
}

void ViewerPlot::setSelected(const std::vector<char> &selected)
{
    // Flags indexed by record number; the marks are redrawn at once.
    m_selected = selected;
    viewport()->update();
}

void ViewerPlot::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    // A new size changes the room for labels and so the tick steps.
    updateTicks();
}

void ViewerPlot::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    const QRectF area = chart()->mapToScene(chart()->plotArea()).boundingRect();
    const double x0 = m_x->min();
    const double x1 = m_x->max();
    // Nothing to draw without a selection, a plot area or a valid time range.
    if (m_selected.empty() || area.isEmpty() || !(x1 > x0))
        return;
    painter->save();
    painter->setClipRect(area);
    // One mark per cell of six pixels (a mark is nine wide), stamped from one image: a few thousand
    // at most, however many records are selected.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    constexpr int kStamp = 12;
    QPixmap mark(QSize(kStamp, kStamp) * ratio);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    {
        QPainter stamp(&mark);
        stamp.setRenderHint(QPainter::Antialiasing);
        stamp.setPen(QPen(Qt::black, 1));
        stamp.setBrush(kMarkFill);
        stamp.drawEllipse(QPointF(kStamp / 2.0, kStamp / 2.0), 4.5, 4.5);
    }
    constexpr double kCell = 6;
    // Two extra cells keep a point on the right or bottom edge inside the grid.
    const int columns = static_cast<int>(area.width() / kCell) + 2;
    const int rows = static_cast<int>(area.height() / kCell) + 2;
    std::vector<char> taken(static_cast<size_t>(columns) * rows, 0);
    for (const Curve &curve : m_curves) {
        const double y0 = curve.axis->min();
        const double y1 = curve.axis->max();
        if (!(y1 > y0))
            continue;
        // Only points within the visible time range are considered.
        auto it = std::lower_bound(curve.points.begin(), curve.points.end(), x0,
                                   [](const Point &p, double x) { return p.x < x; });
        for (; it != curve.points.end() && it->x <= x1; ++it) {
            if (it->record >= static_cast<int>(m_selected.size()) || !m_selected[it->record])
                continue;
            // Pixel offsets inside the plot area; y is flipped because values grow upward.
            // Example: a value midway between y0 and y1 gives half the area height.
            const double px = (it->x - x0) / (x1 - x0) * area.width();
            const double py = (1 - (it->y - y0) / (y1 - y0)) * area.height();
            if (py < 0 || py > area.height())
                continue;
            char &cell =
                taken[static_cast<size_t>(py / kCell) * columns + static_cast<size_t>(px / kCell)];
            // One mark per cell; earlier curves win a shared cell.
            if (cell)
                continue;
            cell = 1;
            painter->drawPixmap(area.topLeft() + QPointF(px - kStamp / 2.0, py - kStamp / 2.0),
                                mark);
        }
    }
    painter->restore();
}

// Mapped through m_anchor, so the y part is in the first value axis; callers use only x.
QPointF ViewerPlot::toValue(const QPoint &pos) const
{
    return chart()->mapToValue(chart()->mapFromScene(mapToScene(pos)), m_anchor);
}

// Uses the curve's first run so the point is mapped with the curve's own value axis.
QPoint ViewerPlot::toView(const QPointF &value, const Curve &curve) const
{
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value, curve.runs.front())));
}
// Returns the curve index and point index of the closest point within kPickPixels, or {-1, -1}.
// Only points within that many pixels of the cursor's time are measured, by squared distance under
// 65.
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
            const QPoint d = toView(QPointF(it->x, it->y), m_curves[c]) - pos;
            const int distance = d.x() * d.x() + d.y() * d.y();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {static_cast<int>(c), static_cast<int>(it - points.begin())};
            }
        }
    }
    return best;
}

// Narrows by the band's time span, then tests each point's exact position; returns sorted record
// numbers without duplicates, since one record can lie on several curves.
QList<int> ViewerPlot::recordsIn(const QRect &rect) const
{
    QList<int> records;
    const double from = toValue(rect.topLeft()).x();
    const double to = toValue(rect.bottomRight()).x();
    for (const Curve &curve : m_curves) {
        auto it = std::lower_bound(curve.points.begin(), curve.points.end(), from,
                                   [](const Point &p, double x) { return p.x < x; });
        for (; it != curve.points.end() && it->x <= to; ++it)
            if (rect.contains(toView(QPointF(it->x, it->y), curve)))
                records.append(it->record);
    }
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    return records;
}

// Only the first curve is searched, point by point; records not plotted there give no position.
std::optional<QPoint> ViewerPlot::positionOf(int record) const
{
    if (m_curves.empty())
        return std::nullopt;
    for (const Point &p : m_curves.front().points)
        if (p.record == record)
            return toView(QPointF(p.x, p.y), m_curves.front());
    return std::nullopt;
}

void ViewerPlot::mousePressEvent(QMouseEvent *event)
{
    // Stored for every button so release can tell a click from a drag.
    m_pressAt = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Shift makes a left drag pick records; a plain left drag zooms.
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
        // Scrolls by the movement since the last event, then moves the reference so each event
        // scrolls only its own delta.
        chart()->scroll(m_panFrom.x() - pos.x(), pos.y() - m_panFrom.y());
        m_panFrom = pos;
        break;
    case Drag::None: {
        // Without a drag, the tooltip shows the nearest point's number field (or its record index
        // plus one), time, column and value.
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
                                    wallTime(p.x).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                                    columnName(m_curves[c].column), QString::number(p.y)),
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
    // A release less than kClickPixels from the press is a click.
    const bool click = (pos - m_pressAt).manhattanLength() < kClickPixels;
    // A click in zoom mode picks the nearest record instead of zooming; Ctrl is passed along with
    // the pick.
    if (drag == Drag::Zoom && click) {
        const auto [c, i] = nearest(pos);
        if (c >= 0)
            emit recordsPicked({m_curves[c].points[i].record},
                               event->modifiers() & Qt::ControlModifier);
    } else if (drag == Drag::Zoom) {
        // The band is mapped from view to chart coordinates, which zoomIn expects.
        chart()->zoomIn(chart()->mapFromScene(mapToScene(rect)).boundingRect());
    } else if (drag == Drag::Pick) {
        // A shift drag picks every record whose point lies in the band.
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
    // Wheel forward zooms in by 1.25, back zooms out by 0.8.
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
        // Other keys go to the base class and are not accepted here.
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}
