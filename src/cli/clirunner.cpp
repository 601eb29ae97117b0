#include "clirunner.h"

#include "console.h"
#include "consoleprogress.h"
#include "consolestatusline.h"
#include "headlessprompts.h"
#include "pathdialog.h"
#include "signalwatch.h"

#include "archive/archive.h"
#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/programfolder.h"
#include "export/dataexport.h"
#include "export/derivedcolumns.h"
#include "export/gisexport.h"
#include "export/summary.h"
#include "files/cfgfile.h"
#include "files/commfile.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "link/clocktext.h"
#include "link/instrumentlink.h"
#include "link/qtserialcontrol.h"
#include "link/serialcontrol.h"
#include "link/trafficlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>

namespace {

const QString kOpenError = QStringLiteral("設定ファイル　オープンエラー. ");
const QString kDataFileError = QStringLiteral("データファイル書き込みエラー. ");

QString absolute(const QString &path)
{
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// Whether two names lead to one file (also through links, hard ones included); a file not made
// yet by its name.
bool sameFile(const QString &a, const QString &b)
{
    if (isSameFile(a, b))
        return true;
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// One run's seams and state, and the steps of each command.
class Session
{
  public:
    Session(CliSeams &seams, AppState &state)
        : m_seams(seams), m_state(state), m_prompts(seams.console),
          m_status(seams.console, seams.clock), m_env{seams.clock, m_prompts, nullptr, nullptr,
                                                      consoleProgressFactory(seams.console,
                                                                             seams.clock)}
    {}

    // The request's files checked against each other and the program's own, before anything is
    // opened or written.
    int prepare(const CliRequest &r);
    int run(const CliRequest &r);
    void finish();

  private:
    int fail(int code, const QString &text);
    // The exit status of an outcome that is not a success, its text named as the failure.
    int fail(const Outcome &outcome, const QString &text);
    int fail(const Outcome &outcome) { return fail(outcome, outcome.text); }
    int stopped();
    int readCommSettings(const CliRequest &r);
    int instrument(const CliRequest &r);
    Outcome operation(InstrumentLink &link, const CliRequest &r);
    Outcome readSettings(InstrumentLink &link, const QString &path);
    int exportAll(const CliRequest &r);
    // The download's records into the archive; a failure is told and noted, never the
    // download's.
    // True when every record of the download is in the archive.
    bool archiveDownload(const CliRequest &r, const InstrumentLink &link, bool complete,
                         const QDateTime &started);
    // Why the download may not be cleared from the instrument, or empty when it may.
    static QString clearRefusal(const Outcome &downloaded, InstrumentLink &link, bool archived);
    QString archiveTarget(const CliRequest &r) const;
    int archiveRun(const CliRequest &r);
    void printOut(const QString &line);

    CliSeams &m_seams;
    AppState &m_state;
    HeadlessPrompts m_prompts;
    ConsoleStatusLine m_status;
    Environment m_env;
    QString m_tevraCfg;
    QString m_failure;
    QString m_archiveFailure;
    QString m_clearRefusal;
};

int Session::fail(int code, const QString &text)
{
    // The first failure is the one to name: what follows it (closing the port) only tidies up.
    if (m_failure.isEmpty())
        m_failure = text;
    return code;
}

int Session::fail(const Outcome &outcome, const QString &text)
{
    switch (outcome.kind) {
    case Outcome::Kind::Success:
        return ExitCode::Success;
    case Outcome::Kind::FileFailed:
        return fail(ExitCode::FileFailed, text);
    case Outcome::Kind::PortFailed:
        return fail(ExitCode::PortFailed, text);
    case Outcome::Kind::TimedOut:
    case Outcome::Kind::Rejected:
    case Outcome::Kind::WrongEcho:
    case Outcome::Kind::Stopped:
        break;
    }
    return fail(ExitCode::InstrumentFailed, text);
}

void Session::finish()
{
    // The last line names the failure, unless it already is that line.
    if (!m_failure.isEmpty() && m_seams.console.lastLine() != m_failure)
        m_seams.console.line(m_failure);
    m_seams.console.finish();
}

int Session::stopped()
{
    const int signal = m_seams.stopSignal ? m_seams.stopSignal() : 0;
    if (signal == 0)
        return 0;
    // The signal is why the run ended, whatever an operation made of its early end.
    m_failure = QStringLiteral("中断 (") + SignalWatch::name(signal) + QLatin1Char(')');
    return 128 + signal;
}

int Session::prepare(const CliRequest &r)
{
    m_state.fillFormulaNames();
    m_tevraCfg = m_state.programFile(QStringLiteral("Tevra.cfg"));
    m_state.cfgPath = m_tevraCfg;
    if (!r.dl.isEmpty())
        m_state.setDownloadFile(absolute(r.dl));

    // Nothing this run writes may be the communication settings file.
    QStringList outputs = r.csv + r.txt;
    if (!r.summaryOut.isEmpty()) {
        // The summary reads the download file whole before it writes, but its output would
        // still replace the records.
        if (sameFile(r.summaryOut, m_state.downloadFile()))
            return fail(ExitCode::Usage,
                        QStringLiteral("集計をダウンロードファイルには書き込みません: ") +
                            absolute(r.summaryOut));
        outputs << r.summaryOut;
    }
    for (const QString &gis : {r.geojsonOut, r.kmlOut, r.gpkgOut, r.shpOut})
        if (!gis.isEmpty())
            outputs << gis;
    if (r.download)
        outputs << m_state.downloadFile();
    if (!r.readSettings.isEmpty())
        outputs << r.readSettings;
    if (r.download && !r.noArchive && !ArchiveTarget::isServerAddress(archiveTarget(r)))
        outputs << archiveTarget(r);
    if (!r.archiveExtract.isEmpty())
        outputs << r.archiveExtract;
    // The trace is written from the first byte sent; on the download file, an export or a
    // settings file it would destroy the very records or settings of the run.
    if (!r.trace.isEmpty()) {
        QStringList others = outputs;
        others << m_state.downloadFile();
        if (!r.writeSettings.isEmpty())
            others << r.writeSettings;
        for (const QString &other : others)
            if (sameFile(r.trace, other))
                return fail(ExitCode::Usage,
                            QStringLiteral("--trace のファイルは他の入出力と別にしてください: ") +
                                absolute(r.trace));
        outputs << r.trace;
    }
    for (const QString &out : outputs)
        if (sameFile(out, m_tevraCfg))
            return fail(ExitCode::Usage,
                        QStringLiteral("Tevra.cfg には書き込みません: ") + absolute(out));
    // A device or FIFO named as an output is refused before the instrument is asked for anything:
    // the records would otherwise be downloaded only to find no place to go.
    for (const QString &out : r.csv + r.txt +
                                  QStringList{r.summaryOut, r.geojsonOut, r.kmlOut, r.gpkgOut,
                                              r.shpOut, r.archiveExtract})
        if (const int error = out.isEmpty() ? 0 : checkOutputPath(out))
            return fail(ExitCode::FileFailed, kDataFileError + QString::number(error) +
                                                  QStringLiteral(": ") + absolute(out));
    if (!r.readSettings.isEmpty())
        if (const int error = checkOutputPath(r.readSettings))
            return fail(ExitCode::FileFailed, kOpenError + QString::number(error) +
                                                  QStringLiteral(": ") + absolute(r.readSettings));
    return ExitCode::Success;
}

int Session::run(const CliRequest &r)
{
    if (const int code = stopped())
        return code;
    if (r.archiveList || !r.archiveExtract.isEmpty())
        return archiveRun(r);
    if (r.usesPort()) {
        if (const int code = instrument(r))
            return code;
        if (!r.download)
            return ExitCode::Success;
    }
    const int code = exportAll(r);
    // The download itself succeeded; a clear it did not earn, or else the archive's failure, has
    // been told and decides the status.
    if (code == ExitCode::Success && !m_clearRefusal.isEmpty())
        return fail(ExitCode::InstrumentFailed, m_clearRefusal);
    if (code == ExitCode::Success && !m_archiveFailure.isEmpty())
        return fail(ExitCode::FileFailed, m_archiveFailure);
    return code;
}

QString Session::archiveTarget(const CliRequest &r) const
{
    if (r.archive.isEmpty())
        return Archive::defaultPath(m_state.programFolder());
    return ArchiveTarget::isServerAddress(r.archive) ? r.archive : absolute(r.archive);
}

void Session::printOut(const QString &line)
{
    if (m_seams.standardOutput) {
        m_seams.standardOutput(line);
        return;
    }
    QTextStream out(stdout);
    out << line << '\n';
}

QString Session::clearRefusal(const Outcome &downloaded, InstrumentLink &link, bool archived)
{
    const QString head = QStringLiteral("データクリアを送りません: ");
    const InstrumentLink::DownloadCount count = link.lastDownloadCount();
    if (!downloaded.succeeded())
        return head + QStringLiteral("受信が完了していません");
    if (!count.counted)
        return head + QStringLiteral("件数の行がありません");
    if (count.received != count.announced)
        return head + QStringLiteral("受信 %1 件が件数の行の %2 件と違います")
                          .arg(count.received)
                          .arg(count.announced);
    if (!archived)
        return head + QStringLiteral("記録を蓄積できませんでした");
    // The count line may announce fewer records than the log holds: the clear would take the
    // rest unread. Only the instrument's "O" right after the last record says there is no more.
    if (const Outcome end = link.confirmDownloadEnd(); !end.succeeded())
        return head + end.text;
    return QString();
}

bool Session::archiveDownload(const CliRequest &r, const InstrumentLink &link, bool complete,
                              const QDateTime &started)
{
    DownloadMeta meta;
    meta.started = started;
    meta.port = r.device.isEmpty() ? QStringLiteral("COM") + m_state.comm.PTN : absolute(r.device);
    meta.complete = complete && !link.lastDownloadCount().endedShort;
    int added = 0;
    int delivered = 0;
    const Outcome outcome =
        archiveDownloadFile(archiveTarget(r), m_state.downloadFile(), meta, &added, &delivered);
    if (!outcome.succeeded()) {
        m_prompts.message(outcome.text);
        m_archiveFailure = outcome.text;
        return false;
    }
    m_seams.console.line(
        QStringLiteral("蓄積: %1 件のうち新しい記録 %2 件").arg(delivered).arg(added));
    return true;
}

int Session::archiveRun(const CliRequest &r)
{
    Archive archive;
    if (const Outcome opened = archive.open(archiveTarget(r), false); !opened.succeeded())
        return fail(opened);
    if (r.archiveList) {
        std::vector<ArchivedDownload> list;
        if (const Outcome listed = archive.downloads(list); !listed.succeeded())
            return fail(listed);
        for (const ArchivedDownload &download : list)
            printOut(archiveListLine(download));
        return ExitCode::Success;
    }
    ArchiveSelection selection;
    if (!r.since.isEmpty())
        selection.since = readDate(r.since);
    if (!r.until.isEmpty())
        selection.until = readDate(r.until);
    selection.instrument = r.instrument;
    selection.id = r.recordId;
    if (!r.fromDownload.isEmpty())
        selection.download = r.fromDownload.toLongLong();
    QByteArray bytes;
    if (const Outcome extracted = archive.extract(selection, bytes); !extracted.succeeded())
        return fail(extracted);
    const QString path = absolute(r.archiveExtract);
    OutputFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        const QString text =
            kDataFileError +
            QString::number(out.errorNumber() ? out.errorNumber() : FileError::PathFileAccess) +
            QStringLiteral(": ") + path;
        m_prompts.message(text);
        return fail(ExitCode::FileFailed, text);
    }
    return ExitCode::Success;
}

// The windows read the line settings from Tevra.cfg at start; so does a run, and then applies the
// command line over them. A Tevra.cfg that cannot be read fails the run, unless the command line
// gives everything it would have given.
int Session::readCommSettings(const CliRequest &r)
{
    const Outcome commFile = readCommFile(m_state.comm, m_prompts, m_tevraCfg, kOpenError);
    const bool read = commFile.succeeded();
    const bool complete = (!r.port.isEmpty() || !r.device.isEmpty()) && !r.lineSettings.isEmpty();
    if (!read && !complete)
        return fail(commFile);
    if (!r.port.isEmpty())
        m_state.comm.PTN = r.port;
    else if (!r.device.isEmpty() && m_state.comm.PTN.isEmpty())
        // Any number does: the device stands for every port number.
        m_state.comm.PTN = QStringLiteral("1");
    if (!r.lineSettings.isEmpty()) {
        const QStringList parts = r.lineSettings.split(QLatin1Char(','));
        m_state.comm.DTV = parts.value(0);
        m_state.comm.PCK = parts.value(1);
        m_state.comm.DBL = parts.value(2);
        m_state.comm.SBL = parts.value(3);
    }
    // The settings window reads its panel from Tevra.cfg when it loads; so the record starts
    // from there too (a reply or a file then replaces what it names).
    if (read && (!r.readSettings.isEmpty() || !r.writeSettings.isEmpty()))
        readCfgFile(m_state.cond, m_prompts, m_tevraCfg, kOpenError);
    return ExitCode::Success;
}

int Session::instrument(const CliRequest &r)
{
    if (const int code = readCommSettings(r))
        return code;

    if (!r.writeSettings.isEmpty()) {
        // LOAD CFG; a file that cannot be read sends nothing.
        m_status.show(QStringLiteral("環境設定ファイルの読み込み"));
        const Outcome loaded =
            readCfgFile(m_state.cond, m_prompts, absolute(r.writeSettings), kOpenError);
        if (!loaded.succeeded())
            return fail(loaded);
        m_status.showAndPause(QStringLiteral("環境設定ファイルの読み込み...完了"), 500);
        m_status.show(QStringLiteral("Ready"));
    }
    if (const int code = stopped())
        return code;

    std::unique_ptr<SerialControl> comm = m_seams.makeSerial(r.device);
    PanelAccess panel;
    // The date and time boxes hold what the command line gave; empty ones take the computer's.
    if (!r.date.isEmpty())
        m_state.cond.SD = r.date;
    if (!r.time.isEmpty())
        m_state.cond.ST = r.time;
    panel.dateBoxText = [&r] { return r.date; };
    panel.timeBoxText = [&r] { return r.time; };
    InstrumentLink link(m_env, m_state, m_status, *comm, std::move(panel));
    link.stopRequested = [this] { return m_seams.stopSignal && m_seams.stopSignal() != 0; };

    const Outcome opened = link.openPort();
    if (!opened.succeeded() || !comm->portOpen()) {
        if (comm->portOpen())
            comm->setPortOpen(false);
        if (const int code = stopped())
            return code;
        // The box's first line is the designed text; what follows it is detail for the user.
        return fail(ExitCode::PortFailed, opened.text.section(QLatin1Char('\n'), 0, 0));
    }
    const QDateTime started = m_seams.clock.now();
    const Outcome outcome = operation(link, r);
    // Complete lines of a stopped or failed download are kept as well, marked as such.
    bool archived = false;
    if (r.download && !r.noArchive && link.lastDownloadCount().replaced)
        archived = archiveDownload(r, link, outcome.succeeded(), started);
    Outcome cleared = Outcome::success();
    if (r.clear && !stopped()) {
        m_clearRefusal = clearRefusal(outcome, link, archived);
        if (m_clearRefusal.isEmpty())
            cleared = link.clearData();
        else
            m_prompts.message(m_clearRefusal);
    }
    link.closePort();
    if (const int stop = stopped())
        return stop;
    if (outcome.succeeded() && !cleared.succeeded())
        return fail(cleared);
    // Of several settings the instrument refused, the last one names the failure.
    return fail(outcome, outcome.text.section(QLatin1Char('\n'), -1, -1));
}

Outcome Session::operation(InstrumentLink &link, const CliRequest &r)
{
    if (r.download)
        return link.download();
    if (!r.readSettings.isEmpty())
        return readSettings(link, absolute(r.readSettings));
    if (r.measure)
        return link.startMeasurement();
    if (r.setClock)
        return link.setClock();
    if (!r.writeSettings.isEmpty())
        return link.writeSettings();
    return Outcome::success();
}

// GET CFG, then SAVE CFG of the record. A read-out that failed writes no file: its record holds
// only the lines that came, and a settings file from it would pass for the instrument's.
Outcome Session::readSettings(InstrumentLink &link, const QString &path)
{
    if (Outcome read = link.readSettings(); !read.succeeded())
        return read;

    m_status.show(QStringLiteral("環境設定ファイルの保存"));
    if (const int error = saveCfgFile(path, m_state.comm, m_state.cond, {})) {
        const QString text = kOpenError + QString::number(error);
        m_prompts.message(text);
        return Outcome::failure(Outcome::Kind::FileFailed, text, error);
    }
    m_status.showAndPause(QStringLiteral("環境設定ファイルの保存...完了"), 500);
    m_status.show(QStringLiteral("Ready"));
    return Outcome::success();
}

int Session::exportAll(const CliRequest &r)
{
    // The windows would still write a file of headings from a missing download file; a script
    // wants the failure instead, and no file that looks like an empty download.
    const QString dl = m_state.downloadFile();
    if (!r.csv.isEmpty() || !r.txt.isEmpty()) {
        QFile input(dl);
        if (!input.open(QIODevice::ReadOnly)) {
            const QString text =
                kDataFileError + QString::number(FileError::forFailedOpen(dl, false));
            m_prompts.message(text);
            return fail(ExitCode::FileFailed, text);
        }
    }
    int code = ExitCode::Success;
    auto convert = [&](const QString &out, const QString &typ) {
        if (code != ExitCode::Success)
            return;
        if (const int stop = stopped()) {
            code = stop;
            return;
        }
        PathDialog dialog(absolute(out));
        DataExport exporter(m_env, m_state, m_status, dialog);
        code = fail(exporter.exportFile(typ));
    };
    for (const QString &out : r.csv)
        convert(out, QStringLiteral("csv"));
    for (const QString &out : r.txt)
        convert(out, QStringLiteral("txt"));
    if (!r.summaryOut.isEmpty() && code == ExitCode::Success) {
        if (const int stop = stopped())
            return stop;
        SummaryExportResult figures;
        const Outcome outcome = exportSummaryFile(
            dl, absolute(r.summaryOut),
            r.summaryColumns.isEmpty() ? defaultSummaryColumns() : r.summaryColumns,
            DerivedColumns::indices(), &figures);
        if (!outcome.succeeded())
            return fail(outcome);
        printOut(summaryFigures(absolute(r.summaryOut), figures));
    }
    // The GIS exports read the download file as the viewer does; they come last, so that a
    // run's CSV is written whatever they find.
    const std::pair<QString, GisFormat> gisOutputs[] = {{r.geojsonOut, GisFormat::GeoJson},
                                                        {r.kmlOut, GisFormat::Kml},
                                                        {r.gpkgOut, GisFormat::GeoPackage},
                                                        {r.shpOut, GisFormat::Shapefile}};
    for (const auto &[out, format] : gisOutputs) {
        if (out.isEmpty() || code != ExitCode::Success)
            continue;
        if (const int stop = stopped())
            return stop;
        GisExportResult figures;
        const Outcome outcome = exportGisFile(format, dl, absolute(out), &figures, r.positions);
        if (!outcome.succeeded())
            return fail(outcome);
        m_seams.console.line(gisFigures(absolute(out), figures));
    }
    return code;
}

} // namespace

CliRunner::CliRunner(CliSeams seams, AppState &state) : m_seams(std::move(seams)), m_state(state) {}

int CliRunner::run(const CliRequest &request)
{
    Session session(m_seams, m_state);
    if (const int code = session.prepare(request)) {
        session.finish();
        return code;
    }
    TrafficLog &log = TrafficLog::instance();
    const QString trace = request.trace.isEmpty() ? QString() : absolute(request.trace);
    // Before anything is sent, so that the trace holds the whole conversation; after the checks,
    // so that a trace named like one of the run's files never replaces it.
    if (!trace.isEmpty() && !log.startTrace(trace)) {
        m_seams.console.line(QStringLiteral("通信ログのファイルを作成できません: ") + trace +
                             QStringLiteral(" (") + log.traceError() + QLatin1Char(')'));
        session.finish();
        return ExitCode::FileFailed;
    }
    int code = session.run(request);
    // A trace cut short is no record of the run: the run's own failure is still named first.
    if (!trace.isEmpty() && !log.stopTrace()) {
        m_seams.console.line(QStringLiteral("通信ログのファイルに書き込めません: ") + trace +
                             QStringLiteral(" (") + log.traceError() + QLatin1Char(')'));
        if (code == ExitCode::Success)
            code = ExitCode::FileFailed;
    }
    session.finish();
    return code;
}

int runCommandLine(CommandLine &commandLine, const Invocation &invocation,
                   const QStringList &arguments)
{
    // A line for a log that nobody reads any more is lost; the run and its status go on.
    SignalWatch::ignoreBrokenPipes();
    // The parser answers these itself, and ends the process.
    switch (invocation.kind) {
    case Invocation::Kind::HelpAll:
        commandLine.parser().process(arguments);
        break;
    case Invocation::Kind::Help:
        commandLine.parser().showHelp(ExitCode::Success);
    case Invocation::Kind::Version:
        commandLine.parser().showVersion();
    case Invocation::Kind::Windows:
    case Invocation::Kind::Refused:
    case Invocation::Kind::Run:
        break;
    }

    Console &console = Console::standardError();
    if (invocation.kind != Invocation::Kind::Run) {
        console.line(invocation.error);
        console.line(QStringLiteral("使い方: tevra3 --help"));
        return ExitCode::Usage;
    }
    if (!QStringDecoder("windows-31j").isValid()) {
        console.line(QStringLiteral("This Qt build has no code page 932 (windows-31j) converter; "
                                    "Tevra3 cannot read or write its files."));
        return ExitCode::FileFailed;
    }
    const CliRequest &request = invocation.request;
    if (request.gis) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return exportGisCommand(*request.gis, request.gisIn, request.gisOut, out, err,
                                request.positions);
    }

    AppState state(findProgramFolder(QCoreApplication::applicationDirPath()));
    RealClock clock;
    SignalWatch watch;
    const QString folder = state.programFolder();
    CliSeams seams{clock, console,
                   [folder](const QString &device) -> std::unique_ptr<SerialControl> {
                       auto comm = std::make_unique<QtSerialControl>(folder);
                       if (!device.isEmpty())
                           comm->setDevice(absolute(device));
                       return comm;
                   },
                   [] { return SignalWatch::caught(); }};
    return CliRunner(std::move(seams), state).run(request);
}
