#include "commandline.h"

#include "link/clocktext.h"
#include "link/qtserialcontrol.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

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
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString dashed(const QCommandLineOption &option)
{
    return dashed(option.names().constLast());
}

QString notTogether(const QString &a, const QString &b)
{
    return a + QStringLiteral(" と ") + b + QStringLiteral(" は同時に使えません");
}

void setDescription(QCommandLineOption &option, const QString &description,
                    const QString &valueName = QString())
{
    option.setDescription(description);
    if (!valueName.isEmpty())
        option.setValueName(valueName);
}

} // namespace

void CommandLine::nameProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("tevra3"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEVRA_VERSION));
}

CommandLine::CommandLine()
    : m_help(m_parser.addHelpOption()), m_version(m_parser.addVersionOption())
{
    m_parser.setApplicationDescription(kDescription);
    setDescription(m_download,
                   QStringLiteral("測定器のデータをダウンロードファイルに受信します (GET DATA)。"));
    setDescription(m_csv,
                   QStringLiteral("ダウンロードファイルを CSV に変換します (CSV SAVE)。"
                                  "--download の後に、または単独で。複数指定できます。"),
                   QStringLiteral("FILE"));
    setDescription(m_txt,
                   QStringLiteral("ダウンロードファイルをテキストに変換します (Text SAVE)。"
                                  "複数指定できます。"),
                   QStringLiteral("FILE"));
    setDescription(m_dl,
                   QStringLiteral("ダウンロードファイル (既定: プログラムフォルダーの DL.dat)。"),
                   QStringLiteral("FILE"));
    setDescription(
        m_setClock,
        QStringLiteral("測定器の時計を合わせます (SET Time)。値がなければコンピューターの時計。"));
    setDescription(m_date, QStringLiteral("--set-clock の日付。"), QStringLiteral("yyyy/mm/dd"));
    setDescription(m_time, QStringLiteral("--set-clock の時刻。"), QStringLiteral("hh:mm:ss"));
    setDescription(m_readSettings,
                   QStringLiteral("測定器の設定を受信し (GET CFG)、環境設定ファイルに保存します。"),
                   QStringLiteral("FILE"));
    setDescription(
        m_writeSettings,
        QStringLiteral("環境設定ファイルを読み (LOAD CFG)、測定器に送信します (PUT CFG)。"),
        QStringLiteral("FILE"));
    setDescription(m_measure, QStringLiteral("計測を開始します (MEA SURE)。"));
    setDescription(m_port, QStringLiteral("ポート番号 (Tevra.cfg の PTN の代わり)。"),
                   QStringLiteral("N"));
    setDescription(m_device, QStringLiteral("ポートのデバイスを直接指定します。"),
                   QStringLiteral("PATH"));
    setDescription(m_settings, QStringLiteral("通信条件 (Tevra.cfg の代わり)。"),
                   QStringLiteral("9600,N,8,1"));
    setDescription(m_trace,
                   QStringLiteral("ポートの通信ログ (送受信したバイト、オープン、クローズ、"
                                  "回線エラー) をファイルに書きます。"),
                   QStringLiteral("FILE"));
    setDescription(
        m_view, QStringLiteral("データ表示ウィンドウでファイルを開きます (ウィンドウを使います)。"),
        QStringLiteral("FILE"));
    setDescription(
        m_exportGeoJson,
        QStringLiteral("IN (ダウンロードファイルか CSV) を GeoJSON にして OUT に書き出します。"),
        QStringLiteral("IN OUT"));
    setDescription(
        m_exportKml,
        QStringLiteral("IN (ダウンロードファイルか CSV) を KML にして OUT に書き出します。"),
        QStringLiteral("IN OUT"));
    m_parser.addOptions({m_download, m_csv, m_txt, m_dl, m_setClock, m_date, m_time, m_readSettings,
                         m_writeSettings, m_measure, m_port, m_device, m_settings, m_trace, m_view,
                         m_exportGeoJson, m_exportKml});
}

bool CommandLine::parse(const QStringList &arguments)
{
    m_parsed = m_parser.parse(arguments);
    return m_parsed;
}

bool CommandLine::headless() const
{
    QString value;
    if (!m_parsed || helpAsked() || helpAllAsked() || versionAsked() ||
        !swallowingOption(&value).isEmpty())
        return true;
    // Arguments without these options start the windows, as they always did.
    for (const QCommandLineOption *option : headlessOptions())
        if (m_parser.isSet(*option))
            return true;
    return false;
}

