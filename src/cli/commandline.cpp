/*
 * Turns the program's arguments into an Invocation: help, version or help-all; the windows, with
 * an optional file to view; a refusal carrying the text to show; or a run carrying a CliRequest.
 * One table of options drives everything. The constructor registers each row with the Qt parser.
 * parse() and request() then use each row's role, value name and repeat flag for the general
 * checks, before the archive, GIS or instrument-and-conversion request is built. The order of
 * checks in parse() and request() decides which refusal the user sees. Every query here reads the
 * parser, so parse() must run before any of them.
 */
#include "commandline.h"

#include "archive/archive.h"
#include "export/derivedcolumns.h"
#include "export/summary.h"
#include "link/clocktext.h"
#include "link/qtserialcontrol.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// Help text shown above the option list. The exit statuses in it are plain text; nothing here
// computes them.
const QString kDescription = QStringLiteral(
    "作物反射計の設定とデータ取得\n"
    "\n"
    "コマンドを付けると、ウィンドウを開かずに (ディスプレイなしで) 実行して終了します。\n"
    "通信設定は Tevra.cfg から読みます (書き換えません)。経過は標準エラーに出ます。\n"
    "\n"
    "終了コード:\n"
    "  0    成功\n"
    "  1    測定器の失敗 (タイムアウト, 拒否, \"?\")\n"
    "  2    使い方の誤り\n"
    "  3    ファイルを読めない, 書けない\n"
    "  4    ポートを開けない\n"
    "  129  SIGHUP で中断\n"
    "  130  Ctrl-C (SIGINT) で中断\n"
    "  131  SIGQUIT で中断\n"
    "  141  SIGPIPE で中断\n"
    "  143  SIGTERM で中断");

// An option as the user wrote it: "-v", "--download".
QString dashed(const QString &name)
{
    // dashed("v") gives "-v" and dashed("csv") gives "--csv". The parser hands back names without
    // dashes, so each refusal rebuilds them here.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString notTogether(const QString &a, const QString &b)
{
    // Both names arrive already dashed, e.g. notTogether("--clear", "--no-archive").
    return a + QStringLiteral(" と ") + b + QStringLiteral(" は同時に使えません");
}

// Why --archive cannot take target, or empty. A PostgreSQL address is checked here, so that a
// mistyped one stops the run before the instrument is asked; the message never repeats a
// password.
QString archiveTargetRefusal(bool given, const QString &target)
{
    // An option that was given with an empty value, e.g. "--archive=", is refused as an empty file
    // name. When the option is absent, given is false and the empty target goes on to the next
    // test.
    if (given && target.isEmpty())
        return QStringLiteral("ファイル名が空です");
    // Only a target that ArchiveTarget takes for a server address is checked further; any other
    // text is accepted here as a file path.
    if (!ArchiveTarget::isServerAddress(target))
        return QString();
    const ArchiveTarget parsed = ArchiveTarget::parse(target);
    // The refusal quotes parsed.shown and parsed.problem, not the target text itself.
    if (!parsed.problem.isEmpty())
        return QStringLiteral("--archive: ") + parsed.shown + QStringLiteral(" (") +
               parsed.problem + QLatin1Char(')');
    return QString();
}

// A date as yyyy/mm/dd that names a real day. Anchored at the very ends: "$" would also match
// before a final line feed.
bool isDate(const QString &text)
{
    // Built once and shared by every call. The pattern checks only the shape, with one or two
    // digits for month and day, so a day that does not exist still matches and readDate must
    // accept the text as well.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}/\\d{1,2}/\\d{1,2}")));
    return form.match(text).hasMatch() && readDate(text);
}

// The value of --positions, or nothing for any other word.
std::optional<AngleNotation> notationNamed(const QString &name)
{
    // Names are matched exactly, so "Auto" or "DDMM" fall through to nullopt and become a refusal.
    if (name == QLatin1String("auto"))
        return AngleNotation::Guess;
    if (name == QLatin1String("decimal"))
        return AngleNotation::Decimal;
    if (name == QLatin1String("ddmm"))
        return AngleNotation::DegreesMinutes;
    return std::nullopt;
}

// Used by both the standalone GIS export and the export after --download, so the two refuse a bad
// word with the same text.
QString positionsRefusal(const QString &given)
{
    return QStringLiteral("--positions は auto, decimal, ddmm のどれかです: ") + given;
}

// The GIS exports, each an option of its own.
constexpr std::pair<const char *, GisFormat> kGisOptions[] = {
    {"export-geojson", GisFormat::GeoJson},
    {"export-kml", GisFormat::Kml},
    {"export-gpkg", GisFormat::GeoPackage},
    {"export-shp", GisFormat::Shapefile}};

} // namespace

