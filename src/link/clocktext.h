#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

// SD and ST are texts that the user, the read-out or the clock setting itself wrote; these read
// them back as a date and a time of day for the "sd"/"st" commands.

// The computer's short date notation, always with a four-digit year so that it reads back as the
// same date (a two-digit year would come back a century early).
QString shortDateText(const QDate &date);
// The time of day as hh:mm:ss on the 24-hour clock.
QString timeOfDayText(const QTime &time);

// yyyy/m/d with or without leading zeros, else the computer's short date notation.
std::optional<QDate> readDate(const QString &text);
// h:mm:ss or hh:mm:ss on the 24-hour clock, else the computer's time notations.
std::optional<QTime> readTime(const QString &text);