QList<const QCommandLineOption *> CommandLine::headlessOptions() const
{
    return {&m_download, &m_csv,          &m_txt,           &m_dl,       &m_setClock, &m_date,
            &m_time,     &m_readSettings, &m_writeSettings, &m_measure,  &m_port,     &m_device,
            &m_settings, &m_trace,        &m_exportGeoJson, &m_exportKml};
}

QList<const QCommandLineOption *> CommandLine::valueOptions() const
{
    return {&m_csv,  &m_txt,    &m_dl,       &m_date,  &m_time, &m_readSettings,  &m_writeSettings,
            &m_port, &m_device, &m_settings, &m_trace, &m_view, &m_exportGeoJson, &m_exportKml};
}

QString CommandLine::swallowingOption(QString *value) const
{
    // "--csv --txt" gives --csv the value "--txt": the next option is lost without a word. No
    // value may begin with "-"; a file of such a name is still reached as "./-v".
    for (const QCommandLineOption *option : valueOptions()) {
        for (const QString &given : m_parser.values(*option)) {
            if (given.startsWith(QLatin1Char('-'))) {
                *value = given;
                return dashed(*option);
            }
        }
    }
    return QString();
}

QString CommandLine::errorText() const
{
    return m_parser.errorText();
}

std::optional<CliRequest> CommandLine::gisRequest(QString *error) const
{
    CliRequest r;
    const bool kml = m_parser.isSet(m_exportKml);
    r.gis = kml ? GisFormat::Kml : GisFormat::GeoJson;
    r.gisIn = m_parser.value(kml ? m_exportKml : m_exportGeoJson);
    const QStringList rest = m_parser.positionalArguments();
    if (rest.isEmpty()) {
        *error = dashed(kml ? m_exportKml : m_exportGeoJson) +
                 QStringLiteral(" には入力ファイルと出力ファイルが必要です (IN OUT)");
        return std::nullopt;
    }
    if (rest.size() > 1) {
        *error = QStringLiteral("余分な引数: ") + rest.mid(1).join(u' ');
        return std::nullopt;
    }
    r.gisOut = rest.constFirst();
    if (r.gisIn.isEmpty() || r.gisOut.isEmpty()) {
        *error = QStringLiteral("ファイル名が空です");
        return std::nullopt;
    }
    return r;
}

