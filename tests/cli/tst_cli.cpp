// The command-line run at unit level: the real operations against a scripted serial control in
// virtual time, its standard error written into a buffer.

#include "archive/archive.h"
#include "cli/clirunner.h"
#include "cli/commandline.h"
#include "cli/console.h"
#include "cli/consoleprogress.h"
#include "cli/consolestatusline.h"
#include "cli/signalwatch.h"
#include "fakeserial.h"
#include "files/cp932.h"
#include "testdata.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace {

QByteArray tevraCfg()
{
    return testData(QStringLiteral("../data/Tevra.cfg"));
}

// What gd brings: two preamble lines, the count line, the column line, two records, "O".
const QString kDownload = QStringLiteral("gd\r\nTevra\r\nVer 1\r\nDATA  2\r\nNo.\tID\r\n"
                                         "1\tA\r\n2\tB\r\nO\r\n");
const QByteArray kDlDat = "Tevra\r\nVer 1\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n2\tB\r\n";

struct Cli
{
    Cli()
    {
        t.writeFile(QStringLiteral("Tevra.cfg"), tevraCfg());
        serial.defaultReply = FakeSerial::Default::Accept;
    }

    int run(const QStringList &arguments)
    {
        const Invocation invocation =
            CommandLine().parse(QStringList{QStringLiteral("tevra3")} + arguments);
        if (invocation.kind != Invocation::Kind::Run)
            return -2;
        CliSeams seams{t.clock, console,
                       [this](const QString &device) {
                           devices << device;
                           return serial.proxy();
                       },
                       [this] { return signal; }, [this](const QString &line) { out << line; }};
        return CliRunner(seams, t.state).run(invocation.request);
    }

    QStringList lines() const
    {
        QStringList l = QString::fromLocal8Bit(err).split(QLatin1Char('\n'));
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }
    QString lastLine() const { return lines().value(lines().size() - 1); }

    TestEnv t;
    FakeSerial serial{t.clock};
    QByteArray err;
    Console console{[this](const QByteArray &b) { err += b; }, false};
    QStringList devices;
    QStringList out;
    int signal = 0;
};

// The downloads and the records of an archive, as the archive lists and extracts them.
struct ArchiveView
{
    explicit ArchiveView(const QString &path)
    {
        Archive archive;
        opened = archive.open(path, false).succeeded() &&
                 archive.downloads(downloads).succeeded() &&
                 archive.extract({}, records).succeeded();
    }
    bool opened = false;
    std::vector<ArchivedDownload> downloads;
    QByteArray records;
};

} // namespace

Q_DECLARE_METATYPE(AngleNotation)

class TstCli : public QObject
{
    Q_OBJECT

