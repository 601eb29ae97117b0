/*
 * Reads the values that the table and the exports need from a record's fields: numbers, the date
 * and time as a RecordTime, and latitude and longitude as a Position. Most readers come in two
 * forms, one for decoded QStringList fields and one for byte views of a download line. The byte
 * forms widen short ASCII fields in place (withText, WideFields), send other bytes through Cp932,
 * and then share the text readers. Angles may be decimal degrees or degrees and minutes packed as
 * DDMM.mm. NotationVote counts records that read in only one notation, and positionOf with Guess
 * lets a single record vote for itself.
 */
#include "recordvalues.h"

#include "recordcolumns.h"

#include "files/cp932.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

QStringView fieldOf(const QStringList &fields, ColumnRole role)
{
    // An empty view when the record is shorter than the role's column, which each reader then
    // refuses as empty.
    const int column = columnOf(role);
    return column < fields.size() ? QStringView(fields[column]) : QStringView();
}

// Plain digits only: toInt would also take a sign and blanks, and "-9/4/1" read as 1991.
std::optional<int> readInt(QStringView text)
{
    // More than four characters are refused first, so value stays at most 9999 and cannot
    // overflow.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Up to three parts of text between sep, as QStringView::split gives them; the number of parts,
// or -1 for more than three. Sorting and the GIS exports read a time for every record, and the
// lists split made cost more than the reading.
int splitThree(QStringView text, char16_t sep, QStringView (&parts)[3])
{
    // Examples: "a/b/c" gives 3 parts, "a/b" gives 2, and "" gives 1 empty part. "a/b/c/d" returns
    // -1 when a fourth part would be stored.
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        if (count == 3)
            return -1;
        parts[count++] = text.mid(from, (at < 0 ? text.size() : at) - from);
        if (at < 0)
            return count;
        from = at + 1;
    }
}

// f given the text that bytes of code page 932 decode to: ASCII widened on the stack, as most
// fields are, anything else through Cp932.
template <typename F> auto withText(QByteArrayView bytes, F f)
{
    constexpr qsizetype kShort = 64;
    // Longer fields, and any field with a byte from 0x80 up, take the Cp932 path instead.
    if (bytes.size() <= kShort &&
        std::none_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; })) {
        char16_t text[kShort];
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = static_cast<unsigned char>(bytes[i]);
        // The view points into an array on this frame, so f's result must not refer to it.
        return f(QStringView(text, bytes.size()));
    }
    const QString text = Cp932::decode(bytes);
    return f(QStringView(text));
}

QByteArrayView bytesOf(const std::vector<QByteArrayView> &fields, ColumnRole role)
{
    const int column = columnOf(role);
    return column < static_cast<int>(fields.size()) ? fields[column] : QByteArrayView();
}

} // namespace

