/*
 * Turns dates and times of day into text and reads them back for the clock commands. Writing uses
 * the system locale's short date format, widened to a four-digit year, and a fixed 24-hour time.
 * Reading tries a fixed numeric pattern first and only then the locale's formats.
 */
#include "clocktext.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

QString fourDigitYear(QString format)
{
    // A format that already holds "yyyy" is left alone, because replacing each "yy" in it would
    // give "yyyyyyyy"; "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

} // namespace

QString shortDateText(const QDate &date)
{
    const QLocale locale = QLocale::system();
    return locale.toString(date, fourDigitYear(locale.dateFormat(QLocale::ShortFormat)));
}

QString timeOfDayText(const QTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<QDate> readDate(const QString &text)
{
    static const QRegularExpression slashed(QStringLiteral("^(\\d{4})/(\\d{1,2})/(\\d{1,2})$"));
    const QRegularExpressionMatch m = slashed.match(text);
    if (m.hasMatch()) {
        // A day that does not exist, such as 2023/2/30, matches the pattern but gives nullopt; the
        // locale formats are not tried for it.
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (date.isValid())
            return date;
        return std::nullopt;
    }
    const QLocale locale = QLocale::system();
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    // The four-digit form comes first so that text from shortDateText reads back as the same date;
    // the locale's own format is the fallback.
    for (const QString &format : {fourDigitYear(shortFormat), shortFormat}) {
        const QDate date = locale.toDate(text, format);
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

std::optional<QTime> readTime(const QString &text)
{
    static const QRegularExpression colons(QStringLiteral("^(\\d{1,2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = colons.match(text);
    if (m.hasMatch()) {
        // Text such as 24:00:00 or 9:60:00 matches the pattern but is not a valid time, so it
        // gives nullopt without trying the locale formats.
        const QTime time(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (time.isValid())
            return time;
        return std::nullopt;
    }
    const QLocale locale = QLocale::system();
    for (const QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
        const QTime time = locale.toTime(text, locale.timeFormat(type));
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}
