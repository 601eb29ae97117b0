#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QStringView>
#include <QTime>

#include <optional>
#include <vector>

// Reading the values of a record's fields: numbers, the date and time, the position.

// A number as the instrument writes it (blanks around it allowed, one optional sign), or nothing
// for text: "+-5" is not a number.
std::optional<double> readNumber(QStringView text);
// The same for a field as the file's bytes (code page 932), with the results of the text it
// decodes to.
std::optional<double> readNumber(QByteArrayView bytes);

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
// The same from a record's fields as the file's bytes (RecordFile::asciiFields).
std::optional<RecordTime> recordTimeOf(const std::vector<QByteArrayView> &fields);

// How the latitude and longitude fields are written: decimal degrees, or degrees and minutes
// (ddmm.mmmm, dddmm.mmmm) as GPS receivers write them. Guess asks for the notation to be decided
// from the records themselves, once for all of them (NotationVote); given for one record alone,
// that record is the whole set.
enum class AngleNotation { Guess, Decimal, DegreesMinutes };

// Decides the notation of a set of records, such as one file or one download: one instrument
// writes its positions one way, so the file is read one way. Reading value by value took a ddmm
// longitude under 2° (0°30'E written "0030.0") for decimal degrees, and a strip across a degree
// line split between two places.
//
// Each record with a position is tried both ways. A record that reads only as ddmm (a latitude
// over 90 or a longitude over 180) or only as decimal degrees (60 or more "minutes", as in 65.2)
// is a vote; the side with more votes wins, so one damaged record cannot turn a file. Without
// votes, or with as many on both sides, the file is decimal degrees: every position of a ddmm
// file reads both ways only when all of them lie within 1° of the equator and 2° of Greenwich,
// which is open sea in the Gulf of Guinea, while a decimal file reads both ways whenever its
// latitudes are under 60° and its longitudes' last two whole degrees under 60, as in most fields.
class NotationVote
{
  public:
    void add(const QStringList &fields);
    // The same from the four fields alone.
    void add(QStringView latitude, QStringView northSouth, QStringView longitude,
             QStringView eastWest);
    // The same from a record's fields as the file's bytes (RecordFile::asciiFields).
    void add(const std::vector<QByteArrayView> &fields);
    // Decimal or DegreesMinutes, never Guess.
    AngleNotation decided() const;

  private:
    qsizetype m_decimal = 0;
    qsizetype m_degreesMinutes = 0;
};

// One angle in decimal degrees, negative for "S" or "W"; nothing when it does not read, lies
// beyond limit (90 or 180), has 60 or more minutes, or its hemisphere is neither of the two
// letters (an empty hemisphere is taken as north or east). Guess here looks at this one value
// alone (ddmm beyond limit): for a record or a file, decide with NotationVote instead.
std::optional<double> readAngle(QStringView value, QStringView hemisphere, double limit,
                                QChar negative, QChar positive, AngleNotation notation);

struct Position
{
    double latitude;
    double longitude;
    std::optional<double> altitude;
};

// The record's position; nothing without a valid one. 0, 0 is what receivers without a fix
// write, so it counts as no position. Guess decides from this one record (see NotationVote):
// callers with a set of records decide once for the set and pass the result.
std::optional<Position> positionOf(const QStringList &fields,
                                   AngleNotation notation = AngleNotation::Guess);
// The same from the five fields alone.
std::optional<Position> positionOf(QStringView latitude, QStringView northSouth,
                                   QStringView longitude, QStringView eastWest,
                                   QStringView altitude, AngleNotation notation);
// The same from a record's fields as the file's bytes (RecordFile::asciiFields).
std::optional<Position> positionOf(const std::vector<QByteArrayView> &fields,
                                   AngleNotation notation);
