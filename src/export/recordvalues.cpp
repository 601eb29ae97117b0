#include "recordvalues.h"

#include "recordcolumns.h"

#include <cmath>

namespace {

QStringView fieldOf(const QStringList &fields, ColumnRole role)
{
    const int column = columnOf(role);
    return column < fields.size() ? QStringView(fields[column]) : QStringView();
}

std::optional<int> readInt(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<double> readNumber(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint64 RecordTime::key() const
{
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

QString RecordTime::iso() const
{
    return date.toString(Qt::ISODate) + u'T' + time.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<RecordTime> readRecordTime(QStringView date, QStringView time)
{
    const QList<QStringView> ymd = date.trimmed().split(u'/').size() == 3
                                       ? date.trimmed().split(u'/')
                                       : date.trimmed().split(u'-');
    if (ymd.size() != 3)
        return std::nullopt;
    auto year = readInt(ymd[0]);
    const auto month = readInt(ymd[1]);
    const auto day = readInt(ymd[2]);
    if (!year || !month || !day || (ymd[0].size() != 2 && ymd[0].size() != 4))
        return std::nullopt;
    if (ymd[0].size() == 2)
        *year += 2000;
    const QDate d(*year, *month, *day);

    const QList<QStringView> hms = time.trimmed().split(u':');
    if (hms.size() != 2 && hms.size() != 3)
        return std::nullopt;
    const auto h = readInt(hms[0]);
    const auto m = readInt(hms[1]);
    const auto s = hms.size() == 3 ? readInt(hms[2]) : std::optional<int>(0);
    if (!h || !m || !s || hms[1].size() != 2 || (hms.size() == 3 && hms[2].size() != 2))
        return std::nullopt;
    const QTime t(*h, *m, *s);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return RecordTime{d, t};
}

std::optional<RecordTime> recordTimeOf(const QStringList &fields)
{
    return readRecordTime(fieldOf(fields, ColumnRole::Date), fieldOf(fields, ColumnRole::Time));
}

std::optional<double> readAngle(QStringView value, QStringView hemisphere, double limit,
                                QChar negative, QChar positive, AngleNotation notation)
{
    const auto number = readNumber(value);
    if (!number)
        return std::nullopt;
    double degrees = *number;
    const bool minutes = notation == AngleNotation::DegreesMinutes ||
                         (notation == AngleNotation::Guess && std::abs(degrees) > limit);
    if (minutes) {
        const double whole = std::trunc(std::abs(degrees) / 100.0);
        const double rest = std::abs(degrees) - whole * 100.0;
        if (rest >= 60.0)
            return std::nullopt;
        degrees = std::copysign(whole + rest / 60.0, degrees);
    }
    if (std::abs(degrees) > limit)
        return std::nullopt;

    const QStringView side = hemisphere.trimmed();
    if (side.compare(QStringView(&negative, 1), Qt::CaseInsensitive) == 0)
        return -std::abs(degrees);
    if (side.isEmpty() || side.compare(QStringView(&positive, 1), Qt::CaseInsensitive) == 0)
        return degrees;
    return std::nullopt;
}

std::optional<Position> positionOf(const QStringList &fields, AngleNotation notation)
{
    const auto lat = readAngle(fieldOf(fields, ColumnRole::Latitude),
                               fieldOf(fields, ColumnRole::NorthSouth), 90, u'S', u'N', notation);
    const auto lon = readAngle(fieldOf(fields, ColumnRole::Longitude),
                               fieldOf(fields, ColumnRole::EastWest), 180, u'W', u'E', notation);
    if (!lat || !lon || (*lat == 0 && *lon == 0))
        return std::nullopt;
    return Position{*lat, *lon, readNumber(fieldOf(fields, ColumnRole::Altitude))};
}