// The one list of options. A row holds its name, role, value name ("" makes it a flag), whether it
// may repeat, and its help text. Only csv and txt are repeatable. Table order matters: the list of
// commands in a refusal follows it, and swallowingOption reports the first offending row in this
// order.
const std::vector<OptionRow> &optionTable()
{
    using R = OptionRole;
    // A function-local static, built on the first call and shared by reference afterwards.
    static const std::vector<OptionRow> table = {
        {"download", R::Command, "", false,
         QStringLiteral("測定器のデータをダウンロードファイルに受信します (GET DATA)。")},
        {"csv", R::Conversion, "FILE", true,
         QStringLiteral("ダウンロードファイルを CSV に変換します (CSV SAVE)。"
                        "--download の後に、または単独で。複数指定できます。")},
        {"txt", R::Conversion, "FILE", true,
         QStringLiteral("ダウンロードファイルをテキストに変換します (Text SAVE)。"
                        "複数指定できます。")},
        {"summary", R::Conversion, "OUT", false,
         QStringLiteral("ダウンロードファイルの記録を ID ごとに集計し、CSV で OUT に書き出します "
                        "(記録数, 最初と最後の日時, 列ごとに件数, 平均, 標準偏差, 変動係数, 最小, "
                        "中央値, 最大)。--download の後に、または単独で。")},
        {"columns", R::Setting, "A,B", false,
         QStringLiteral("--summary で集計する列: 数値の列の見出しか指数 (NDVI, GNDVI, RVI, GRVI, "
                        "SAVI, WDRVI) をコンマで区切って。既定: 生育量G,葉色値L,NDVI。")},
        {"dl", R::Setting, "FILE", false,
         QStringLiteral("ダウンロードファイル (既定: プログラムフォルダーの DL.dat)。")},
        {"set-clock", R::Command, "", false,
         QStringLiteral("測定器の時計を合わせます (SET Time)。値がなければコンピューターの時計。")},
        {"date", R::Setting, "yyyy/mm/dd", false, QStringLiteral("--set-clock の日付。")},
        {"time", R::Setting, "hh:mm:ss", false, QStringLiteral("--set-clock の時刻。")},
        {"read-settings", R::Command, "FILE", false,
         QStringLiteral("測定器の設定を受信し (GET CFG)、環境設定ファイルに保存します。")},
        {"write-settings", R::Command, "FILE", false,
         QStringLiteral("環境設定ファイルを読み (LOAD CFG)、測定器に送信します (PUT CFG)。")},
        {"measure", R::Command, "", false, QStringLiteral("計測を開始します (MEA SURE)。")},
        {"port", R::Setting, "N", false,
         QStringLiteral("ポート番号 (Tevra.cfg の PTN の代わり)。")},
        {"device", R::Setting, "PATH", false, QStringLiteral("ポートのデバイスを直接指定します。")},
        {"settings", R::Setting, "9600,N,8,1", false,
         QStringLiteral("通信条件 (Tevra.cfg の代わり)。")},
        {"trace", R::Setting, "FILE", false,
         QStringLiteral("ポートの通信ログ (送受信したバイト、オープン、クローズ、"
                        "回線エラー) をファイルに書きます。")},
        {"archive", R::Setting, "TARGET", false,
         QStringLiteral("蓄積先: ファイル、または PostgreSQL のアドレス "
                        "(postgresql://ユーザー@ホスト:ポート/データベース)。"
                        "既定: プログラムフォルダーの archive.gpkg。")},
        {"no-archive", R::Setting, "", false,
         QStringLiteral("--download で受信した記録を蓄積しません。")},
        {"clear", R::Setting, "", false,
         QStringLiteral("--download の後、受信が完了し、件数の行の件数がそろい、すべての記録が"
                        "蓄積されたときだけ、測定器のデータを消去します (Clear Data)。")},
        {"archive-list", R::Archive, "", false,
         QStringLiteral("蓄積したダウンロードを一行ずつ標準出力に書きます (番号, 時刻, 測定器, "
                        "ポート, 記録数, 新しい記録数, complete か stopped; TAB 区切り)。")},
        {"archive-extract", R::Archive, "FILE", false,
         QStringLiteral("蓄積した記録をダウンロードファイルの形で FILE に書き出します。"
                        "--since, --until, --instrument, --id, --from-download で選べます。")},
        {"since", R::Setting, "yyyy/mm/dd", false,
         QStringLiteral("--archive-extract: この日からの記録。")},
        {"until", R::Setting, "yyyy/mm/dd", false,
         QStringLiteral("--archive-extract: この日までの記録。")},
        {"instrument", R::Setting, "SN", false,
         QStringLiteral("--archive-extract: この製造番号の測定器の記録。")},
        {"id", R::Setting, "ID", false, QStringLiteral("--archive-extract: ID 欄がこの値の記録。")},
        {"from-download", R::Setting, "N", false,
         QStringLiteral(
             "--archive-extract: 番号 N のダウンロードの記録 (--archive-list の番号)。")},
        {"view", R::Window, "FILE", false,
         QStringLiteral("データ表示ウィンドウでファイルを開きます (ウィンドウを使います)。")},
        {"export-geojson", R::Gis, "IN OUT", false,
         QStringLiteral("IN (ダウンロードファイルか CSV) を GeoJSON にして OUT に書き出します。"
                        "--download と共に使うときは値は OUT だけで、受信が成功した"
                        "ダウンロードファイルを書き出します。")},
        {"export-kml", R::Gis, "IN OUT", false,
         QStringLiteral("IN (ダウンロードファイルか CSV) を KML にして OUT に書き出します。"
                        "--download と共に使うときは値は OUT だけです。")},
        {"export-gpkg", R::Gis, "IN OUT", false,
         QStringLiteral("IN (ダウンロードファイルか CSV) を GeoPackage にして OUT に書き出します "
                        "(GDAL)。--download と共に使うときは値は OUT だけです。")},
        {"export-shp", R::Gis, "IN OUT", false,
         QStringLiteral("IN (ダウンロードファイルか CSV) を Shapefile にして OUT (.shp) と同じ"
                        "名前の .shx, .dbf, .prj, .cpg に書き出します (GDAL、文字コード UTF-8)。"
                        "欄名は 10 バイトまでに切ります。--download と共に使うときは値は OUT "
                        "だけです。")},
        {"positions", R::Setting, "auto|decimal|ddmm", false,
         QStringLiteral("--export-geojson, --export-kml, --export-gpkg, --export-shp: "
                        "緯度と経度の書き方。auto (既定) は"
                        "ファイルの全記録から一度だけ決めます (度分でしか読めない記録が多ければ "
                        "ddmm.mmmm、そうでなければ10進の度)。decimal は10進の度、ddmm は度分。")},
    };
    return table;
}

