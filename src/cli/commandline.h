#pragma once

#include "export/gisexport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The process's exit status after a command-line run.
namespace ExitCode {
constexpr int Success = 0;
constexpr int InstrumentFailed = 1; // a time-out, a rejection, a "?"
constexpr int Usage = 2;
constexpr int FileFailed = 3; // a file could not be read or written
constexpr int PortFailed = 4; // the port could not be opened
// 128 plus the signal's number, as shells report a process ended by it.
constexpr int HungUp = 129;      // SIGHUP
constexpr int Interrupted = 130; // SIGINT
constexpr int Quit = 131;        // SIGQUIT
constexpr int BrokenPipe = 141;  // SIGPIPE
constexpr int Terminated = 143;  // SIGTERM
} // namespace ExitCode

// What a command-line run is asked to do, checked for sense but not yet against any file.
struct CliRequest
{
    // At most one instrument command per run.
    bool download = false;
    bool setClock = false;
    bool measure = false;
    QString readSettings;
    QString writeSettings;
    // Conversions of the download file, after --download or on their own; CSV first, then text.
    QStringList csv;
    QStringList txt;
    // After --download only: the download file as GeoJSON, KML, GeoPackage or Shapefile, after
    // the CSV and text.
    QString geojsonOut;
    QString kmlOut;
    QString gpkgOut;
    QString shpOut;
    // --summary: the records by ID, as CSV, of the columns named (--columns; empty: the
    // default ones).
    QString summaryOut;
    QStringList summaryColumns;

    QString date; // --date, as given (empty: the computer's date)
    QString time; // --time, as given (empty: the computer's time)
    QString dl;   // --dl, as given (empty: DL.dat in the program folder)
    QString port; // --port: replaces PTN
    QString device;
    QString lineSettings; // --settings: replaces DTV, PCK, DBL, SBL
    QString trace;        // --trace: the traffic log of the port, written to this file

    // The archive: after --download its records are appended there, unless --no-archive.
    QString archive; // --archive, as given (empty: archive.gpkg in the program folder)
    bool noArchive = false;
    // --clear: Clear Data after a download that is verified complete and archived.
    bool clear = false;
    // Runs of their own on the archive, without the port.
    bool archiveList = false;
    QString archiveExtract;                                   // the download file to write
    QString since, until, instrument, recordId, fromDownload; // the extract's filters

    // --export-geojson (-kml, -gpkg, -shp) IN OUT without --download: a run of its own,
    // without the port.
    std::optional<GisFormat> gis;
    QString gisIn;
    QString gisOut;
    // --positions, for either form of GIS export: Guess decides once per file.
    AngleNotation positions = AngleNotation::Guess;

    bool usesPort() const
    {
        return download || setClock || measure || !readSettings.isEmpty() ||
               !writeSettings.isEmpty();
    }
};

// What the arguments ask for: the one result of the one parse, which main dispatches.
struct Invocation
{
    enum class Kind {
        Windows, // no command: the windows, with the viewer on viewFile when one is named
        Help,
        HelpAll, // --help-all, which also lists Qt's options
        Version,
        Refused, // status 2, error says why
        Run,     // request: the unattended run or the GIS export
    };
    Kind kind = Kind::Windows;
    QString error;
    QString viewFile;
    CliRequest request;

    // True when no window may start: everything but Windows needs no display.
    bool headless() const { return kind != Kind::Windows; }
};

// How an option takes part in a run.
enum class OptionRole {
    Command,    // one instrument command per run
    Conversion, // of the download file, after --download or on its own
    Setting,    // modifies a command or a conversion
    Window,     // starts the windows in a certain way
    Gis,        // IN OUT on its own; OUT after --download
    Archive,    // a run of its own on the archive
};

// One row of the option table: every option of the program is here, and only here.
struct OptionRow
{
    const char *name;
    OptionRole role;
    const char *valueName; // empty: a switch
    bool repeatable;
    QString description;
};
const std::vector<OptionRow> &optionTable();

// The program's options, built from the table; one parse gives one Invocation.
class CommandLine
{
  public:
    CommandLine();

    // The program's name and version, for --version, --help and the per-user folder.
    static void nameProgram();

    // Parses the full argument list (the program's name first).
    Invocation parse(const QStringList &arguments);

    // For --help, --help-all and --version, which the parser itself answers.
    QCommandLineParser &parser() { return m_parser; }

  private:
    bool isSet(const char *name) const;
    QString value(const char *name) const;
    QStringList values(const char *name) const;
    std::optional<CliRequest> request(QString *error) const;
    std::optional<CliRequest> gisRequest(const char *name, GisFormat format, QString *error) const;
    // --archive-list or --archive-extract, which run alone; nothing with error empty when
    // neither is given.
    std::optional<CliRequest> archiveRequest(QString *error) const;
    // The first option whose value begins with "-": the parser took the next option for the
    // value. Its name as given (with dashes), or empty.
    QString swallowingOption(QString *value) const;

    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
};