std::optional<CliRequest> CommandLine::request(QString *error) const
{
    auto refuse = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    QString swallowed;
    if (const QString option = swallowingOption(&swallowed); !option.isEmpty())
        return refuse(option + QStringLiteral(" の値が - で始まっています: ") + swallowed);
    // An option that takes one value, given twice, would silently use only one of them.
    for (const QCommandLineOption *single :
         {&m_dl, &m_date, &m_time, &m_readSettings, &m_writeSettings, &m_port, &m_device,
          &m_settings, &m_trace, &m_view, &m_exportGeoJson, &m_exportKml}) {
        if (m_parser.values(*single).size() > 1)
            return refuse(dashed(*single) + QStringLiteral(" は一度だけ指定できます"));
    }
    // --view and the GIS exports stand alone: any other option with them would be dropped.
    for (const QCommandLineOption *alone : {&m_view, &m_exportGeoJson, &m_exportKml}) {
        if (!m_parser.isSet(*alone))
            continue;
        for (const QString &name : m_parser.optionNames())
            if (!alone->names().contains(name))
                return refuse(notTogether(dashed(*alone), dashed(name)));
    }
    if (m_parser.isSet(m_exportGeoJson) || m_parser.isSet(m_exportKml))
        return gisRequest(error);

    if (!m_parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("余分な引数: ") + m_parser.positionalArguments().join(u' '));

    CliRequest r;
    r.download = m_parser.isSet(m_download);
    r.setClock = m_parser.isSet(m_setClock);
    r.measure = m_parser.isSet(m_measure);
    r.readSettings = m_parser.value(m_readSettings);
    r.writeSettings = m_parser.value(m_writeSettings);
    r.csv = m_parser.values(m_csv);
    r.txt = m_parser.values(m_txt);
    r.date = m_parser.value(m_date);
    r.time = m_parser.value(m_time);
    r.dl = m_parser.value(m_dl);
    r.port = m_parser.value(m_port);
    r.device = m_parser.value(m_device);
    r.lineSettings = m_parser.value(m_settings);
    r.trace = m_parser.value(m_trace);

    QStringList commands;
    for (const QCommandLineOption *command :
         {&m_download, &m_setClock, &m_measure, &m_readSettings, &m_writeSettings})
        if (m_parser.isSet(*command))
            commands << dashed(*command);
    const bool exports = !r.csv.isEmpty() || !r.txt.isEmpty();
    if (commands.size() > 1)
        return refuse(QStringLiteral("測定器へのコマンドは一度に一つです: ") +
                      commands.join(QStringLiteral(", ")));
    // Every instrument command uses the port; the conversions alone do not.
    if (m_parser.isSet(m_trace) && commands.isEmpty()) {
        const QString why =
            QStringLiteral("--trace はポートを使うコマンド (--download, --set-clock, "
                           "--read-settings, --write-settings, --measure) と共に使います");
        if (!exports)
            return refuse(why);
        return refuse(
            notTogether(QStringLiteral("--trace"), dashed(r.csv.isEmpty() ? m_txt : m_csv)) +
            QStringLiteral(" (") + why + QLatin1Char(')'));
    }
    if (commands.isEmpty() && !exports)
        return refuse(QStringLiteral("コマンドがありません (--download, --csv, --txt, --set-clock, "
                                     "--read-settings, --write-settings, --measure, "
                                     "--export-geojson, --export-kml)"));
    if (exports && !commands.isEmpty() && !r.download)
        return refuse(
            notTogether(dashed(r.csv.isEmpty() ? m_txt : m_csv), commands.constFirst()) +
            QStringLiteral(" (--csv と --txt は --download と共に、または単独で使います)"));
    if (m_parser.isSet(m_dl) && !r.download && !exports)
        return refuse(QStringLiteral("--dl は --download, --csv, --txt と共に使います"));
    if ((m_parser.isSet(m_readSettings) && r.readSettings.isEmpty()) ||
        (m_parser.isSet(m_writeSettings) && r.writeSettings.isEmpty()) ||
        (m_parser.isSet(m_dl) && r.dl.isEmpty()) ||
        (m_parser.isSet(m_trace) && r.trace.isEmpty()) || r.csv.contains(QString()) ||
        r.txt.contains(QString()))
        return refuse(QStringLiteral("ファイル名が空です"));

    if ((m_parser.isSet(m_date) || m_parser.isSet(m_time)) && !r.setClock)
        return refuse(QStringLiteral("--date と --time は --set-clock と共に使います"));
    // Anchored at the very ends: "$" would also match before a final line feed.
    static const QRegularExpression dateForm(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}/\\d{1,2}/\\d{1,2}")));
    static const QRegularExpression timeForm(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,2}:\\d{2}:\\d{2}")));
    if (m_parser.isSet(m_date) && (!dateForm.match(r.date).hasMatch() || !readDate(r.date)))
        return refuse(QStringLiteral("--date は yyyy/mm/dd の日付です: ") + r.date);
    if (m_parser.isSet(m_time) && (!timeForm.match(r.time).hasMatch() || !readTime(r.time)))
        return refuse(QStringLiteral("--time は hh:mm:ss の時刻です: ") + r.time);

    if (m_parser.isSet(m_port) && m_parser.isSet(m_device))
        return refuse(notTogether(QStringLiteral("--port"), QStringLiteral("--device")));
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d+")));
    if (m_parser.isSet(m_port) && !digits.match(r.port).hasMatch())
        return refuse(QStringLiteral("--port は番号です: ") + r.port);
    if (m_parser.isSet(m_device) && r.device.isEmpty())
        return refuse(QStringLiteral("--device が空です"));
    LineSettings parsed;
    if (m_parser.isSet(m_settings) && !parseLineSettings(r.lineSettings, parsed))
        return refuse(QStringLiteral("--settings は 9600,N,8,1 の形です: ") + r.lineSettings);
    if ((m_parser.isSet(m_port) || m_parser.isSet(m_device) || m_parser.isSet(m_settings)) &&
        !r.usesPort())
        return refuse(
            QStringLiteral("--port, --device, --settings はポートを使うコマンドと共に使います"));
    return r;
}