// QCommandLineParser shows these names in --version and in the help, so this must run before
// either is answered.
void CommandLine::nameProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("tevra3"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEVRA_VERSION));
}

// The initialiser list calls into m_parser, so it relies on m_parser being declared before m_help
// and m_version.
CommandLine::CommandLine()
    : m_help(m_parser.addHelpOption()), m_version(m_parser.addVersionOption())
{
    m_parser.setApplicationDescription(kDescription);
    for (const OptionRow &row : optionTable()) {
        QCommandLineOption option(QString::fromLatin1(row.name), row.description);
        // Only the first character is tested: any non-empty value name makes the option take a
        // value, e.g. "FILE" for csv, while "" leaves it a flag.
        if (*row.valueName)
            option.setValueName(QString::fromLatin1(row.valueName));
        m_parser.addOption(option);
    }
}

// These three wrappers take the table's Latin-1 names and mean something only after
// m_parser.parse(). values() returns every occurrence in the order given.
bool CommandLine::isSet(const char *name) const
{
    return m_parser.isSet(QString::fromLatin1(name));
}

QString CommandLine::value(const char *name) const
{
    return m_parser.value(QString::fromLatin1(name));
}

QStringList CommandLine::values(const char *name) const
{
    return m_parser.values(QString::fromLatin1(name));
}

