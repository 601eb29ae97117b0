#pragma once

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QStringView>
#include <QTime>

#include <optional>

// Reading the values of a record's fields: numbers, the date and time, the position.

// A number as the instrument writes it (blanks around it allowed, one optional sign), or nothing
// for text: "+-5" is not a number.
std::optional<double> readNumber(QStringView text);

// The date and time of a record. The instrument gives no time zone, so neither does this.
struct RecordTime
{
    QDate date;
    QTime time;

    // Local wall time, for time axes.
    QDateTime local() const { return QDateTime(date, time); }
    // Milliseconds on a uniform scale (no daylight-saving gaps): for sorting and ranges.
    qint64 key() const;
    // ISO 8601 without a zone, "2026-04-01T09:00:00".
    QString iso() const;
};

// Dates as year/month/day ("2026/04/01", "2026-4-1", two-digit years as 20yy) and times as
// "9:00:00" or "09:00", in plain digits only (no sign, no blanks inside); nothing when either
// does not read as a real date or time.
std::optional<RecordTime> readRecordTime(QStringView date, QStringView time);
std::optional<RecordTime> recordTimeOf(const QStringList &fields);

// How the latitude and longitude fields are written. Guess takes values up to 90 (latitude) and
// 180 (longitude) as decimal degrees and larger ones as degrees and minutes (ddmm.mmmm,
// dddmm.mmmm), as GPS receivers write them.
enum class AngleNotation { Guess, Decimal, DegreesMinutes };

// One angle in decimal degrees, negative for "S" or "W"; nothing when it does not read, lies
// beyond limit (90 or 180), has 60 or more minutes, or its hemisphere is neither of the two
// letters (an empty hemisphere is taken as north or east).
std::optional<double> readAngle(QStringView value, QStringView hemisphere, double limit,
                                QChar negative, QChar positive, AngleNotation notation);

struct Position
{
    double latitude;
    double longitude;
    std::optional<double> altitude;
};

// The record's position; nothing without a valid one. 0, 0 is what receivers without a fix
// write, so it counts as no position.
std::optional<Position> positionOf(const QStringList &fields,
                                   AngleNotation notation = AngleNotation::Guess);
