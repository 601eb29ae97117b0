#pragma once

#include "export/gisexport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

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
    // Conversions of the download file, after --download or on their own; CSV first.
    QStringList csv;
    QStringList txt;

    QString date; // --date, as given (empty: the computer's date)
    QString time; // --time, as given (empty: the computer's time)
    QString dl;   // --dl, as given (empty: DL.dat in the program folder)
    QString port; // --port: replaces PTN
    QString device;
    QString lineSettings; // --settings: replaces DTV, PCK, DBL, SBL
    QString trace;        // --trace: the traffic log of the port, written to this file

    // --export-geojson IN OUT or --export-kml IN OUT: a run of its own, without the port.
    std::optional<GisFormat> gis;
    QString gisIn;
    QString gisOut;

    bool usesPort() const
    {
        return download || setClock || measure || !readSettings.isEmpty() ||
               !writeSettings.isEmpty();
    }
};

// The program's options. Each of headlessOptions() (and --help, --help-all, --version, an
// argument the parser refuses or an option's value that looks like an option) makes the run
// headless: no window and no display, the work done from the arguments, then the process ends.
// Another headless command is added in four places: its option here, headlessOptions(), its field
// in CliRequest filled by request(), and its step in CliRunner. An option for the windows is
// added here alone.
class CommandLine
{
  public:
    CommandLine();

    // The program's name and version, for --version, --help and the per-user folder.
    static void nameProgram();

    // Parses the full argument list (the program's name first). False on a parser error
    // (an unknown option, a missing value).
    bool parse(const QStringList &arguments);
    // True when the windows must not start: a command, --help or --version, a parser error.
    bool headless() const;

    bool helpAsked() const { return m_parser.isSet(m_help); }
    // The parser's own --help-all, which also lists Qt's options.
    bool helpAllAsked() const { return m_parser.isSet(QStringLiteral("help-all")); }
    bool versionAsked() const { return m_parser.isSet(m_version); }
    QString errorText() const;
    // The request, or nothing with error set to why the arguments make no sense together.
    std::optional<CliRequest> request(QString *error) const;

    QCommandLineParser &parser() { return m_parser; }

  private:
    QList<const QCommandLineOption *> headlessOptions() const;
    QList<const QCommandLineOption *> valueOptions() const;
    std::optional<CliRequest> gisRequest(QString *error) const;
    // The first option whose value begins with "-": the parser took the next option for the
    // value. Its name as given (with dashes), or empty.
    QString swallowingOption(QString *value) const;

    QCommandLineParser m_parser;
    bool m_parsed = false;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QCommandLineOption m_download{QStringLiteral("download")};
    QCommandLineOption m_csv{QStringLiteral("csv")};
    QCommandLineOption m_txt{QStringLiteral("txt")};
    QCommandLineOption m_dl{QStringLiteral("dl")};
    QCommandLineOption m_setClock{QStringLiteral("set-clock")};
    QCommandLineOption m_date{QStringLiteral("date")};
    QCommandLineOption m_time{QStringLiteral("time")};
    QCommandLineOption m_readSettings{QStringLiteral("read-settings")};
    QCommandLineOption m_writeSettings{QStringLiteral("write-settings")};
    QCommandLineOption m_measure{QStringLiteral("measure")};
    QCommandLineOption m_port{QStringLiteral("port")};
    QCommandLineOption m_device{QStringLiteral("device")};
    QCommandLineOption m_settings{QStringLiteral("settings")};
    QCommandLineOption m_trace{QStringLiteral("trace")};
    // --view starts the windows with the viewer. A GIS export's value is IN; OUT is the one
    // argument that is no option.
    QCommandLineOption m_view{QStringLiteral("view")};
    QCommandLineOption m_exportGeoJson{QStringLiteral("export-geojson")};
    QCommandLineOption m_exportKml{QStringLiteral("export-kml")};
};