// QStringView::toDouble takes most of a GIS export's time; the text of a number is ASCII and
// short, so it is narrowed and read by std::from_chars, with the same rules: an optional sign,
// digits with an optional point and exponent, nothing after them.
std::optional<double> readNumber(QStringView text)
{
    // Surrounding blanks are trimmed. Examples: " +1.5 " gives 1.5; "1.5x" and "0x10" stop early
    // and are refused; "1e400" is out of range; "inf" parses but is not finite, so it is refused.
    QStringView trimmed = text.trimmed();
    // from_chars takes a minus but no plus; one plus is allowed here, and nothing after it that
    // from_chars would read as a second sign ("+-5" is not -5).
    if (trimmed.startsWith(u'+')) {
        trimmed = trimmed.mid(1);
        if (trimmed.startsWith(u'-'))
            return std::nullopt;
    }
    // The 64-character limit is what lets the text fit the stack buffer below.
    if (trimmed.isEmpty() || trimmed.size() > 64)
        return std::nullopt;
    char ascii[64];
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        // Any non-ASCII character is refused, full-width digits included.
        if (c >= 0x80)
            return std::nullopt;
        ascii[i] = static_cast<char>(c);
    }
    double value = 0;
    const char *end = ascii + trimmed.size();
    const auto [stop, error] = std::from_chars(ascii, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> readNumber(QByteArrayView bytes)
{
    return withText(bytes, [](QStringView text) { return readNumber(text); });
}

qint64 RecordTime::key() const
{
    // Milliseconds since 1970 as if the wall time were UTC; QDateTime would do the same through
    // far more work, and sorting asks for this once per record.
    constexpr qint64 kJulianDayOf1970 = 2440588;
    // For example, one day and one second after the start of 1970 gives (2440589 - 2440588) *
    // 86400000 + 1000 = 86401000. Milliseconds are kept.
    return (date.toJulianDay() - kJulianDayOf1970) * 86400000 + time.msecsSinceStartOfDay();
}

QString RecordTime::iso() const
{
    // Written digit by digit: the GIS exports ask for one per record.
    char16_t text[19];
    auto put = [&text](int at, int value, int digits) {
        // Fixed width with leading zeros: month 3 is written "03", and a year below 1000 gets
        // leading zeros. Milliseconds are not written.
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char16_t>(u'0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = u'-';
    put(5, date.month(), 2);
    text[7] = u'-';
    put(8, date.day(), 2);
    text[10] = u'T';
    put(11, time.hour(), 2);
    text[13] = u':';
    put(14, time.minute(), 2);
    text[16] = u':';
    put(17, time.second(), 2);
    return QString(reinterpret_cast<const QChar *>(text), 19);
}

std::optional<RecordTime> readRecordTime(QStringView date, QStringView time)
{
    const QStringView trimmedDate = date.trimmed();
    QStringView ymd[3];
    // Slashes are tried before hyphens. A date that mixes them, like "a/b-c", splits into two
    // parts either way and is refused.
    if (splitThree(trimmedDate, u'/', ymd) != 3 && splitThree(trimmedDate, u'-', ymd) != 3)
        return std::nullopt;
    auto year = readInt(ymd[0]);
    const auto month = readInt(ymd[1]);
    const auto day = readInt(ymd[2]);
    // The year must have two or four digits; month and day may have one to four, and QDate judges
    // their range.
    if (!year || !month || !day || (ymd[0].size() != 2 && ymd[0].size() != 4))
        return std::nullopt;
    if (ymd[0].size() == 2)
        *year += 2000;
    // May be invalid (for example, month 13). This is checked, together with the time, before
    // returning.
    const QDate d(*year, *month, *day);

    QStringView hms[3];
    const int hmsSize = splitThree(time.trimmed(), u':', hms);
    if (hmsSize != 2 && hmsSize != 3)
        return std::nullopt;
    const auto h = readInt(hms[0]);
    const auto m = readInt(hms[1]);
    const auto s = hmsSize == 3 ? readInt(hms[2]) : std::optional<int>(0);
    // The time is H:MM or H:MM:SS, with minutes and seconds of exactly two digits. QTime refuses
    // an hour over 23.
    if (!h || !m || !s || hms[1].size() != 2 || (hmsSize == 3 && hms[2].size() != 2))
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

std::optional<RecordTime> recordTimeOf(const std::vector<QByteArrayView> &fields)
{
    return withText(bytesOf(fields, ColumnRole::Date), [&](QStringView date) {
        return withText(bytesOf(fields, ColumnRole::Time),
                        [&](QStringView time) { return readRecordTime(date, time); });
    });
}

std::optional<double> readAngle(QStringView value, QStringView hemisphere, double limit,
                                QChar negative, QChar positive, AngleNotation notation)
{
    const auto number = readNumber(value);
    if (!number)
        return std::nullopt;
    double degrees = *number;
    // Guess reads minutes only when the number is past the limit. For example, with limit 90,
    // 3530.5 gives whole 35 and rest 30.5, so 35.508333. The value 35.5 stays decimal, and -3530.5
    // keeps its sign through copysign.
    const bool minutes = notation == AngleNotation::DegreesMinutes ||
                         (notation == AngleNotation::Guess && std::abs(degrees) > limit);
    if (minutes) {
        const double whole = std::trunc(std::abs(degrees) / 100.0);
        const double rest = std::abs(degrees) - whole * 100.0;
        // Minutes of 60 or more are refused: 3575 leaves a rest of 75.
        if (rest >= 60.0)
            return std::nullopt;
        degrees = std::copysign(whole + rest / 60.0, degrees);
    }
    // Checked again after the conversion: a latitude of 9500 in minutes is 95 degrees, over 90.
    if (std::abs(degrees) > limit)
        return std::nullopt;

    const QStringView side = hemisphere.trimmed();
    // The negative letter makes the value negative whatever its own sign. An empty side or the
    // positive letter keeps the sign, and any other text is refused.
    if (side.compare(QStringView(&negative, 1), Qt::CaseInsensitive) == 0)
        return -std::abs(degrees);
    if (side.isEmpty() || side.compare(QStringView(&positive, 1), Qt::CaseInsensitive) == 0)
        return degrees;
    return std::nullopt;
}

namespace {

struct LatLon
{
    double latitude;
    double longitude;
};

std::optional<LatLon> latLon(QStringView latitude, QStringView northSouth, QStringView longitude,
                             QStringView eastWest, AngleNotation notation)
{
    const auto lat = readAngle(latitude, northSouth, 90, u'S', u'N', notation);
    const auto lon = readAngle(longitude, eastWest, 180, u'W', u'E', notation);
    // A position of exactly 0, 0 counts as no position.
    if (!lat || !lon || (*lat == 0 && *lon == 0))
        return std::nullopt;
    return LatLon{*lat, *lon};
}

} // namespace

void NotationVote::add(const QStringList &fields)
{
    add(fieldOf(fields, ColumnRole::Latitude), fieldOf(fields, ColumnRole::NorthSouth),
        fieldOf(fields, ColumnRole::Longitude), fieldOf(fields, ColumnRole::EastWest));
}

void NotationVote::add(QStringView latitude, QStringView northSouth, QStringView longitude,
                       QStringView eastWest)
{
    // A record counts only when exactly one reading works. For example, a latitude of 35.5 reads
    // both as 35.5 and as 0°35.5' (0.5917), so it does not vote. A latitude of 3530.5 fails as
    // decimal (over 90) and counts for DegreesMinutes.
    const bool decimal =
        latLon(latitude, northSouth, longitude, eastWest, AngleNotation::Decimal).has_value();
    const bool degreesMinutes =
        latLon(latitude, northSouth, longitude, eastWest, AngleNotation::DegreesMinutes)
            .has_value();
    if (decimal && !degreesMinutes)
        ++m_decimal;
    else if (degreesMinutes && !decimal)
        ++m_degreesMinutes;
}

AngleNotation NotationVote::decided() const
{
    // Ties, no votes included, decide Decimal.
    return m_degreesMinutes > m_decimal ? AngleNotation::DegreesMinutes : AngleNotation::Decimal;
}

std::optional<Position> positionOf(QStringView latitude, QStringView northSouth,
                                   QStringView longitude, QStringView eastWest,
                                   QStringView altitude, AngleNotation notation)
{
    if (notation == AngleNotation::Guess) {
        NotationVote vote;
        vote.add(latitude, northSouth, longitude, eastWest);
        // A record that reads both ways, or neither way, gets Decimal.
        notation = vote.decided();
    }
    const auto at = latLon(latitude, northSouth, longitude, eastWest, notation);
    if (!at)
        return std::nullopt;
    // The altitude is optional: an empty or unreadable one still gives a position, without
    // altitude.
    return Position{at->latitude, at->longitude, readNumber(altitude)};
}

std::optional<Position> positionOf(const QStringList &fields, AngleNotation notation)
{
    return positionOf(fieldOf(fields, ColumnRole::Latitude),
                      fieldOf(fields, ColumnRole::NorthSouth),
                      fieldOf(fields, ColumnRole::Longitude), fieldOf(fields, ColumnRole::EastWest),
                      fieldOf(fields, ColumnRole::Altitude), notation);
}

namespace {

// Fields as text for the readers: ASCII widened into the object itself, anything else decoded.
class WideFields
{
  public:
    QStringView add(QByteArrayView bytes)
    {
        // ASCII fields share the 256 characters of m_text, and each goes in only if it fits in
        // what is left. A non-ASCII field, or one that does not fit, is decoded into the next of
        // the five QStrings, one per call made by positionOf or NotationVote::add.
        if (bytes.size() <= kShort - m_used &&
            std::none_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; })) {
            char16_t *to = m_text + m_used;
            for (qsizetype i = 0; i < bytes.size(); ++i)
                to[i] = static_cast<unsigned char>(bytes[i]);
            m_used += bytes.size();
            // The view points into this object, so it is valid only while the object lives.
            return QStringView(to, bytes.size());
        }
        m_decoded[m_decodedCount] = Cp932::decode(bytes);
        return QStringView(m_decoded[m_decodedCount++]);
    }

  private:
    static constexpr qsizetype kShort = 256;
    char16_t m_text[kShort];
    qsizetype m_used = 0;
    QString m_decoded[5];
    int m_decodedCount = 0;
};

} // namespace

std::optional<Position> positionOf(const std::vector<QByteArrayView> &fields,
                                   AngleNotation notation)
{
    // Local, so that every view handed to positionOf below stays valid for the whole call.
    WideFields text;
    const QStringView latitude = text.add(bytesOf(fields, ColumnRole::Latitude));
    const QStringView northSouth = text.add(bytesOf(fields, ColumnRole::NorthSouth));
    const QStringView longitude = text.add(bytesOf(fields, ColumnRole::Longitude));
    const QStringView eastWest = text.add(bytesOf(fields, ColumnRole::EastWest));
    const QStringView altitude = text.add(bytesOf(fields, ColumnRole::Altitude));
    return positionOf(latitude, northSouth, longitude, eastWest, altitude, notation);
}

void NotationVote::add(const std::vector<QByteArrayView> &fields)
{
    WideFields text;
    const QStringView latitude = text.add(bytesOf(fields, ColumnRole::Latitude));
    const QStringView northSouth = text.add(bytesOf(fields, ColumnRole::NorthSouth));
    const QStringView longitude = text.add(bytesOf(fields, ColumnRole::Longitude));
    add(latitude, northSouth, longitude, text.add(bytesOf(fields, ColumnRole::EastWest)));
}
