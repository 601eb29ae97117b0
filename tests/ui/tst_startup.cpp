// What the program does before its first window: Qt's own texts in Japanese, the command-line
// options that answer on the terminal without starting the windows, and the viewer's libraries
// left out of a start that does not open the viewer.

#include "ui/startup.h"

#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <algorithm>

class TstStartup : public QObject
{
    Q_OBJECT

  private:
    static QString cancelText()
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tevra3"), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        return box.button(QMessageBox::Cancel)->text();
    }

    // The shared objects the running program has mapped, after waiting up to timeoutMs for all
    // whose paths contain one of awaited: a library's dependencies are mapped after it.
    static QByteArray mappedAfter(QProcess &program, const QList<QByteArray> &awaited,
                                  int timeoutMs)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        QByteArray mapped;
        for (int waited = 0; waited <= timeoutMs; waited += 100) {
            program.waitForFinished(100);
            if (maps.open(QIODevice::ReadOnly)) {
                mapped = maps.readAll();
                maps.close();
            }
            if (std::all_of(awaited.begin(), awaited.end(),
                            [&mapped](const QByteArray &part) { return mapped.contains(part); }))
                break;
        }
        return mapped;
    }

  private slots:
    void cleanup() { qDeleteAll(qApp->findChildren<QTranslator *>()); }

    void standardButtonsReadJapanese()
    {
        QCOMPARE(cancelText(), QStringLiteral("Cancel"));
        QVERIFY(installQtJapanese());
        QCOMPARE(cancelText(), QStringLiteral("キャンセル"));
    }

    void missingTranslationKeepsEnglish()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QVERIFY(!installQtJapanese(empty.path()));
        QVERIFY(qApp->findChildren<QTranslator *>().isEmpty());
        QCOMPARE(cancelText(), QStringLiteral("Cancel"));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");

        const QString version = QStringLiteral("tevra3 " TEVRA_VERSION "\n");
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << QStringList{version} << QString();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << QStringList{version} << QString();
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << QStringList{"tevra3", "--help", "--version"} << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringList{"--help", "--version"}
                            << QString();
        // A mistyped option is an error, not a start with it ignored: wrong usage, status 2.
        QTest::newRow("unknown option")
            << QStringList{"--verison"} << 2 << QStringList{} << QStringLiteral("verison");
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, stdoutHas);
        QFETCH(QString, stderrHas);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TEVRA_PROGRAM), arguments);
        // Had the option been ignored, the launcher would be waiting for a click now.
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished();
            QFAIL("the program did not end on its own");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        for (const QString &part : stdoutHas)
            QVERIFY2(out.contains(part), qPrintable(out));
        // Qt may add warnings of its own there, so only what the program must say is checked.
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
    }

    // Qt Charts and the rest of the viewer's libraries are loaded with the viewer's module when a
    // viewer opens, and not by a start that shows the launcher.
    void viewerLoadedOnlyForTheViewer()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads the program's mapped files from /proc");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const bool view : {false, true}) {
            QProcess program;
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(TEVRA_PROGRAM),
                          view ? QStringList{QStringLiteral("--view"), dir.filePath("DL.dat")}
                               : QStringList{});
            QVERIFY(program.waitForStarted());
            // The launcher is up when its platform plugin is; a viewer when its module is, with
            // the libraries the module needs.
            const QByteArray mapped =
                mappedAfter(program,
                            view ? QList<QByteArray>{"tevra3viewer", "libQt6Charts", "libQt6Svg"}
                                 : QList<QByteArray>{"qoffscreen"},
                            20000);
            const bool running = program.state() == QProcess::Running;
            program.kill();
            program.waitForFinished();
            QVERIFY2(running, view ? "--view" : "launcher");
            QCOMPARE(mapped.contains("tevra3viewer"), view);
            QCOMPARE(mapped.contains("libQt6Charts"), view);
            QCOMPARE(mapped.contains("libQt6Svg"), view);
        }
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
