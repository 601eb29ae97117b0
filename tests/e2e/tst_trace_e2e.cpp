// --trace against the simulated instrument on a pseudo-terminal: the command-line run with the
// real serial control writes every byte of the conversation to the trace file.

#include "cli/clirunner.h"
#include "cli/commandline.h"
#include "cli/console.h"
#include "core/appstate.h"
#include "core/clock.h"
#include "link/qtserialcontrol.h"
#include "simprocess.h"
#include "testdata.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TstTraceE2e : public QObject
{
    Q_OBJECT

  private slots:
    void downloadWritesTheConversation();
    void traceThatCannotBeWrittenStopsFirst();
};

void TstTraceE2e::downloadWritesTheConversation()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(QFile::copy(QStringLiteral(TEVRA_TEST_DATA "/../data/Tevra.cfg"),
                        dir.filePath(QStringLiteral("Tevra.cfg"))));
    // A record with Japanese text and one cut off without its CR LF: what support must see.
    const QString download = dir.filePath(QStringLiteral("answer.dat"));
    QVERIFY(writeFileBytes(download, "Tevra\r\nVer 1\r\nDATA  2\r\nNo.\tID\r\n"
                                     "1\t\x91\xaa\x92\xe8\r\n2\tB\r\n"));
    SimProcess sim;
    SIM_START_OR_SKIP(sim, folder, 1, {"--download-file", download});

    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    const Invocation invocation = CommandLine().parse({"tevra3", "--download", "--trace", trace});
    QVERIFY2(invocation.kind == Invocation::Kind::Run, qPrintable(invocation.error));
    const std::optional<CliRequest> request = invocation.request;

    AppState state(folder);
    RealClock clock;
    QByteArray err;
    Console console([&err](const QByteArray &b) { err += b; }, false);
    CliSeams seams{clock, console,
                   [&folder](const QString &) { return std::make_unique<QtSerialControl>(folder); },
                   [] { return 0; }};
    QCOMPARE(CliRunner(seams, state).run(*request), 0);

    // Each entry begins with its time; the rest is written out here as the format gives it.
    QStringList entries = QString::fromUtf8(readFileBytes(trace)).split(u'\n');
    QCOMPARE(entries.takeLast(), QString());
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    for (QString &entry : entries) {
        QVERIFY2(time.match(entry).hasMatch(), qPrintable(entry));
        entry.remove(0, 13);
    }
    const QString device = QDir(folder).filePath(QStringLiteral("COM1"));
    QCOMPARE(entries, (QStringList{
                          "COM1 open 9600,N,8,1 " + device,
                          "COM1 > gd<CR>",
                          "COM1 < gd<CR><LF>",
                          "COM1 < Tevra<CR><LF>",
                          "COM1 < Ver 1<CR><LF>",
                          "COM1 < DATA  2<CR><LF>",
                          "COM1 < No.<HT>ID<CR><LF>",
                          "COM1 < 1<HT>測定<CR><LF>",
                          "COM1 < 2<HT>B<CR><LF>",
                          "COM1 < O<CR><LF>",
                          "COM1 close",
                      }));
}

// A trace that cannot be created ends the run before the port is touched: a run for support
// without its log would be wasted.
void TstTraceE2e::traceThatCannotBeWrittenStopsFirst()
{
    QTemporaryDir dir;
    const Invocation invocation =
        CommandLine().parse({"tevra3", "--measure", "--trace", dir.path()});
    QVERIFY2(invocation.kind == Invocation::Kind::Run, qPrintable(invocation.error));
    const std::optional<CliRequest> request = invocation.request;

    AppState state(dir.path());
    RealClock clock;
    QByteArray err;
    Console console([&err](const QByteArray &b) { err += b; }, false);
    int serials = 0;
    CliSeams seams{clock, console,
                   [&](const QString &) {
                       ++serials;
                       return std::make_unique<QtSerialControl>(dir.path());
                   },
                   [] { return 0; }};
    QCOMPARE(CliRunner(seams, state).run(*request), 3);
    QCOMPARE(serials, 0);
    QVERIFY2(QString::fromLocal8Bit(err).startsWith(
                 QStringLiteral("通信ログのファイルを作成できません: ") + dir.path()),
             err.constData());
}

QTEST_GUILESS_MAIN(TstTraceE2e)
#include "tst_trace_e2e.moc"
