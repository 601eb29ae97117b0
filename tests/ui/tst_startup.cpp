// What the program does before its first window: Qt's own texts in Japanese, and the command-line
// options that answer on the terminal without starting the windows.

#include "ui/startup.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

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
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
