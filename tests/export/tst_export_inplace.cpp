// An export over an existing file in a folder where the user may rewrite that file but create
// none: the safe save has no room for its temporary file, so the file is written in place.

#include "core/statusline.h"
#include "export/dataexport.h"
#include "testdata.h"
#include "testenv.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TstExportInPlace : public QObject
{
    Q_OBJECT

  private slots:
    void writesOverTheExistingFile_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("expected");
        QTest::newRow("csv") << "csv"
                             << "basic.csv";
        QTest::newRow("txt") << "txt"
                             << "basic.txt";
    }
    void writesOverTheExistingFile()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, typ);
        QFETCH(QString, expected);
        TestEnv t;
        t.state.fillFormulaNames();
        t.writeFile("DL.dat", fixture("basic.dat"));
        t.writeFile("out", "an earlier export, longer than none");
        const ClosedFolder closed(t.dir.path(), {QStringLiteral("out")});
        QVERIFY(closed.ok());

        StatusLine status(t.clock);
        ScriptedFileDialog dialog(t.files);
        DataExport exporter(t.env, t.state, status, dialog);
        t.files.answers.push_back(t.path("out"));
        {
            UnprivilegedScope user;
            if (!user.ok())
                QSKIP("cannot act as an ordinary user");
            exporter.exportFile(typ);
        }

        QVERIFY(t.prompts.shown.isEmpty());
        QCOMPARE(t.readFile("out"), fixture(expected));
        QCOMPARE(QDir(t.dir.path()).entryList(QDir::Files), (QStringList{"DL.dat", "out"}));
#else
        QSKIP("needs Unix permissions");
#endif
    }

    // DL.dat chosen as the output there cannot be replaced safely, and written in place it would
    // be emptied before it is read: the export fails and the download is kept.
    void neverRewritesTheDownloadFileInPlace()
    {
#ifdef Q_OS_UNIX
        TestEnv t;
        t.state.fillFormulaNames();
        t.writeFile("DL.dat", fixture("basic.dat"));
        const ClosedFolder closed(t.dir.path(), {QStringLiteral("DL.dat")});
        QVERIFY(closed.ok());

        StatusLine status(t.clock);
        ScriptedFileDialog dialog(t.files);
        DataExport exporter(t.env, t.state, status, dialog);
        t.files.answers.push_back(t.path("DL.dat"));
        t.prompts.allowAnyMessage();
        {
            UnprivilegedScope user;
            if (!user.ok())
                QSKIP("cannot act as an ordinary user");
            exporter.exportFile("csv");
        }

        QCOMPARE(t.prompts.shown.size(), 1);
        QVERIFY(
            t.prompts.shown[0].text.startsWith(QStringLiteral("データファイル書き込みエラー. ")));
        QCOMPARE(t.readFile("DL.dat"), fixture("basic.dat"));
        QVERIFY(status.text() != QStringLiteral("ＣＳＶ形式でファイルが保存されました"));
#else
        QSKIP("needs Unix permissions");
#endif
    }

    // The same by another name: a hard link to DL.dat is DL.dat, and is not emptied either.
    void neverRewritesTheDownloadFileThroughAHardLink()
    {
#ifdef Q_OS_UNIX
        TestEnv t;
        t.state.fillFormulaNames();
        t.writeFile("DL.dat", fixture("basic.dat"));
        QCOMPARE(::link(QFile::encodeName(t.path("DL.dat")).constData(),
                        QFile::encodeName(t.path("out.csv")).constData()),
                 0);
        const ClosedFolder closed(t.dir.path(), {QStringLiteral("DL.dat")});
        QVERIFY(closed.ok());

        StatusLine status(t.clock);
        ScriptedFileDialog dialog(t.files);
        DataExport exporter(t.env, t.state, status, dialog);
        t.files.answers.push_back(t.path("out.csv"));
        t.prompts.expectMessage(QStringLiteral("データファイル書き込みエラー. 75"));
        {
            UnprivilegedScope user;
            if (!user.ok())
                QSKIP("cannot act as an ordinary user");
            exporter.exportFile("csv");
        }

        QVERIFY(t.prompts.allAnswered());
        QCOMPARE(t.readFile("DL.dat"), fixture("basic.dat"));
        QCOMPARE(t.readFile("out.csv"), fixture("basic.dat"));
#else
        QSKIP("needs hard links and Unix permissions");
#endif
    }
};

QTEST_MAIN(TstExportInPlace)
#include "tst_export_inplace.moc"
