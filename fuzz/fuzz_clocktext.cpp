// The clock setting reads SD and ST back as a date and a time of day: yyyy/m/d and h:mm:ss, else
// the computer's own notation. Texts come from the user, a loaded file or the instrument, so any
// text may arrive. The computer's notation is fixed per process, so this target is built once
// per locale (TEVRA_FUZZ_LOCALE).
//
// Input: the text in UTF-8.

#include "fuzzsupport.h"

#include "link/clocktext.h"

#include <QLocale>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Before anything asks for the system locale: Qt takes it from the environment once.
    setenv("LC_ALL", TEVRA_FUZZ_LOCALE, 1);
    setenv("LANG", TEVRA_FUZZ_LOCALE, 1);
    fuzz::ensureApplication();
    FUZZ_CHECK(QLocale::system().name() == QLatin1String(TEVRA_FUZZ_LOCALE).left(5));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    if (const std::optional<QDate> date = readDate(text)) {
        FUZZ_CHECK(date->isValid());
        // The command text has a four-digit year, and what the program writes reads back.
        const QString command = date->toString(QStringLiteral("yyyy,MM,dd"));
        FUZZ_CHECK(command.size() == 10 || date->year() > 9999 || date->year() < 0);
        const std::optional<QDate> again = readDate(shortDateText(*date));
        FUZZ_CHECK(again && *again == *date);
    }
    if (const std::optional<QTime> time = readTime(text)) {
        FUZZ_CHECK(time->isValid());
        FUZZ_CHECK(time->toString(QStringLiteral("HH,mm,ss")).size() == 8);
        const std::optional<QTime> again = readTime(timeOfDayText(*time));
        FUZZ_CHECK(again && again->hour() == time->hour() && again->minute() == time->minute() &&
                   again->second() == time->second());
    }
    return 0;
}