  private slots:
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::newRow("download") << QStringList{"--download"} << true;
        QTest::newRow("download, two CSV, text")
            << QStringList{"--download", "--csv", "a", "--csv", "b", "--txt", "c"} << true;
        QTest::newRow("CSV alone on a named file")
            << QStringList{"--csv", "a", "--dl", "x"} << true;
        QTest::newRow("clock with values")
            << QStringList{"--set-clock", "--date", "2013/4/1", "--time", "9:05:03"} << true;
        QTest::newRow("device and line settings")
            << QStringList{"--measure", "--device", "/dev/x", "--settings", "19200,E,7,2"} << true;
        QTest::newRow("two instrument commands") << QStringList{"--download", "--measure"} << false;
        QTest::newRow("export after another command")
            << QStringList{"--measure", "--csv", "a"} << false;
        QTest::newRow("date without clock")
            << QStringList{"--measure", "--date", "2013/04/01"} << false;
        QTest::newRow("impossible date")
            << QStringList{"--set-clock", "--date", "2013/02/30"} << false;
        QTest::newRow("date in another form")
            << QStringList{"--set-clock", "--date", "01.04.2013"} << false;
        QTest::newRow("impossible time")
            << QStringList{"--set-clock", "--time", "24:00:00"} << false;
        QTest::newRow("port and device")
            << QStringList{"--measure", "--port", "2", "--device", "/dev/x"} << false;
        QTest::newRow("port not a number") << QStringList{"--measure", "--port", "two"} << false;
        QTest::newRow("short line settings")
            << QStringList{"--measure", "--settings", "9600,N,8"} << false;
        QTest::newRow("port without a command") << QStringList{"--port", "3"} << false;
        QTest::newRow("port with an export only")
            << QStringList{"--csv", "a", "--port", "3"} << false;
        QTest::newRow("settings file twice")
            << QStringList{"--read-settings", "a", "--read-settings", "b"} << false;
        QTest::newRow("stray argument") << QStringList{"--measure", "now"} << false;
        QTest::newRow("empty file name") << QStringList{"--csv", ""} << false;
        QTest::newRow("GIS export") << QStringList{"--export-kml", "in.dat", "out.kml"} << true;
        QTest::newRow("GIS export, output first")
            << QStringList{"out.geojson", "--export-geojson=in.dat"} << true;
        QTest::newRow("GeoPackage export")
            << QStringList{"--export-gpkg", "in.dat", "out.gpkg", "--positions", "ddmm"} << true;
        QTest::newRow("Shapefile export")
            << QStringList{"--export-shp", "in.dat", "out.shp"} << true;
        QTest::newRow("two GIS exports without a download")
            << QStringList{"--export-gpkg", "in.dat", "out.gpkg", "--export-shp", "x"} << false;
        QTest::newRow("Shapefile export without its output")
            << QStringList{"--export-shp", "in.dat"} << false;
        QTest::newRow("file named like an option")
            << QStringList{"--csv", "./-v", "--dl", "./--txt"} << true;
        QTest::newRow("summary of a named file, columns chosen")
            << QStringList{"--dl", "x", "--summary", "s.csv", "--columns", "生育量G, NDVI"} << true;
        QTest::newRow("summary after a download")
            << QStringList{"--download", "--summary", "s"} << true;
    }

    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        const Invocation invocation = CommandLine().parse(QStringList{"tevra3"} + arguments);
        QVERIFY(invocation.headless());
        QCOMPARE(invocation.kind == Invocation::Kind::Run, valid);
        QCOMPARE(invocation.error.isEmpty(), valid);
    }

    // Each refusal names what it refuses: both options of a combination that is not defined, or
    // the option and the value it cannot take.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("GIS export after a download, with IN and OUT")
            << QStringList{"--download", "--export-kml", "DL.dat", "out.kml"}
            << QStringList{"--export-kml", "--download", "out.kml"};
        QTest::newRow("GIS export after a measurement")
            << QStringList{"--measure", "--export-kml", "out.kml"}
            << QStringList{"--export-kml", "--measure"};
        QTest::newRow("GIS export with a measurement")
            << QStringList{"--export-geojson", "DL.dat", "out.geojson", "--measure"}
            << QStringList{"--export-geojson", "--measure"};
        QTest::newRow("GIS export with a CSV")
            << QStringList{"--csv", "a.csv", "--export-kml", "DL.dat", "out.kml"}
            << QStringList{"--export-kml", "--csv"};
        QTest::newRow("GIS export with a port")
            << QStringList{"--export-kml", "DL.dat", "out.kml", "--port", "2"}
            << QStringList{"--export-kml", "--port"};
        QTest::newRow("both GIS exports")
            << QStringList{"--export-kml", "a", "b", "--export-geojson", "c"}
            << QStringList{"--export-kml", "--export-geojson"};
        QTest::newRow("GIS export without output")
            << QStringList{"--export-kml", "DL.dat"} << QStringList{"--export-kml", "IN OUT"};
        QTest::newRow("GIS export with a stray argument")
            << QStringList{"--export-kml", "DL.dat", "out.kml", "more"} << QStringList{"more"};
        QTest::newRow("positions in another word")
            << QStringList{"--export-kml", "DL.dat", "out.kml", "--positions", "DDMM"}
            << QStringList{"--positions", "DDMM"};
        QTest::newRow("positions in another word, after a download")
            << QStringList{"--download", "--export-kml", "out.kml", "--positions=dms"}
            << QStringList{"--positions", "dms"};
        QTest::newRow("positions without a GIS export")
            << QStringList{"--download", "--csv", "a.csv", "--positions", "ddmm"}
            << QStringList{"--positions", "--export-geojson"};
        QTest::newRow("positions with the viewer")
            << QStringList{"--view", "DL.dat", "--positions", "ddmm"}
            << QStringList{"--view", "--positions"};
        QTest::newRow("viewer with a command")
            << QStringList{"--view", "DL.dat", "--download"} << QStringList{"--view", "--download"};
        QTest::newRow("viewer taking a command for its file")
            << QStringList{"--view", "--download"} << QStringList{"--view", "--download"};
        QTest::newRow("two instrument commands")
            << QStringList{"--download", "--measure"} << QStringList{"--download", "--measure"};
        QTest::newRow("export after another command")
            << QStringList{"--measure", "--csv", "a"} << QStringList{"--csv", "--measure"};
        QTest::newRow("option taken for a value")
            << QStringList{"--dl", "X", "--csv", "--txt"} << QStringList{"--csv", "--txt"};
        QTest::newRow("command taken for a file")
            << QStringList{"--download", "--csv", "--measure"} << QStringList{"--csv", "--measure"};
        QTest::newRow("version taken for a file")
            << QStringList{"--csv", "-v"} << QStringList{"--csv", "-v"};
        QTest::newRow("option given as the value")
            << QStringList{"--download", "--dl=--csv"} << QStringList{"--dl", "--csv"};
        QTest::newRow("GIS input like an option")
            << QStringList{"--export-kml", "-x", "out.kml"} << QStringList{"--export-kml", "-x"};
        QTest::newRow("port with a line feed")
            << QStringList{"--measure", "--port", "2\n"} << QStringList{"--port", "2\n"};
        QTest::newRow("date with a line feed") << QStringList{"--set-clock", "--date", "2013/4/1\n"}
                                               << QStringList{"--date", "2013/4/1\n"};
        QTest::newRow("time with a line feed") << QStringList{"--set-clock", "--time", "9:05:03\n"}
                                               << QStringList{"--time", "9:05:03\n"};
        QTest::newRow("archive listing with a download")
            << QStringList{"--archive-list", "--download"}
            << QStringList{"--archive-list", "--download"};
        QTest::newRow("extract filter without an extract")
            << QStringList{"--download", "--since", "2026/04/01"} << QStringList{"--since"};
        QTest::newRow("archive and no archive")
            << QStringList{"--download", "--archive", "a.gpkg", "--no-archive"}
            << QStringList{"--archive", "--no-archive"};
        QTest::newRow("impossible since")
            << QStringList{"--archive-extract", "x.dat", "--since", "2026/02/30"}
            << QStringList{"--since", "2026/02/30"};
        QTest::newRow("clear without a download")
            << QStringList{"--measure", "--clear"} << QStringList{"--clear", "--download"};
        QTest::newRow("clear without the archive")
            << QStringList{"--download", "--clear", "--no-archive"}
            << QStringList{"--clear", "--no-archive"};
        QTest::newRow("server address without a database")
            << QStringList{"--download", "--archive", "postgresql://u:s3cret@db.example/"}
            << QStringList{"--archive", "postgresql://u@db.example/", "データベース名"};
        QTest::newRow("server address with an unknown item")
            << QStringList{"--archive-list", "--archive", "postgresql:///t?password=s3cret&x=1"}
            << QStringList{"--archive", "x"};
        QTest::newRow("archive without a download")
            << QStringList{"--measure", "--archive", "a.gpkg"} << QStringList{"--archive"};
        QTest::newRow("trace without a command")
            << QStringList{"--trace", "t.txt"} << QStringList{"--trace", "--download"};
        QTest::newRow("trace of a conversion")
            << QStringList{"--csv", "a.csv", "--trace", "t.txt"} << QStringList{"--trace", "--csv"};
        QTest::newRow("summary of an unknown column")
            << QStringList{"--summary", "s.csv", "--columns", "生育量G,緑"}
            << QStringList{"--columns", "緑"};
        QTest::newRow("summary of a text column")
            << QStringList{"--summary", "s.csv", "--columns", "ID"}
            << QStringList{"--columns", "ID"};
        QTest::newRow("columns without a summary")
            << QStringList{"--csv", "a.csv", "--columns", "NDVI"}
            << QStringList{"--columns", "--summary"};
        QTest::newRow("summary after a measurement")
            << QStringList{"--measure", "--summary", "s.csv"}
            << QStringList{"--summary", "--measure"};
        QTest::newRow("trace taking a command for its file")
            << QStringList{"--download", "--trace", "--measure"}
            << QStringList{"--trace", "--measure"};
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, named);
        const Invocation invocation = CommandLine().parse(QStringList{"tevra3"} + arguments);
        // Refused on the command line: the windows do not start.
        QCOMPARE(invocation.kind, Invocation::Kind::Refused);
        for (const QString &name : named)
            QVERIFY2(invocation.error.contains(name), qPrintable(invocation.error));
        QVERIFY2(!invocation.error.contains(QStringLiteral("s3cret")),
                 qPrintable(invocation.error));
    }

    // The GIS exports take IN as their value and OUT as the one argument that is no option.
    void gisRequest()
    {
        const Invocation kml = CommandLine().parse({"tevra3", "--export-kml", "in.dat", "out.kml"});
        QCOMPARE(kml.kind, Invocation::Kind::Run);
        const CliRequest &r = kml.request;
        QCOMPARE(r.gis, std::optional<GisFormat>(GisFormat::Kml));
        QCOMPARE(r.gisIn, QStringLiteral("in.dat"));
        QCOMPARE(r.gisOut, QStringLiteral("out.kml"));
        QVERIFY(!r.usesPort());

        QVERIFY(!CommandLine().parse({"tevra3", "--download"}).request.gis);

        // After --download, the value is OUT: the download file goes there once it came.
        const Invocation after = CommandLine().parse(
            {"tevra3", "--download", "--export-geojson", "a.geojson", "--export-kml=b.kml"});
        QCOMPARE(after.kind, Invocation::Kind::Run);
        QVERIFY(after.request.download && !after.request.gis);
        QCOMPARE(after.request.geojsonOut, QStringLiteral("a.geojson"));
        QCOMPARE(after.request.kmlOut, QStringLiteral("b.kml"));
        QCOMPARE(after.request.positions, AngleNotation::Guess);
    }

    // --positions, for both forms of the GIS exports.
    void positions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<AngleNotation>("notation");
        QTest::newRow("auto") << QStringList{"--export-kml", "in", "out", "--positions", "auto"}
                              << AngleNotation::Guess;
        QTest::newRow("decimal") << QStringList{"--positions=decimal", "--export-geojson", "in",
                                                "out"}
                                 << AngleNotation::Decimal;
        QTest::newRow("ddmm after a download")
            << QStringList{"--download", "--export-kml", "out", "--positions", "ddmm"}
            << AngleNotation::DegreesMinutes;
    }

    void positions()
    {
        QFETCH(QStringList, arguments);
        const Invocation invocation = CommandLine().parse(QStringList{"tevra3"} + arguments);
        QVERIFY2(invocation.kind == Invocation::Kind::Run, qPrintable(invocation.error));
        QTEST(invocation.request.positions, "notation");
    }

    void windowsOrHeadless()
    {
        using Kind = Invocation::Kind;
        const struct
        {
            QStringList arguments;
            Kind kind;
        } cases[] = {
            {{"tevra3"}, Kind::Windows},
            // Arguments that are no option start the windows, as they always did.
            {{"tevra3", "DL.dat"}, Kind::Windows},
            {{"tevra3", "--view", "DL.dat"}, Kind::Windows},
            {{"tevra3", "--help"}, Kind::Help},
            {{"tevra3", "--help-all"}, Kind::HelpAll},
            {{"tevra3", "--version"}, Kind::Version},
            {{"tevra3", "--downlaod"}, Kind::Refused},
            {{"tevra3", "--view="}, Kind::Refused},
            {{"tevra3", "--view", "a", "--view", "b"}, Kind::Refused},
            {{"tevra3", "--download"}, Kind::Run},
        };
        for (const auto &c : cases) {
            const Invocation invocation = CommandLine().parse(c.arguments);
            QVERIFY2(invocation.kind == c.kind, qPrintable(c.arguments.join(u' ')));
            QCOMPARE(invocation.headless(), c.kind != Kind::Windows);
        }
    }

    // The windows' texts in the windows' order, one line each, and none of their pauses.
    void measureReportsTheWindowsTexts()
    {
        Cli cli;
        QCOMPARE(cli.run({"--measure"}), ExitCode::Success);
        QCOMPARE(cli.lines(), (QStringList{"　通信ポートオープン　", "　Ready　", "計測スタート",
                                           "計測スタート...完了", "Ready", "　通信ポートクローズ　",
                                           "　Ready　"}));
        QCOMPARE(cli.serial.outputs, QStringList{"ms\r"});
        QVERIFY(!cli.serial.portOpen());
        for (const int ms : cli.t.clock.sleeps)
            QVERIFY2(ms <= 50, "a fixed pause was waited");
        QCOMPARE(cli.t.readFile("Tevra.cfg"), tevraCfg());
    }

    void instrumentFailures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<qint64>("minimumMs");
        QTest::newRow("silent measure")
            << QStringList{"--measure"} << true << "計測スタート 通信タイムアウト" << qint64(60000);
        QTest::newRow("rejected measure")
            << QStringList{"--measure"} << false << "計測スタート 通信エラー" << qint64(0);
        QTest::newRow("silent download")
            << QStringList{"--download"} << true << "測定器設定の受信 通信タイムアウト"
            << qint64(30000 + 8 * 60000);
        QTest::newRow("silent clock") << QStringList{"--set-clock"} << true
                                      << "測定器時刻合わせ 通信タイムアウト" << qint64(120000);
        QTest::newRow("silent read-out") << QStringList{"--read-settings", "out.cfg"} << true
                                         << "測定器設定の受信 通信タイムアウト" << qint64(90000);
        QTest::newRow("rejected write") << QStringList{"--write-settings", "Tevra.cfg"} << false
                                        << "設定送信エラー:ca c" << qint64(0);
    }

    void instrumentFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, silent);
        QFETCH(QString, lastLine);
        QFETCH(qint64, minimumMs);
        Cli cli;
        QVERIFY(QDir::setCurrent(cli.t.dir.path()));
        if (silent) {
            cli.serial.defaultReply = FakeSerial::Default::Silent;
        } else {
            cli.serial.rejectWords = {"ms", "ca"};
        }
        QCOMPARE(cli.run(arguments), ExitCode::InstrumentFailed);
        QCOMPARE(cli.lastLine(), lastLine);
        QVERIFY(cli.t.clock.monotonicMs() >= minimumMs);
        QVERIFY(!cli.serial.portOpen());
        // A read-out that failed leaves no settings file that would pass for the instrument's.
        QVERIFY(!QFile::exists(cli.t.path("out.cfg")));
    }

    void portFailures()
    {
        Cli cli;
        cli.serial.setterErrors.insert(QStringLiteral("PortOpen"), 8002);
        QCOMPARE(cli.run({"--download", "--csv", "a.csv"}), ExitCode::PortFailed);
        QCOMPARE(cli.lastLine(), QStringLiteral("Error : <COM1> 8002"));
        QVERIFY(cli.serial.outputs.isEmpty());
        QVERIFY(!QFile::exists(cli.t.path("DL.dat")));

        Cli override;
        QCOMPARE(override.run({"--measure", "--port", "7", "--settings", "19200,E,7,2"}),
                 ExitCode::Success);
        QCOMPARE(override.serial.commPort, 7);
        QCOMPARE(override.serial.settings, QStringLiteral("19200,E,7,2"));
    }

    // Tevra.cfg gives the port; without it only a command line that gives everything runs.
    void missingCommSettings()
    {
        Cli cli;
        QFile::remove(cli.t.path("Tevra.cfg"));
        QCOMPARE(cli.run({"--measure"}), ExitCode::FileFailed);
        QCOMPARE(cli.lastLine(), QStringLiteral("設定ファイル　オープンエラー. 53"));
        QVERIFY(cli.serial.outputs.isEmpty());
        QCOMPARE(cli.run({"--measure", "--device", "/dev/x", "--settings", "9600,N,8,1"}),
                 ExitCode::Success);
        QCOMPARE(cli.devices.last(), QStringLiteral("/dev/x"));
    }

    void downloadAndConvert()
    {
        Cli cli;
        QVERIFY(QDir::setCurrent(cli.t.dir.path()));
        cli.serial.onCommand("gd", kDownload);
        QCOMPARE(cli.run({"--download", "--csv", "a.csv", "--txt", "a.txt", "--csv", "b.csv"}),
                 ExitCode::Success);
        QCOMPARE(cli.t.readFile("DL.dat"), kDlDat);
        for (const char *name : {"a.csv", "b.csv", "a.txt"})
            QVERIFY2(QFileInfo(cli.t.path(name)).size() > 0, name);
        const QStringList lines = cli.lines();
        // The per-record texts are the progress display's, which ends with one line of figures.
        QVERIFY(!lines.contains(QStringLiteral("計測データ受信中...1 / 2")));
        QVERIFY(lines.indexOf(QStringLiteral("計測データ受信中...")) <
                lines.indexOf(QStringLiteral("計測データ受信...完了")));
        QVERIFY(lines.filter(QStringLiteral("計測データ受信中...2 / 2")).size() == 1);
        QVERIFY(lines.contains(QStringLiteral("ＣＳＶ形式でファイルが保存されました")));
        QVERIFY(lines.contains(QStringLiteral("テキスト形式でファイルが保存されました")));

        // The same conversion later, from the named file alone, without the port.
        Cli again;
        QVERIFY(QFile::copy(cli.t.path("DL.dat"), again.t.path("keep.dat")));
        QCOMPARE(again.run({"--csv", again.t.path("c.csv"), "--dl", again.t.path("keep.dat")}),
                 ExitCode::Success);
        QCOMPARE(again.t.readFile("c.csv"), cli.t.readFile("a.csv"));
        QVERIFY(again.devices.isEmpty());
    }

    // --summary OUT from a named file: the figures on standard output, the CSV in code page 932
    // with the chosen columns (once each); it never replaces the download file, and a missing
    // one fails.
    void summaryOfNamedFile()
    {
        Cli cli;
        QVERIFY(QDir::setCurrent(cli.t.dir.path()));
        // Plot B: growth 10 and 20, NDVI (3 - 1) / (3 + 1) and (4 - 1) / (4 + 1).
        cli.t.writeFile(QStringLiteral("keep.dat"),
                        "SN\t1\r\nDATA  3\r\nNo.\tID\r\n"
                        "1\tB\t2026/04/01\t09:00:00\t1\t1\t1\t1\t1\t1\t1\t1\t3\t\t\t\t\t\t\t10\r\n"
                        "2\tB\t2026/04/01\t09:10:00\t1\t1\t1\t1\t1\t1\t1\t1\t4\t\t\t\t\t\t\t20\r\n"
                        "3\tA\t2026/04/01\t09:20:00\r\n");
        QCOMPARE(
            cli.run({"--dl", "keep.dat", "--summary", "s.csv", "--columns", "NDVI,生育量G,NDVI"}),
            ExitCode::Success);
        QCOMPARE(cli.out,
                 QStringList{cli.t.path("s.csv") +
                             QStringLiteral(": 3 件の記録を 2 個の ID ごとに集計しました")});
        const QStringList rows =
            Cp932::decode(cli.t.readFile("s.csv")).split(QStringLiteral("\r\n"));
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows[0].startsWith(QStringLiteral("\"ID\",\"記録数\",\"最初の日時\",\"最後の日時\","
                                                  "\"NDVI 件数\",\"NDVI 平均\",")));
        QVERIFY(rows[0].endsWith(QStringLiteral(",\"生育量G 中央値\",\"生育量G 最大\"")));
        QCOMPARE(rows[1],
                 QStringLiteral("A,1,2026/04/01 09:20:00,2026/04/01 09:20:00,0,,,,,,,0,,,,,,"));
        QCOMPARE(rows[2].section(u',', 0, 5),
                 QStringLiteral("B,2,2026/04/01 09:00:00,2026/04/01 09:10:00,2,0.55"));
        QCOMPARE(rows[2].section(u',', 11),
                 QStringLiteral("2,15,7.071067812,47.14045208,10,15,20"));
        QVERIFY(rows[3].isEmpty());

        // Never over the download file it reads.
        const QByteArray dl = cli.t.readFile("keep.dat");
        QCOMPARE(cli.run({"--dl", "keep.dat", "--summary", "./keep.dat"}), ExitCode::Usage);
        QCOMPARE(cli.t.readFile("keep.dat"), dl);
        QCOMPARE(cli.run({"--dl", "none.dat", "--summary", "s2.csv"}), ExitCode::FileFailed);
        QVERIFY(cli.lastLine().contains(QStringLiteral("none.dat")));
        QVERIFY(!QFile::exists(cli.t.path("s2.csv")));
    }

    // --download --export-geojson OUT: the download file, once it came, written as GeoJSON; a
    // download that failed writes none, and says why.
    void downloadThenGisExport()
    {
        const QString gisRecords =
            Cp932::decode(readFileBytes(QStringLiteral(TEVRA_TEST_DATA "/export/data/gis.dat")));
        Cli cli;
        cli.serial.onCommand("gd", QStringLiteral("gd\r\n") + gisRecords + QStringLiteral("O\r\n"));
        const QString out = cli.t.path("day.geojson");
        QCOMPARE(cli.run({"--download", "--export-geojson", out}), ExitCode::Success);
        const QJsonDocument json = QJsonDocument::fromJson(readFileBytes(out));
        QVERIFY(!json.object().value(QStringLiteral("features")).toArray().isEmpty());
        QVERIFY2(cli.lastLine().startsWith(out + QStringLiteral(": ")), qPrintable(cli.lastLine()));

        // --positions reaches the export: the decimal 139.7671 read as 1°39.7671'.
        Cli ddmm;
        ddmm.serial.onCommand("gd",
                              QStringLiteral("gd\r\n") + gisRecords + QStringLiteral("O\r\n"));
        const QString forced = ddmm.t.path("ddmm.geojson");
        QCOMPARE(ddmm.run({"--download", "--export-geojson", forced, "--positions", "ddmm"}),
                 ExitCode::Success);
        const QJsonArray first = QJsonDocument::fromJson(readFileBytes(forced))
                                     .object()
                                     .value(QStringLiteral("features"))
                                     .toArray()[0]
                                     .toObject()
                                     .value(QStringLiteral("geometry"))
                                     .toObject()
                                     .value(QStringLiteral("coordinates"))
                                     .toArray();
        QCOMPARE(first[0].toDouble(), 1.6627850);

        // GeoPackage and Shapefile after the same download, each with its line of figures.
        Cli gdal;
        gdal.serial.onCommand("gd",
                              QStringLiteral("gd\r\n") + gisRecords + QStringLiteral("O\r\n"));
        const QString gpkg = gdal.t.path("day.gpkg");
        const QString shp = gdal.t.path("day.shp");
        QCOMPARE(gdal.run({"--download", "--export-gpkg", gpkg, "--export-shp", shp}),
                 ExitCode::Success);
        for (const char *made : {"day.gpkg", "day.shp", "day.dbf", "day.cpg"})
            QVERIFY2(QFileInfo::exists(gdal.t.path(made)), made);
        QCOMPARE(gdal.lastLine(),
                 shp + QStringLiteral(": 4 件を書き出しました（位置のない 2 件は除外）"));

        Cli failed;
        failed.serial.onCommand("gd", QStringLiteral("gd\r\n?"));
        const QString none = failed.t.path("none.kml");
        QCOMPARE(failed.run({"--download", "--export-kml", none}), ExitCode::InstrumentFailed);
        QVERIFY(!QFileInfo::exists(none));
        QCOMPARE(failed.lastLine(), QStringLiteral("測定器設定の受信 通信エラー"));
    }

    void downloadEndsEarly_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");
        // Everything up to the first record arrives; then a "?" inside the second, or a signal.
        const QString head =
            QStringLiteral("gd\r\nTevra\r\nVer 1\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n");
        QTest::newRow("question mark")
            << head + QStringLiteral("2\t?B\r\nO\r\n") << 0 << ExitCode::InstrumentFailed
            << "測定器設定の受信 通信エラー";
        QTest::newRow("SIGINT") << head + QStringLiteral("2\t") << SIGINT << ExitCode::Interrupted
                                << "中断 (SIGINT)";
        QTest::newRow("SIGTERM") << head + QStringLiteral("2\t") << SIGTERM << ExitCode::Terminated
                                 << "中断 (SIGTERM)";
        QTest::newRow("SIGHUP") << head + QStringLiteral("2\t") << SIGHUP << ExitCode::HungUp
                                << "中断 (SIGHUP)";
        QTest::newRow("SIGQUIT") << head + QStringLiteral("2\t") << SIGQUIT << ExitCode::Quit
                                 << "中断 (SIGQUIT)";
        QTest::newRow("SIGPIPE") << head + QStringLiteral("2\t") << SIGPIPE << ExitCode::BrokenPipe
                                 << "中断 (SIGPIPE)";
    }

    // Every complete line stays in the download file, and no part of the one cut off; nothing
    // is converted from a download that did not end well.
    void downloadEndsEarly()
    {
        QFETCH(QString, reply);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        Cli cli;
        cli.serial.onCommand("gd", reply);
        if (signal)
            cli.t.clock.at(1000, [&cli, signal] { cli.signal = signal; });
        QCOMPARE(cli.run({"--download", "--csv", cli.t.path("a.csv")}), exitCode);
        QCOMPARE(cli.t.readFile("DL.dat"),
                 QByteArray("Tevra\r\nVer 1\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n"));
        QCOMPARE(cli.lastLine(), lastLine);
        QVERIFY(!cli.serial.portOpen());
        QVERIFY(!QFile::exists(cli.t.path("a.csv")));
        QCOMPARE(cli.serial.outputs, QStringList{"gd\r"});
        // The complete record is kept in the archive, the download marked as not complete.
        const ArchiveView archive(cli.t.path("archive.gpkg"));
        QVERIFY(archive.opened);
        QCOMPARE(archive.downloads.size(), std::size_t(1));
        QVERIFY(!archive.downloads[0].complete);
        QCOMPARE(archive.downloads[0].added, 1);
        QVERIFY(archive.records.endsWith("DATA  1\r\nNo.\tID\r\n1\tA\r\n"));
    }

    // Every download lands in the archive once; a second one of the same log adds nothing. The
    // listing and the extract read it back.
    void downloadsAreArchived()
    {
        Cli cli;
        cli.serial.onCommand("gd", kDownload);
        QCOMPARE(cli.run({"--download"}), ExitCode::Success);
        cli.serial.onCommand("gd", kDownload);
        QCOMPARE(cli.run({"--download"}), ExitCode::Success);
        QVERIFY(cli.lines().contains(QStringLiteral("蓄積: 2 件のうち新しい記録 0 件")));

        QCOMPARE(cli.run({"--archive-list"}), ExitCode::Success);
        QCOMPARE(cli.out.size(), 2);
        QVERIFY2(cli.out[0].endsWith(QStringLiteral("\tunknown\tCOM1\t2\t2\tcomplete")),
                 qPrintable(cli.out[0]));
        QVERIFY2(cli.out[1].endsWith(QStringLiteral("\t2\t0\tcomplete")), qPrintable(cli.out[1]));

        const QString extract = cli.t.path("day.dat");
        QCOMPARE(cli.run({"--archive-extract", extract, "--from-download", "1"}),
                 ExitCode::Success);
        QCOMPARE(
            cli.t.readFile("day.dat"),
            QByteArray("ARCHIVE EXTRACT download=1\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n2\tB\r\n"));

        // --no-archive leaves it alone; --archive names another.
        Cli other;
        other.serial.onCommand("gd", kDownload);
        QCOMPARE(other.run({"--download", "--no-archive"}), ExitCode::Success);
        QVERIFY(!QFile::exists(other.t.path("archive.gpkg")));
        QCOMPARE(other.run({"--download", "--archive", other.t.path("team.gpkg")}),
                 ExitCode::Success);
        QVERIFY(ArchiveView(other.t.path("team.gpkg")).opened);
        QVERIFY(!QFile::exists(other.t.path("archive.gpkg")));
    }

    // --clear empties the instrument only after a download that came whole, as many records as
    // its count line said, all of them in the archive; otherwise it sends nothing and says why.
    void clearOnlyAfterAVerifiedDownload_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("brokenArchive");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("verified") << kDownload << false << QString();
        QTest::newRow("short")
            << QStringLiteral("gd\r\nDATA  3\r\nNo.\tID\r\n1\tA\r\n2\tB\r\nO\r\n") << false
            << QStringLiteral("データクリアを送りません: 受信 2 件が件数の行の 3 件と違います");
        QTest::newRow("no count line")
            << QStringLiteral("gd\r\nNo.\tID\r\n1\tA\r\nO\r\n") << false
            << QStringLiteral("データクリアを送りません: 件数の行がありません");
        QTest::newRow("failed") << QStringLiteral("gd\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n?") << false
                                << QStringLiteral("測定器設定の受信 通信エラー");
        QTest::newRow("archive broken")
            << kDownload << true
            << QStringLiteral("データクリアを送りません: 記録を蓄積できませんでした");
    }
    void clearOnlyAfterAVerifiedDownload()
    {
        QFETCH(QString, reply);
        QFETCH(bool, brokenArchive);
        QFETCH(QString, refusal);
        Cli cli;
        cli.serial.onCommand("gd", reply);
        if (brokenArchive)
            cli.t.writeFile("archive.gpkg", QByteArray(4096, 'x'));
        const int code = cli.run({"--download", "--clear"});
        if (refusal.isEmpty()) {
            QCOMPARE(code, ExitCode::Success);
            QCOMPARE(cli.serial.outputs, (QStringList{"gd\r", "cc\r"}));
            QVERIFY(cli.lines().contains(QStringLiteral("データクリア...完了")));
            return;
        }
        QCOMPARE(code, ExitCode::InstrumentFailed);
        QCOMPARE(cli.serial.outputs, QStringList{"gd\r"});
        QCOMPARE(cli.lastLine(), refusal);
        QVERIFY(!cli.lines().filter(QStringLiteral("データクリアを送りません")).isEmpty());
    }

    // An archive that cannot take the records never costs the download: DL.dat and the CSV are
    // written, the archive's failure is told, and the status is 3.
    void archiveFailureKeepsTheDownload()
    {
        Cli cli;
        cli.serial.onCommand("gd", kDownload);
        cli.t.writeFile("archive.gpkg", QByteArray(4096, 'x'));
        QCOMPARE(cli.run({"--download", "--csv", cli.t.path("a.csv")}), ExitCode::FileFailed);
        QCOMPARE(cli.t.readFile("DL.dat"), kDlDat);
        QVERIFY(QFileInfo(cli.t.path("a.csv")).size() > 0);
        QVERIFY2(cli.lastLine().contains(cli.t.path("archive.gpkg")), qPrintable(cli.lastLine()));
        QCOMPARE(cli.t.readFile("archive.gpkg"), QByteArray(4096, 'x'));

        // Listing an archive that is not there creates none.
        Cli none;
        QCOMPARE(none.run({"--archive-list"}), ExitCode::FileFailed);
        QVERIFY(!QFile::exists(none.t.path("archive.gpkg")));
    }

    // A signal during a wait on a silent instrument ends the run at the next poll, without the
    // time-out's message and without sending anything more.
    void stopDuringAWait()
    {
        Cli cli;
        cli.serial.defaultReply = FakeSerial::Default::Silent;
        cli.t.clock.at(5000, [&cli] { cli.signal = SIGINT; });
        QCOMPARE(cli.run({"--write-settings", cli.t.path("Tevra.cfg")}), ExitCode::Interrupted);
        QVERIFY(cli.t.clock.monotonicMs() < 6000);
        QCOMPARE(cli.serial.outputs, QStringList{"du 0.00000,0.00000,0.00000\r"});
        QVERIFY(!cli.serial.portOpen());
        QVERIFY(cli.lines().filter(QStringLiteral("設定送信エラー")).isEmpty());
        QCOMPARE(cli.lastLine(), QStringLiteral("中断 (SIGINT)"));
    }

    void signalWatch_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGQUIT") << SIGQUIT;
        QTest::newRow("SIGPIPE") << SIGPIPE;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    // Each stop signal is noted, not fatal. The SIGPIPE of the run's own write to a pipe that
    // nobody reads is neither: the write fails and the run goes on.
    void signalWatch()
    {
        QFETCH(int, signal);
        SignalWatch watch;
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[0]);
        QCOMPARE(::write(fds[1], "x", 1), ssize_t(-1));
        QCOMPARE(errno, EPIPE);
        ::close(fds[1]);
        QCOMPARE(SignalWatch::caught(), 0);
        // As a signal sent to the process arrives (raise() is not the process's own write).
        QCOMPARE(::raise(signal), 0);
        QCOMPARE(SignalWatch::caught(), signal);
    }

    void fileFailures()
    {
        Cli cli;
        // An export of a download file that is not there writes nothing.
        QCOMPARE(cli.run({"--csv", cli.t.path("a.csv")}), ExitCode::FileFailed);
        QCOMPARE(cli.lastLine(), QStringLiteral("データファイル書き込みエラー. 53"));
        QVERIFY(!QFile::exists(cli.t.path("a.csv")));

        cli.serial.onCommand("gd", kDownload);
        const QString nowhere = cli.t.path("no/such/folder/a.csv");
        QCOMPARE(cli.run({"--download", "--csv", nowhere}), ExitCode::FileFailed);
        QCOMPARE(cli.lastLine(), QStringLiteral("データファイル書き込みエラー. 76"));

        QCOMPARE(cli.run({"--write-settings", cli.t.path("none.cfg")}), ExitCode::FileFailed);
        QCOMPARE(cli.lastLine(), QStringLiteral("設定ファイル　オープンエラー. 53"));
        QCOMPARE(cli.serial.outputs, QStringList{"gd\r"});

        cli.serial.onCommand("gc", FakeSerial::answer("gc", "") + "SN=7\r\nO\r\n");
        QCOMPARE(cli.run({"--read-settings", nowhere}), ExitCode::FileFailed);
        QCOMPARE(cli.lastLine(), QStringLiteral("設定ファイル　オープンエラー. 76"));
    }

    // A FIFO or a device named as an output is refused before the instrument is asked, and is
    // left as it was.
    void outputsThatAreNoFilesAreRefusedFirst_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("last");
        const QString fifo = QStringLiteral("fifo");
        QTest::newRow("CSV") << QStringList{"--download", "--csv", fifo}
                             << "データファイル書き込みエラー. 75: ";
        QTest::newRow("text") << QStringList{"--download", "--txt", fifo}
                              << "データファイル書き込みエラー. 75: ";
        QTest::newRow("settings") << QStringList{"--read-settings", fifo}
                                  << "設定ファイル　オープンエラー. 75: ";
        QTest::newRow("hard link to Tevra.cfg")
            << QStringList{"--read-settings", "hard.cfg"} << "Tevra.cfg には書き込みません: ";
    }
    void outputsThatAreNoFilesAreRefusedFirst()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, last);
        Cli cli;
        QVERIFY(QDir::setCurrent(cli.t.dir.path()));
        QCOMPARE(::mkfifo("fifo", 0600), 0);
        QCOMPARE(::link(qPrintable(cli.t.path("Tevra.cfg")), "hard.cfg"), 0);
        const int status = cli.run(arguments);
        QCOMPARE(status, last.startsWith(u'T') ? ExitCode::Usage : ExitCode::FileFailed);
        QVERIFY2(cli.lastLine().startsWith(last), qPrintable(cli.lastLine()));
        QVERIFY(cli.serial.outputs.isEmpty());
        QVERIFY(QFileInfo(cli.t.path("fifo")).exists() && !QFileInfo(cli.t.path("fifo")).isFile());
        QCOMPARE(cli.t.readFile("Tevra.cfg"), tevraCfg());
    }

    // The trace never lands on a file the run reads or writes.
    void traceKeepsApartFromTheRunsFiles_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("download file") << QStringList{"--download", "--trace", "DL.dat"};
        QTest::newRow("named download file")
            << QStringList{"--download", "--dl", "x.dat", "--trace", "./x.dat"};
        QTest::newRow("CSV") << QStringList{"--download", "--csv", "a.csv", "--trace", "a.csv"};
        QTest::newRow("settings read")
            << QStringList{"--read-settings", "s.cfg", "--trace", "s.cfg"};
        QTest::newRow("settings sent")
            << QStringList{"--write-settings", "s.cfg", "--trace", "s.cfg"};
    }
    void traceKeepsApartFromTheRunsFiles()
    {
        QFETCH(QStringList, arguments);
        Cli cli;
        QVERIFY(QDir::setCurrent(cli.t.dir.path()));
        cli.t.writeFile("DL.dat", "yesterday\r\n");
        cli.t.writeFile("s.cfg", "SN = 0001\r\n");
        QCOMPARE(cli.run(arguments), ExitCode::Usage);
        QVERIFY2(cli.lastLine().startsWith(QStringLiteral("--trace のファイルは")),
                 qPrintable(cli.lastLine()));
        QVERIFY(cli.serial.outputs.isEmpty());
        QCOMPARE(cli.t.readFile("DL.dat"), QByteArray("yesterday\r\n"));
        QCOMPARE(cli.t.readFile("s.cfg"), QByteArray("SN = 0001\r\n"));
    }

    // Whatever a run is told to write, Tevra.cfg is not it.
    void neverWritesTevraCfg_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("read-settings") << QStringList{"--read-settings", "Tevra.cfg"};
        QTest::newRow("download file") << QStringList{"--download", "--dl", "Tevra.cfg"};
        QTest::newRow("CSV") << QStringList{"--csv", "Tevra.cfg", "--dl", "Tevra.cfg"};
        QTest::newRow("text through a link") << QStringList{"--txt", "link.cfg"};
        QTest::newRow("trace") << QStringList{"--measure", "--trace", "Tevra.cfg"};
    }

    void neverWritesTevraCfg()
    {
        QFETCH(QStringList, arguments);
        Cli cli;
        QVERIFY(QDir::setCurrent(cli.t.dir.path()));
        QFile::link(cli.t.path("Tevra.cfg"), cli.t.path("link.cfg"));
        QCOMPARE(cli.run(arguments), ExitCode::Usage);
        QCOMPARE(cli.t.readFile("Tevra.cfg"), tevraCfg());
        QVERIFY(cli.serial.outputs.isEmpty());
    }

    // GET CFG into a file laid out as SAVE CFG does; LOAD CFG from one, then PUT CFG.
    void settingsFiles()
    {
        Cli cli;
        cli.serial.onCommand("gc",
                             FakeSerial::answer("gc", "") + "SN=1234\r\nLB=40000\r\nCA=g\r\nO\r\n");
        const QString saved = cli.t.path("instrument.cfg");
        QCOMPARE(cli.run({"--read-settings", saved}), ExitCode::Success);
        const QByteArray file = cli.t.readFile("instrument.cfg");
        QVERIFY(file.contains("SN = 1234\r\n"));
        QVERIFY(file.contains("LB = 40000\r\n"));
        QVERIFY(file.contains("LA = 30\r\n")); // not in the reply: Tevra.cfg's value
        QVERIFY(cli.lines().contains(QStringLiteral("環境設定ファイルの保存...完了")));

        Cli write;
        write.t.writeFile("mine.cfg", "LL = 5\r\nCA = a\r\n");
        QCOMPARE(write.run({"--write-settings", write.t.path("mine.cfg")}), ExitCode::Success);
        QCOMPARE(write.serial.outputs,
                 (QStringList{"du 0.00000,0.00000,0.00000\r", "dd 0.00000,0.00000,0.00000\r",
                              "wt 1.00000,1.00000,1.00000\r", "cm 1,500\r", "ll 5\r", "la 30\r",
                              "lb 39300\r", "ca a\r"}));
        QCOMPARE(write.lastLine(), QStringLiteral("　Ready　"));
    }

    void setClock()
    {
        Cli given;
        QCOMPARE(given.run({"--set-clock", "--date", "2013/4/1", "--time", "15:04:05"}),
                 ExitCode::Success);
        QCOMPARE(given.serial.outputs, (QStringList{"sd 2013,04,01\r", "st 15,04,05\r"}));

        Cli now;
        now.t.clock.setNow(QDateTime(QDate(2013, 12, 31), QTime(23, 59, 58)));
        QCOMPARE(now.run({"--set-clock", "--time", "09:05:03"}), ExitCode::Success);
        QCOMPARE(now.serial.outputs, (QStringList{"sd 2013,12,31\r", "st 09,05,03\r"}));
    }

    // A terminal gets a bar redrawn in place; a log a line now and then; both a last line.
    void progress()
    {
        FakeClock clock;
        QByteArray log;
        {
            Console console([&log](const QByteArray &b) { log += b; }, false);
            ConsoleProgress p(console, clock, QStringLiteral("計測データ受信中..."));
            p.setMax(1000);
            for (int i = 0; i <= 1000; ++i) {
                clock.advance(20);
                p.lineReceived();
                p.setValue(i);
            }
        }
        QStringList lines =
            QString::fromLocal8Bit(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4 + 1); // every 5 s of 20 s, then the last
        QVERIFY(
            lines.last().startsWith(QStringLiteral("計測データ受信中...1000 / 1000  (50 件/秒)")));
        QVERIFY(!log.contains('\r'));

        QByteArray tty;
        {
            Console console([&tty](const QByteArray &b) { tty += b; }, true);
            ConsoleProgress p(console, clock, QStringLiteral("計測データ受信中..."));
            for (int i = 0; i < 30; ++i) {
                clock.advance(50);
                p.lineReceived();
            }
        }
        const QString shown = QString::fromLocal8Bit(tty);
        QVERIFY(shown.contains(QStringLiteral("\r| 計測データ受信中...")) ||
                shown.contains(QStringLiteral("\r/ 計測データ受信中...")));
        QVERIFY(shown.endsWith(QStringLiteral("計測データ受信中...30 行  (20 件/秒)\n")));
    }

    // Dots of a waiting command extend its line on a terminal instead of repeating it.
    void statusDots()
    {
        FakeClock clock;
        QByteArray out;
        Console console([&out](const QByteArray &b) { out += b; }, true);
        ConsoleStatusLine status(console, clock);
        status.show(QStringLiteral("計測スタート"));
        status.appendDot();
        status.appendDot();
        status.show(QStringLiteral("Ready"));
        console.finish();
        QCOMPARE(QString::fromLocal8Bit(out), QStringLiteral("計測スタート..\nReady\n"));
    }
};

QTEST_MAIN(TstCli)
#include "tst_cli.moc"