Invocation CommandLine::parse(const QStringList &arguments)
{
    Invocation invocation;
    // Marks the invocation refused with the reason and returns a copy of it, so each caller can
    // write "return refuse(...)".
    auto refuse = [&invocation](const QString &why) {
        invocation.kind = Invocation::Kind::Refused;
        invocation.error = why;
        return invocation;
    };
    // parse() reports an unknown option as text instead of ending the process. process() is called
    // later, in runCommandLine, only for --help-all.
    if (!m_parser.parse(arguments))
        return refuse(m_parser.errorText());
    // Tested before --help and --version, so the first of these that matches decides, in this
    // order.
    if (m_parser.isSet(QStringLiteral("help-all"))) {
        invocation.kind = Invocation::Kind::HelpAll;
        return invocation;
    }
    if (m_parser.isSet(m_help)) {
        invocation.kind = Invocation::Kind::Help;
        return invocation;
    }
    if (m_parser.isSet(m_version)) {
        invocation.kind = Invocation::Kind::Version;
        return invocation;
    }
    // Arguments without a command start the windows, as they always did; so does --view alone.
    bool command = false;
    // Any option set that is not of role Window counts, settings included. "--port 3" alone is
    // therefore a run, and request() later refuses it for having no command.
    for (const OptionRow &row : optionTable())
        command = command || (row.role != OptionRole::Window && isSet(row.name));
    QString swallowed;
    // The windows start only when there is no command, no value begins with "-", and --view
    // appears at most once. "--view a --view b" goes on to request(), whose repeat check refuses
    // it; "--view -x" is refused for its dash.
    if (!command && swallowingOption(&swallowed).isEmpty() && values("view").size() <= 1) {
        if (isSet("view") && value("view").isEmpty())
            return refuse(QStringLiteral("ファイル名が空です"));
        // value() of an option not given is empty, so plain arguments open the windows with no
        // file.
        invocation.viewFile = value("view");
        return invocation;
    }
    QString error;
    // this-> is needed: inside its own initialiser the name request already means the local
    // optional, not the member function.
    std::optional<CliRequest> request = this->request(&error);
    if (!request)
        return refuse(error);
    invocation.kind = Invocation::Kind::Run;
    invocation.request = std::move(*request);
    return invocation;
}

// Returns the dashed name of the first option whose value begins with "-", and writes that value
// to *value; returns empty when there is none. Flags are skipped, since they take no value to
// swallow.
QString CommandLine::swallowingOption(QString *value) const
{
    // "--csv --txt" gives --csv the value "--txt": the next option is lost without a word. No
    // value may begin with "-"; a file of such a name is still reached as "./-v".
    for (const OptionRow &row : optionTable()) {
        if (!*row.valueName)
            continue;
        for (const QString &given : values(row.name)) {
            // A lone "-" and negative numbers are caught too, e.g. "--port -1" is refused here
            // before any check of the number.
            if (given.startsWith(QLatin1Char('-'))) {
                *value = given;
                return dashed(QString::fromLatin1(row.name));
            }
        }
    }
    return QString();
}

