// The command line's parse of any argument vector. The arguments are read here again, on their
// own, as Qt's parser takes them (after "--" all are positional; "--name=value" or "--name value"
// for an option with a value; a lone "-" is positional), and an accepted run must agree with that
// reading: no value that an option took begins with "-" (it would be an option lost without a
// word), at most one instrument command, and every command and conversion given is in the
// request. A refusal says why. The parse is the same from a parser used before as from a new one.
//
// Input: the arguments after the program's name, separated by NUL bytes.

#include "asanoptions.h"
#include "fuzzsupport.h"

#include "cli/commandline.h"

#include <QSet>

namespace {

struct Reading
{
    QSet<QString> options;
    QStringList values; // every value an option took
    QStringList csv;
    QStringList txt;
};

Reading readArguments(const QStringList &arguments)
{
    QSet<QString> withValue;
    for (const OptionRow &row : optionTable())
        if (*row.valueName)
            withValue.insert(QString::fromLatin1(row.name));
    Reading r;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        if (!a.startsWith(QLatin1String("--")))
            continue; // a positional argument, or short switches (-h, -v), none with a value
        const qsizetype equals = a.indexOf(u'=');
        const QString name = a.mid(2, equals < 0 ? -1 : equals - 2);
        r.options.insert(name);
        if (!withValue.contains(name))
            continue;
        QString value;
        if (equals >= 0)
            value = a.mid(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        r.values << value;
        if (name == QLatin1String("csv"))
            r.csv << value;
        else if (name == QLatin1String("txt"))
            r.txt << value;
    }
    return r;
}

bool same(const CliRequest &a, const CliRequest &b)
{
    return a.download == b.download && a.setClock == b.setClock && a.measure == b.measure &&
           a.readSettings == b.readSettings && a.writeSettings == b.writeSettings &&
           a.csv == b.csv && a.txt == b.txt && a.geojsonOut == b.geojsonOut &&
           a.kmlOut == b.kmlOut && a.gpkgOut == b.gpkgOut && a.shpOut == b.shpOut &&
           a.summaryOut == b.summaryOut && a.summaryColumns == b.summaryColumns &&
           a.date == b.date && a.time == b.time && a.dl == b.dl && a.port == b.port &&
           a.device == b.device && a.lineSettings == b.lineSettings && a.trace == b.trace &&
           a.archive == b.archive && a.noArchive == b.noArchive && a.clear == b.clear &&
           a.archiveList == b.archiveList && a.archiveExtract == b.archiveExtract &&
           a.since == b.since && a.until == b.until && a.instrument == b.instrument &&
           a.recordId == b.recordId && a.fromDownload == b.fromDownload && a.gis == b.gis &&
           a.gisIn == b.gisIn && a.gisOut == b.gisOut && a.positions == b.positions;
}

bool same(const Invocation &a, const Invocation &b)
{
    return a.kind == b.kind && a.error == b.error && a.viewFile == b.viewFile &&
           same(a.request, b.request);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    CommandLine::nameProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments{QStringLiteral("tevra3")};
    for (const QByteArray &piece : fuzz::bytesOf(data, size).split('\0'))
        arguments << QString::fromUtf8(piece);
    if (size == 0)
        arguments.removeLast();

    // One parser for the run, as a test or a second parse in the program would use it.
    static CommandLine reused;
    const Invocation invocation = reused.parse(arguments);
    FUZZ_CHECK(same(invocation, reused.parse(arguments)));
    FUZZ_CHECK(same(invocation, CommandLine().parse(arguments)));

    FUZZ_CHECK((invocation.kind == Invocation::Kind::Refused) == !invocation.error.isEmpty());
    if (invocation.kind != Invocation::Kind::Run && invocation.kind != Invocation::Kind::Windows)
        return 0;
    const Reading given = readArguments(arguments);
    for (const QString &value : given.values)
        FUZZ_CHECK(!value.startsWith(u'-'));
    if (invocation.kind == Invocation::Kind::Windows) {
        // Only --view, or nothing, starts the windows.
        for (const QString &option : given.options)
            FUZZ_CHECK(option == QLatin1String("view"));
        return 0;
    }
    const CliRequest &r = invocation.request;
    int commands = 0;
    for (const OptionRow &row : optionTable())
        if (row.role == OptionRole::Command)
            commands += given.options.contains(QString::fromLatin1(row.name));
    FUZZ_CHECK(commands <= 1);
    FUZZ_CHECK(int(r.download) + int(r.setClock) + int(r.measure) + int(!r.readSettings.isEmpty()) +
                   int(!r.writeSettings.isEmpty()) ==
               commands);
    FUZZ_CHECK(r.download == given.options.contains(QStringLiteral("download")));
    FUZZ_CHECK(r.setClock == given.options.contains(QStringLiteral("set-clock")));
    FUZZ_CHECK(r.measure == given.options.contains(QStringLiteral("measure")));
    FUZZ_CHECK(r.csv == given.csv && r.txt == given.txt);
    // A run of the archive or a GIS export of its own stands alone; otherwise it is a command or a
    // conversion.
    if (!r.archiveList && r.archiveExtract.isEmpty() && !r.gis)
        FUZZ_CHECK(commands == 1 || !r.csv.isEmpty() || !r.txt.isEmpty() ||
                   !r.summaryOut.isEmpty());
    FUZZ_CHECK(!r.clear || (r.download && !r.noArchive));
    return 0;
}
