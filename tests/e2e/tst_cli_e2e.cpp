// The program run from the command line, as a process, against the simulated instrument on a
// pseudo-terminal: what a station's evening script sees.

#include "link/qtserialcontrol.h"
#include "programcopy.h"
#include "simprocess.h"
#include "testdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

class TstCliE2e : public QObject
{
    Q_OBJECT

  private slots:
    // A few thousand records, line by line as the simulator sent them, then both conversions.
    void downloadAndConvert()
    {
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "3000"});
        const QByteArray tevraCfg = readFileBytes(program.path("Tevra.cfg"));

        const Program::Result r =
            program.run({"--download", "--csv", "out.csv", "--txt", "out.txt"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.isEmpty());
        const QList<QByteArray> expected = expectedDownload(sim.reply("gd"));
        QCOMPARE(expected.size(), 3 + 1 + 1 + 3000);
        QCOMPARE(fileLines(readFileBytes(program.path("DL.dat"))), expected);
        QVERIFY(readFileBytes(program.path("out.csv")).contains("\r\n3000,"));
        QVERIFY(readFileBytes(program.path("out.txt")).contains("S/N"));
        QVERIFY(r.err.contains(QStringLiteral("計測データ受信...完了")));
        QVERIFY(r.err.contains(QStringLiteral("テキスト形式でファイルが保存されました")));
        QCOMPARE(readFileBytes(program.path("Tevra.cfg")), tevraCfg);
    }

    void commands()
    {
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "3"});

        QCOMPARE(program.run({"--measure"}).code, 0);
        QCOMPARE(program.run({"--set-clock", "--date", "2013/04/01", "--time", "09:05:03"}).code,
                 0);
        QFile mine(program.path("mine.cfg"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("LL = 5\r\nLA = 25\r\nCA = e\r\n");
        mine.close();
        QCOMPARE(program.run({"--write-settings", "mine.cfg"}).code, 0);
        const Program::Result read = program.run({"--read-settings", "back.cfg"});
        QCOMPARE(read.code, 0);
        QVERIFY(read.out.isEmpty());

        const QList<QByteArray> commands = sim.commands();
        for (const QByteArray &sent :
             {QByteArray("ms"), QByteArray("sd 2013,04,01"), QByteArray("st 09,05,03"),
              QByteArray("ll 5"), QByteArray("la 25"), QByteArray("ca e"), QByteArray("gc")})
            QVERIFY2(commands.contains(sent), sent.constData());
        // What was written comes back from the instrument.
        const QByteArray back = readFileBytes(program.path("back.cfg"));
        QVERIFY2(back.contains("LA = 25\r\n") && back.contains("CA = e\r\n"), back.constData());
        QVERIFY(back.contains("JST") == false && back.contains("SD = 2013/04/01\r\n"));
    }

    void failures()
    {
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1,
                          {"--records", "3000", "--question-in-record", "2000"});

        // A "?" mid-download: every line before it kept.
        const Program::Result question = program.run({"--download", "--csv", "out.csv"});
        QCOMPARE(question.code, 1);
        QCOMPARE(question.err.last(), QStringLiteral("測定器設定の受信 通信エラー"));
        const QList<QByteArray> sent = expectedDownload(sim.reply("gd"));
        const QList<QByteArray> kept = fileLines(readFileBytes(program.path("DL.dat")));
        QCOMPARE(kept, sent.mid(0, 3 + 1 + 1 + 1999));
        QVERIFY(!QFile::exists(program.path("out.csv")));

        // No port there.
        const Program::Result missing = program.run({"--measure", "--device", "/dev/no-such-tty"});
        QCOMPARE(missing.code, 4);
        QCOMPARE(missing.err.last(), QStringLiteral("Error : <COM1> 8002"));

        // An output that cannot be written.
        const Program::Result unwritable = program.run({"--csv", "no/folder/out.csv"});
        QCOMPARE(unwritable.code, 3);
        QCOMPARE(unwritable.err.last(), QStringLiteral("データファイル書き込みエラー. 76"));

        const Program::Result usage = program.run({"--measure", "--download"});
        QCOMPARE(usage.code, 2);
    }

    void interrupted_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGHUP") << SIGHUP << 129 << "SIGHUP";
        QTest::newRow("SIGINT") << SIGINT << 130 << "SIGINT";
        QTest::newRow("SIGQUIT") << SIGQUIT << 131 << "SIGQUIT";
        QTest::newRow("SIGPIPE") << SIGPIPE << 141 << "SIGPIPE";
        QTest::newRow("SIGTERM") << SIGTERM << 143 << "SIGTERM";
    }

    // Mid-download: the port closed, every complete line kept, no part of the next.
    void interrupted()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(QString, name);
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "3000", "--baud", "115200"});
        QProcess run;
        program.start(run, {"--download"});
        QVERIFY(waitForLines(program.path("DL.dat"), 100));
        ::kill(pid_t(run.processId()), signal);
        QVERIFY(run.waitForFinished(10000));
        const Program::Result r = Program::finished(run);
        QCOMPARE(r.code, exitCode);
        QCOMPARE(r.err.last(), QStringLiteral("中断 (") + name + QLatin1Char(')'));

        const QByteArray bytes = readFileBytes(program.path("DL.dat"));
        QVERIFY(bytes.endsWith("\r\n"));
        // The port is free again at once; the new command also ends what the simulator was still
        // sending, so its log then holds the whole of what went out.
        QCOMPARE(program.run({"--measure"}).code, 0);
        const QList<QByteArray> kept = fileLines(bytes);
        const QList<QByteArray> sent = expectedDownload(sim.reply("gd"));
        QVERIFY(kept.size() >= 100 && kept.size() < 3 + 1 + 1 + 3000);
        QCOMPARE(kept, sent.mid(0, kept.size()));
    }

    void closedStandardError_data()
    {
        QTest::addColumn<bool>("descriptorClosed");
        QTest::newRow("descriptor closed") << true;
        QTest::newRow("reader gone") << false;
    }

    // What the run writes to a standard error that is closed, or whose reader has gone, is lost;
    // the download runs to its end all the same, and its status stays right.
    void closedStandardError()
    {
        QFETCH(bool, descriptorClosed);
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "300", "--baud", "115200"});
        // A pipe whose reader has gone: every write to it raises SIGPIPE and fails.
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[0]);
        QProcess run;
        program.startWithStandardError(run, {"--download"}, descriptorClosed ? -1 : fds[1]);
        ::close(fds[1]);
        QVERIFY(run.waitForStarted());
        QVERIFY(waitForLines(program.path("DL.dat"), 20));
        if (descriptorClosed) {
            // Number 2 must not go to the first descriptor opened after it (the event loop's,
            // the port's), which would then receive the status lines.
            const QString fd2 =
                QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(run.processId()));
            QVERIFY2(fd2.isEmpty() || fd2 == QStringLiteral("/dev/null"), qPrintable(fd2));
        }
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(fileLines(readFileBytes(program.path("DL.dat"))),
                 expectedDownload(sim.reply("gd")));
    }

    // Without a display, --help-all answers as --help does instead of asking for the windows.
    void helpAll()
    {
        Program program;
        QVERIFY(program.ok);
        const Program::Result r = program.run({"--help-all"});
        QCOMPARE(r.code, 0);
        for (const char *option : {"--help-all", "--download", "--export-kml"})
            QVERIFY2(r.out.contains(option), option);
    }

    // The archive against the real instrument: a second download adds only the record measured
    // in between; the extract gives back the bytes that were downloaded.
    void archiveKeepsNewRecordsOnce()
    {
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "5"});
        QCOMPARE(program.run({"--download"}).code, 0);
        const QByteArray first = readFileBytes(program.path(QStringLiteral("DL.dat")));
        QCOMPARE(program.run({"--measure"}).code, 0);
        QCOMPARE(program.run({"--download"}).code, 0);
        const QByteArray second = readFileBytes(program.path(QStringLiteral("DL.dat")));

        const Program::Result list = program.run({"--archive-list"});
        QCOMPARE(list.code, 0);
        const QList<QByteArray> rows = list.out.split('\n');
        QCOMPARE(rows.size(), 3); // two rows and the final line end
        QVERIFY2(rows[0].endsWith("\tCOM1\t5\t5\tcomplete"), rows[0].constData());
        QVERIFY2(rows[1].endsWith("\tCOM1\t6\t1\tcomplete"), rows[1].constData());

        // The second download's records, after its preamble, count and column lines.
        QCOMPARE(program.run({"--archive-extract", "all.dat"}).code, 0);
        const QByteArray extract = readFileBytes(program.path(QStringLiteral("all.dat")));
        auto records = [](const QByteArray &dlDat) {
            const QList<QByteArray> lines = dlDat.split('\n');
            qsizetype count = 0;
            while (count < lines.size() && !lines[count].startsWith("DATA  "))
                ++count;
            return lines.mid(count + 2);
        };
        QCOMPARE(records(extract), records(second));
        QVERIFY(second.startsWith(first.left(first.indexOf("DATA  "))));
    }

    // Two runs appending to one archive at once lose and double nothing.
    void concurrentAppends()
    {
        Program program;
        QVERIFY(program.ok);
        SimProcess one, two;
        SIM_START_OR_SKIP(one, program.dir.path(), 1, {"--records", "400", "--seed", "1"});
        SIM_START_OR_SKIP(two, program.dir.path(), 2, {"--records", "400", "--seed", "2"});
        QProcess a, b;
        program.start(a, {"--download", "--port", "1", "--dl", "one.dat"});
        program.start(b, {"--download", "--port", "2", "--dl", "two.dat"});
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        const Program::Result list = program.run({"--archive-list"});
        QCOMPARE(list.code, 0);
        int added = 0;
        for (const QByteArray &row : list.out.split('\n'))
            if (!row.isEmpty())
                added += row.split('\t').value(5).toInt();
        QCOMPARE(added, 800);
        QCOMPARE(program.run({"--archive-extract", "all.dat"}).code, 0);
        QVERIFY(readFileBytes(program.path(QStringLiteral("all.dat"))).contains("DATA  800\r\n"));
    }

    // A GIS export in its IN OUT form beside an instrument command is refused before anything is
    // sent or written; alone it converts IN; after --download its one value is OUT.
    void gisExport()
    {
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "3"});
        QVERIFY(QFile::copy(QStringLiteral(TEVRA_TEST_DATA "/export/data/gis.dat"),
                            program.path(QStringLiteral("gis.dat"))));

        const Program::Result refused =
            program.run({"--download", "--export-kml", "gis.dat", "out.kml"});
        QCOMPARE(refused.code, 2);
        const QString said = refused.err.join(u'\n');
        QVERIFY2(said.contains(QStringLiteral("--download")) &&
                     said.contains(QStringLiteral("--export-kml")),
                 qPrintable(said));
        QVERIFY(sim.commands().isEmpty());
        QVERIFY(!QFile::exists(program.path(QStringLiteral("out.kml"))));
        QVERIFY(!QFile::exists(program.path(QStringLiteral("DL.dat"))));

        const Program::Result alone = program.run({"--export-kml", "gis.dat", "out.kml"});
        QCOMPARE(alone.code, 0);
        QCOMPARE(
            alone.out,
            QStringLiteral("out.kml: 4 件を書き出しました（位置のない 2 件は除外）\n").toUtf8());
        QVERIFY(QFile::exists(program.path(QStringLiteral("out.kml"))));

        const Program::Result after = program.run({"--download", "--export-geojson", "day.json"});
        QCOMPARE(after.code, 0);
        QVERIFY(sim.commands().contains("gd"));
        QVERIFY(QFile::exists(program.path(QStringLiteral("DL.dat"))));
        QVERIFY(QFile::exists(program.path(QStringLiteral("day.json"))));
    }

    // --summary of a named file needs no instrument: the figures are the one line on standard
    // output; an unknown column is refused with status 2 and no file.
    void summaryOfFile()
    {
        Program program;
        QVERIFY(program.ok);
        QVERIFY(QFile::copy(QStringLiteral(TEVRA_TEST_DATA "/export/data/gis.dat"),
                            program.path(QStringLiteral("gis.dat"))));
        const Program::Result done = program.run({"--dl", "gis.dat", "--summary", "s.csv"});
        QCOMPARE(done.code, 0);
        QVERIFY2(done.out.endsWith(
                     QStringLiteral("s.csv: 6 件の記録を 6 個の ID ごとに集計しました\n").toUtf8()),
                 done.out.constData());
        QCOMPARE(done.out.count('\n'), 1);
        QVERIFY(QFileInfo(program.path(QStringLiteral("s.csv"))).size() > 0);

        const Program::Result refused =
            program.run({"--dl", "gis.dat", "--summary", "t.csv", "--columns", "NDVI,緑"});
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.err.join(u'\n').contains(QStringLiteral("緑")),
                 qPrintable(refused.err.join(u'\n')));
        QVERIFY(!QFile::exists(program.path(QStringLiteral("t.csv"))));
    }

    // Two programs on one port refuse each other, and the one refused names the holder: two
    // command-line runs, and a command-line run against the serial control the windows use.
    void onePortOneProgram()
    {
        Program program;
        QVERIFY(program.ok);
        SimProcess sim;
        SIM_START_OR_SKIP(sim, program.dir.path(), 1, {"--records", "3000", "--baud", "115200"});
        QProcess first;
        program.start(first, {"--download"});
        QVERIFY(waitForLines(program.path("DL.dat"), 10));

        const Program::Result second = program.run({"--measure"});
        QCOMPARE(second.code, 4);
        QCOMPARE(second.err.last(), QStringLiteral("Error : <COM1> 8010"));
        QVERIFY2(second.err.join(u'\n').contains(
                     QStringLiteral("tevra3 (プロセス %1)").arg(first.processId())),
                 qPrintable(second.err.join(u'\n')));

        QtSerialControl windows(program.dir.path());
        QCOMPARE(windows.setPortOpen(true), 8010);
        QVERIFY(windows.openFailureDetail().contains(QString::number(first.processId())));

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(windows.setPortOpen(true), 0);
        const Program::Result refused = program.run({"--measure"});
        QCOMPARE(refused.code, 4);
        QVERIFY(
            refused.err.join(u'\n').contains(QString::number(QCoreApplication::applicationPid())));
        windows.setPortOpen(false);
    }
};

QTEST_MAIN(TstCliE2e)
#include "tst_cli_e2e.moc"