// The option's own value is IN and the single positional argument is OUT. For example,
// "--export-kml a.dat b.kml" gives gisIn "a.dat" and gisOut "b.kml".
std::optional<CliRequest> CommandLine::gisRequest(const char *name, GisFormat format,
                                                  QString *error) const
{
    CliRequest r;
    const QString option = dashed(QString::fromLatin1(name));
    r.gis = format;
    r.gisIn = value(name);
    const QStringList rest = m_parser.positionalArguments();
    if (rest.isEmpty()) {
        *error = option + QStringLiteral(" には入力ファイルと出力ファイルが必要です (IN OUT)");
        return std::nullopt;
    }
    // Every positional argument after the first is named as extra.
    if (rest.size() > 1) {
        *error = QStringLiteral("余分な引数: ") + rest.mid(1).join(u' ');
        return std::nullopt;
    }
    r.gisOut = rest.constFirst();
    // Either name can be empty, e.g. "--export-kml=" or an empty quoted OUT.
    if (r.gisIn.isEmpty() || r.gisOut.isEmpty()) {
        *error = QStringLiteral("ファイル名が空です");
        return std::nullopt;
    }
    // --positions is the one option alone() lets through beside a GIS export, so it is read here.
    if (isSet("positions")) {
        const std::optional<AngleNotation> notation = notationNamed(value("positions"));
        if (!notation) {
            *error = positionsRefusal(value("positions"));
            return std::nullopt;
        }
        r.positions = *notation;
    }
    return r;
}

// Returns nullopt with *error untouched when neither archive option is given. request() tells that
// case from a refusal only by *error being non-empty, so *error must be empty on entry.
std::optional<CliRequest> CommandLine::archiveRequest(QString *error) const
{
    const bool list = isSet("archive-list");
    const bool extract = isSet("archive-extract");
    if (!list && !extract)
        return std::nullopt;
    auto refuse = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    // With both options given, own is archive-list and archive-extract is missing from the allowed
    // list. "--archive-list --archive-extract f" is therefore refused as not together.
    const char *own = list ? "archive-list" : "archive-extract";
    // Only the archive and, for an extract, its filters go with them.
    QStringList allowed = {QString::fromLatin1(own), QStringLiteral("archive")};
    if (extract)
        allowed << QStringLiteral("since") << QStringLiteral("until")
                << QStringLiteral("instrument") << QStringLiteral("id")
                << QStringLiteral("from-download");
    // Every other option is refused, flags such as --no-archive included.
    for (const QString &name : m_parser.optionNames())
        if (!allowed.contains(name))
            return refuse(notTogether(dashed(QString::fromLatin1(own)), dashed(name)));
    if (!m_parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("余分な引数: ") + m_parser.positionalArguments().join(u' '));
    CliRequest r;
    r.archiveList = list;
    r.archiveExtract = value("archive-extract");
    r.archive = value("archive");
    r.since = value("since");
    r.until = value("until");
    r.instrument = value("instrument");
    r.recordId = value("id");
    r.fromDownload = value("from-download");
    if (extract && r.archiveExtract.isEmpty())
        return refuse(QStringLiteral("ファイル名が空です"));
    if (const QString why = archiveTargetRefusal(isSet("archive"), r.archive); !why.isEmpty())
        return refuse(why);
    // A filter date is checked only when its option is given; an absent one stays empty and leaves
    // that side of the selection open.
    for (const char *name : {"since", "until"}) {
        const QString given = value(name);
        if (isSet(name) && !isDate(given))
            return refuse(dashed(QString::fromLatin1(name)) +
                          QStringLiteral(" は yyyy/mm/dd の日付です: ") + given);
    }
    // At most 18 digits stays below the 19-digit limit of a signed 64-bit integer, so the later
    // toLongLong of this text cannot overflow.
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,18}")));
    if (isSet("from-download") && !digits.match(r.fromDownload).hasMatch())
        return refuse(QStringLiteral("--from-download は番号です: ") + r.fromDownload);
    return r;
}

std::optional<CliRequest> CommandLine::request(QString *error) const
{
    auto refuse = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    QString swallowed;
    // The dash check comes first: a swallowed option would otherwise miss every later check that
    // names it.
    if (const QString option = swallowingOption(&swallowed); !option.isEmpty())
        return refuse(option + QStringLiteral(" の値が - で始まっています: ") + swallowed);
    // An option that takes one value, given twice, would silently use only one of them.
    for (const OptionRow &row : optionTable()) {
        // Only csv and txt may repeat; "--dl a --dl b" is refused here.
        if (*row.valueName && !row.repeatable && values(row.name).size() > 1)
            return refuse(dashed(QString::fromLatin1(row.name)) +
                          QStringLiteral(" は一度だけ指定できます"));
    }
    // --view stands alone: any other option with it would be dropped. A GIS export takes
    // --positions.
    auto alone = [&](const char *name) -> std::optional<QString> {
        // Every name other than view is one of the GIS options, and those may keep --positions
        // beside them.
        const bool gis = QLatin1String(name) != QLatin1String("view");
        for (const QString &other : m_parser.optionNames())
            if (other != QLatin1String(name) && !(gis && other == QLatin1String("positions")))
                return notTogether(dashed(QString::fromLatin1(name)), dashed(other));
        return std::nullopt;
    };
    // parse() sends --view here only with another option set (a swallowed value or a second --view
    // is refused above), so alone() names one.
    if (isSet("view"))
        return refuse(*alone("view"));
    const bool download = isSet("download");
    // Archive runs are settled before the GIS and instrument checks, so those checks never see the
    // archive filters of an extract.
    if (const std::optional<CliRequest> archiveRun = archiveRequest(error);
        archiveRun || !error->isEmpty())
        return archiveRun;
    // A GIS export without --download converts IN to OUT and stands alone; after --download it
    // converts the download file to its value, once the download succeeded.
    if (!download) {
        // The first GIS option set, in kGisOptions order, decides. alone() then refuses a second
        // GIS option along with anything else.
        for (const auto &[gis, format] : kGisOptions) {
            if (!isSet(gis))
                continue;
            if (const std::optional<QString> why = alone(gis))
                return refuse(*why);
            return gisRequest(gis, format, error);
        }
    }

    // From here on any GIS option came with --download, so its value is OUT alone and any
    // positional argument is extra.
    const QString extra = m_parser.positionalArguments().join(u' ');
    for (const auto &[gis, format] : kGisOptions)
        if (!extra.isEmpty() && isSet(gis))
            return refuse(dashed(QString::fromLatin1(gis)) +
                          QStringLiteral(" の値は --download と共に使うとき OUT だけです。"
                                         "余分な引数: ") +
                          extra);
    if (!extra.isEmpty())
        return refuse(QStringLiteral("余分な引数: ") + extra);

    // value() of an option not given is empty and isSet() is false, so the fields of options not
    // given stay empty or false.
    CliRequest r;
    r.download = download;
    r.setClock = isSet("set-clock");
    r.measure = isSet("measure");
    r.readSettings = value("read-settings");
    r.writeSettings = value("write-settings");
    r.csv = values("csv");
    r.txt = values("txt");
    r.geojsonOut = value("export-geojson");
    r.kmlOut = value("export-kml");
    r.gpkgOut = value("export-gpkg");
    r.shpOut = value("export-shp");
    r.date = value("date");
    r.time = value("time");
    r.dl = value("dl");
    r.port = value("port");
    r.device = value("device");
    r.lineSettings = value("settings");
    r.trace = value("trace");
    r.archive = value("archive");
    r.noArchive = isSet("no-archive");
    r.clear = isSet("clear");

    // Collected in table order (download, set-clock, read-settings, write-settings, measure), and
    // this is the order in which the refusal below lists them.
    QStringList commands;
    for (const OptionRow &row : optionTable())
        if (row.role == OptionRole::Command && isSet(row.name))
            commands << dashed(QString::fromLatin1(row.name));
    r.summaryOut = value("summary");
    // Uses isSet("summary"), not its value, so "--summary=" still counts as a conversion and is
    // refused below for its empty name.
    const bool exports = !r.csv.isEmpty() || !r.txt.isEmpty() || isSet("summary");
    // The conversion a refusal names: the first one given.
    const QString conversion = !r.csv.isEmpty()   ? QStringLiteral("--csv")
                               : !r.txt.isEmpty() ? QStringLiteral("--txt")
                                                  : QStringLiteral("--summary");
    // For example, "--download --measure" is refused with both names listed.
    if (commands.size() > 1)
        return refuse(QStringLiteral("測定器へのコマンドは一度に一つです: ") +
                      commands.join(QStringLiteral(", ")));
    // Every instrument command uses the port; the conversions alone do not.
    if (isSet("trace") && commands.isEmpty()) {
        const QString why =
            QStringLiteral("--trace はポートを使うコマンド (--download, --set-clock, "
                           "--read-settings, --write-settings, --measure) と共に使います");
        if (!exports)
            return refuse(why);
        return refuse(notTogether(QStringLiteral("--trace"), conversion) + QStringLiteral(" (") +
                      why + QLatin1Char(')'));
    }
    // A standalone GIS export has already returned above, so with no command and no conversion
    // there is nothing to run.
    if (commands.isEmpty() && !exports)
        return refuse(QStringLiteral("コマンドがありません (--download, --csv, --txt, --summary, "
                                     "--set-clock, --read-settings, --write-settings, --measure, "
                                     "--export-geojson, --export-kml, --export-gpkg, "
                                     "--export-shp)"));
    // Conversions may follow only --download. For example, "--csv a.csv --measure" is refused,
    // naming "--csv" and "--measure".
    if (exports && !commands.isEmpty() && !download)
        return refuse(notTogether(conversion, commands.constFirst()) +
                      QStringLiteral(
                          " (--csv, --txt, --summary は --download と共に、または単独で使います)"));
    if (isSet("dl") && !download && !exports)
        return refuse(QStringLiteral("--dl は --download, --csv, --txt, --summary と共に使います"));
    // An empty value among several --csv or --txt is caught by contains(), because an empty
    // QString and a null one compare equal.
    if ((isSet("read-settings") && r.readSettings.isEmpty()) ||
        (isSet("write-settings") && r.writeSettings.isEmpty()) || (isSet("dl") && r.dl.isEmpty()) ||
        (isSet("trace") && r.trace.isEmpty()) ||
        (isSet("export-geojson") && r.geojsonOut.isEmpty()) ||
        (isSet("export-kml") && r.kmlOut.isEmpty()) ||
        (isSet("export-gpkg") && r.gpkgOut.isEmpty()) ||
        (isSet("export-shp") && r.shpOut.isEmpty()) ||
        (isSet("summary") && r.summaryOut.isEmpty()) || r.csv.contains(QString()) ||
        r.txt.contains(QString()))
        return refuse(QStringLiteral("ファイル名が空です"));

    if ((isSet("date") || isSet("time")) && !r.setClock)
        return refuse(QStringLiteral("--date と --time は --set-clock と共に使います"));
    // Anchored at the very ends: "$" would also match before a final line feed.
    static const QRegularExpression timeForm(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,2}:\\d{2}:\\d{2}")));
    // The forms accept one or two digits for the hour, so "7:05:00" passes while "07:5:00" does
    // not; readTime must also accept the text.
    if (isSet("date") && !isDate(r.date))
        return refuse(QStringLiteral("--date は yyyy/mm/dd の日付です: ") + r.date);
    if (isSet("time") && (!timeForm.match(r.time).hasMatch() || !readTime(r.time)))
        return refuse(QStringLiteral("--time は hh:mm:ss の時刻です: ") + r.time);

    if (isSet("port") && isSet("device"))
        return refuse(notTogether(QStringLiteral("--port"), QStringLiteral("--device")));
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d+")));
    // Digits only: a sign or a space is refused.
    if (isSet("port") && !digits.match(r.port).hasMatch())
        return refuse(QStringLiteral("--port は番号です: ") + r.port);
    if (isSet("device") && r.device.isEmpty())
        return refuse(QStringLiteral("--device が空です"));
    LineSettings parsed;
    // Only the check is kept from parsing; r.lineSettings holds the text, and the run splits it at
    // commas itself.
    if (isSet("settings") && !parseLineSettings(r.lineSettings, parsed))
        return refuse(QStringLiteral("--settings は 9600,N,8,1 の形です: ") + r.lineSettings);
    // Archive runs returned above, so here any of these filters is given without
    // --archive-extract.
    for (const char *filter : {"since", "until", "instrument", "id", "from-download"})
        if (isSet(filter))
            return refuse(dashed(QString::fromLatin1(filter)) +
                          QStringLiteral(" は --archive-extract と共に使います"));
    if (r.clear && !download)
        return refuse(QStringLiteral("--clear は --download と共に使います"));
    if (isSet("columns")) {
        if (!isSet("summary"))
            return refuse(QStringLiteral("--columns は --summary と共に使います"));
        // Checked here, so a misspelt column stops the run before a download.
        for (const QString &name : value("columns").split(u',')) {
            const QString column = name.trimmed();
            if (!summaryColumnNamed(column, DerivedColumns::indices()))
                return refuse(QStringLiteral("--columns: 集計できない列です: \"") + column +
                              QStringLiteral("\" (数値の列の見出しか NDVI, GNDVI, RVI, GRVI, "
                                             "SAVI, WDRVI)"));
            // A column named twice is summarised once.
            if (!r.summaryColumns.contains(column))
                r.summaryColumns << column;
        }
    }
    // A standalone GIS export returned above, so here --positions needs a GIS output given
    // together with --download.
    if (isSet("positions")) {
        if (r.geojsonOut.isEmpty() && r.kmlOut.isEmpty() && r.gpkgOut.isEmpty() &&
            r.shpOut.isEmpty())
            return refuse(QStringLiteral("--positions は --export-geojson, --export-kml, "
                                         "--export-gpkg, --export-shp と共に使います"));
        const std::optional<AngleNotation> notation = notationNamed(value("positions"));
        if (!notation)
            return refuse(positionsRefusal(value("positions")));
        r.positions = *notation;
    }
    // Records are only safe to clear once the archive holds them.
    if (r.clear && r.noArchive)
        return refuse(notTogether(QStringLiteral("--clear"), QStringLiteral("--no-archive")));
    if (isSet("archive") && isSet("no-archive"))
        return refuse(notTogether(QStringLiteral("--archive"), QStringLiteral("--no-archive")));
    // Archive runs returned above, so here these options go only with --download.
    if ((isSet("archive") || isSet("no-archive")) && !download)
        return refuse(QStringLiteral("--archive と --no-archive は --download, --archive-list, "
                                     "--archive-extract と共に使います"));
    // A server address given for a download is checked here as well, before the instrument is
    // asked for anything.
    if (const QString why = archiveTargetRefusal(isSet("archive"), r.archive); !why.isEmpty())
        return refuse(why);
    // Asked of the request as built above: the line options are refused when the run would not
    // open a port.
    if ((isSet("port") || isSet("device") || isSet("settings")) && !r.usesPort())
        return refuse(
            QStringLiteral("--port, --device, --settings はポートを使うコマンドと共に使います"));
    return r;
}
