/*
 * Tests the adapter that turns a bar-separated filter string, a filter index, flags and a proposed
 * file name into settings on a Qt QFileDialog, and reads the user's choice back into the file
 * name. The parsing function nameFilters is checked on its own. prepare is checked on a
 * QFileDialog that is set to Qt's widget dialog first. showOpen and showSave are driven by
 * Answers, which acts on the modal dialog from a timer inside its event loop. Remembered folders
 * are tested through DialogFolders objects that share one store file, so the memory can be checked
 * in a later run.
 */
#include "ui/qtfiledialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

class TstQtFileDialog : public QObject
{
    Q_OBJECT

  private:
    // Description and pattern pairs are separated by bars, with a trailing bar. Each description
    // names an upper-case pattern while its pattern is lower-case, and the tests expect the
    // lower-case pattern to reach Qt.
    static inline const QString kCfgFilter =
        QStringLiteral("すべてのファイル (*.*)|*.*|環境設定ファイル (*.CFG)|*.cfg|");

    // Answers file dialogs from inside their event loops, one answer per showing; a dialog
    // that finds no answer left is cancelled (and counted) so that no test can hang on it.
    struct Answers
    {
        Answers()
        {
            // The modal dialog's exec runs its own event loop, so this timeout fires while the
            // operation under test is still blocked. Ticks that find no visible file dialog do
            // nothing.
            QObject::connect(&timer, &QTimer::timeout, [this] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                // An empty queue rejects the dialog rather than leaving it open. A test that shows
                // the dialog more times than it planned therefore fails on the count instead of
                // hanging.
                if (queue.empty()) {
                    ++unanswered;
                    dialog->reject();
                    return;
                }
                // The answer is popped before it runs, so it is used once. If the dialog is shown
                // again, as after a wildcard, the next tick takes the next answer.
                auto answer = std::move(queue.front());
                queue.pop_front();
                answer(*dialog);
            });
            // The timer starts in the constructor, so an Answers object must exist before the show
            // call it is meant to serve.
            timer.start(5);
        }
        std::deque<std::function<void(QFileDialog &)>> queue;
        // Tests compare this to 0 to prove that no showing was closed by the helper itself.
        int unanswered = 0;
        QTimer timer;
    };

    static void typeName(QFileDialog &dialog, const QString &name)
    {
        // This is the object name of the name box in Qt's widget dialog. If it is missing, QVERIFY
        // records a failure and returns only from this helper.
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
    }

    static void prepared(QtFileDialog &files, QFileDialog &dialog, bool save)
    {
        // The option is set before prepare, so the dialog is built from widgets whose filters and
        // directory can be read back.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        files.prepare(dialog, save);
    }

  private slots:
    // Qt would take "(*.CFG)" from the description and miss lower-case files on Linux.
    void filtersComeFromThePatterns_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cfg") << kCfgFilter
                             << QStringList{"すべてのファイル (*)", "環境設定ファイル (*.cfg)"};
        QTest::newRow("csv") << QStringLiteral("すべてのファイル (*.*)|*.*|CSV (*.CSV)|*.csv|")
                             << QStringList{"すべてのファイル (*)", "CSV (*.csv)"};
        QTest::newRow("no parentheses")
            << QStringLiteral("Text|*.txt|") << QStringList{"Text (*.txt)"};
        QTest::newRow("several patterns")
            << QStringLiteral("Data (*.A;*.B)|*.a;*.b|") << QStringList{"Data (*.a *.b)"};
        QTest::newRow("no final bar")
            << QStringLiteral("Text (*.TXT)|*.txt") << QStringList{"Text (*.txt)"};
        // An empty filter string gives no name filters at all.
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void filtersComeFromThePatterns()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtFileDialog::nameFilters(filter), expected);
    }

    void prepareFromProperties_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("asksBeforeOverwrite");
        // For save, flags 6 asks before overwriting and flags 4 does not. The open row never asks.
        QTest::newRow("open") << false << 4 << false;
        QTest::newRow("save, flags 6") << true << 6 << true;
        QTest::newRow("save, flags 4") << true << 4 << false;
    }
    void prepareFromProperties()
    {
        QFETCH(bool, save);
        QFETCH(int, flags);
        QFETCH(bool, asksBeforeOverwrite);
        QTemporaryDir dir;
        QtFileDialog files;
        files.setCancelError(true);
        files.setFlags(flags);
        files.setFilter(kCfgFilter);
        files.setFilterIndex(2);
        // The folder comes from the native-separated file name. It is compared through canonical
        // paths, so a temporary folder reached through a symbolic link still matches.
        files.setFileName(QDir::toNativeSeparators(dir.filePath(QStringLiteral("*.cfg"))));
        QFileDialog dialog;
        prepared(files, dialog, save);
        QCOMPARE(dialog.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(dialog.testOption(QFileDialog::DontConfirmOverwrite), !asksBeforeOverwrite);
        // The suffix comes from the chosen pattern, "*.cfg" giving "cfg", and is set only for
        // save.
        QCOMPARE(dialog.defaultSuffix(), save ? QStringLiteral("cfg") : QString());
        QCOMPARE(dialog.nameFilters(),
                 QStringList({"すべてのファイル (*)", "環境設定ファイル (*.cfg)"}));
        QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("環境設定ファイル (*.cfg)"));
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    }

    // FilterIndex counts from 1; a wildcard in FileName that no pair offers becomes the filter.
    void filterSelection()
    {
        QTemporaryDir dir;
        QtFileDialog files;
        files.setFilter(kCfgFilter);
        files.setFilterIndex(1);
        // "*.*" is the first pair's own pattern, so it adds no filter and index 1 stays selected.
        files.setFileName(dir.filePath(QStringLiteral("*.*")));
        QFileDialog first;
        prepared(files, first, false);
        QCOMPARE(first.selectedNameFilter(), QStringLiteral("すべてのファイル (*)"));

        files.setFilterIndex(2);
        // No pair offers "*.dat", so it becomes a third filter and is selected in place of index
        // 2.
        files.setFileName(dir.filePath(QStringLiteral("*.dat")));
        QFileDialog second;
        prepared(files, second, false);
        QCOMPARE(second.nameFilters().size(), 3);
        QCOMPARE(second.selectedNameFilter(), QStringLiteral("*.dat"));
    }

    // A wildcard is never handed back as the chosen file: the user is asked again.
    void chooseNeverReturnsAWildcard()
    {
        QTemporaryDir dir;
        const QString wanted = dir.filePath(QStringLiteral("tevra.cfg"));
        QtFileDialog files;
        files.setCancelError(true);
        files.setFlags(6);
        files.setFilter(kCfgFilter);
        files.setFilterIndex(2);
        files.setFileName(QDir::toNativeSeparators(dir.filePath(QStringLiteral("*.cfg"))));
        Answers answers;
        // Typed into the name box, as a user does; Qt's own dialog accepts a wildcard there.
        answers.queue.push_back([&](QFileDialog &dialog) {
            typeName(dialog, QStringLiteral("*.cfg"));
            static_cast<QDialog &>(dialog).accept();
        });
        answers.queue.push_back([&](QFileDialog &dialog) {
            typeName(dialog, QStringLiteral("tevra.cfg"));
            static_cast<QDialog &>(dialog).accept();
        });
        QVERIFY(files.showSave());
        // An empty queue proves the dialog was shown exactly twice.
        QVERIFY(answers.queue.empty());
        QCOMPARE(answers.unanswered, 0);
        QCOMPARE(files.fileName(), QDir::toNativeSeparators(wanted));
    }

    // A name typed without an extension takes the chosen filter's one; every-file filters, a
    // name with an extension and open dialogs leave it as typed.
    void extensionOfTheChosenFilter_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // "field1" under the CSV filter gets the filter's extension and becomes "field1.csv".
        QTest::newRow("csv filter") << true << 2 << "field1"
                                    << "field1.csv";
        QTest::newRow("every file") << true << 1 << "field1"
                                    << "field1";
        QTest::newRow("own extension") << true << 2 << "field1.txt"
                                       << "field1.txt";
        // A trailing dot counts as the user's own ending, so nothing is added.
        QTest::newRow("trailing dot") << true << 2 << "field1."
                                      << "field1.";
        QTest::newRow("open dialog") << false << 2 << "field1"
                                     << "field1";
    }
    void extensionOfTheChosenFilter()
    {
        QFETCH(bool, save);
        QFETCH(int, filterIndex);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QtFileDialog files;
        files.setCancelError(true);
        files.setFlags(6);
        files.setFilter(QStringLiteral("すべてのファイル (*.*)|*.*|データファイル (*.CSV)|*.csv|"));
        files.setFilterIndex(filterIndex);
        // The operations propose the filter's own pattern as the name.
        files.setFileName(QDir::toNativeSeparators(
            dir.filePath(filterIndex == 1 ? QStringLiteral("*.*") : QStringLiteral("*.csv"))));
        Answers answers;
        answers.queue.push_back([&](QFileDialog &dialog) {
            typeName(dialog, typed);
            static_cast<QDialog &>(dialog).accept();
        });
        QVERIFY(save ? files.showSave() : files.showOpen());
        QCOMPARE(answers.unanswered, 0);
        QCOMPARE(files.fileName(), QDir::toNativeSeparators(dir.filePath(expected)));
    }

    // Picking another filter in the dialog changes the extension that is added.
    void extensionFollowsTheFilterPicked()
    {
        QtFileDialog files;
        files.setFilter(QStringLiteral("すべてのファイル (*.*)|*.*|データファイル (*.TXT)|*.txt|"));
        files.setFilterIndex(2);
        QFileDialog dialog;
        prepared(files, dialog, true);
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("txt"));
        dialog.selectNameFilter(QStringLiteral("すべてのファイル (*)"));
        // selectNameFilter alone does not emit filterSelected, so the signal is sent by hand as a
        // user's pick would send it.
        emit dialog.filterSelected(QStringLiteral("すべてのファイル (*)"));
        QCOMPARE(dialog.defaultSuffix(), QString());
    }

    // An installed copy: a dialog the operation opens in the hidden program folder starts in the
    // documents folder, then where the user last went for that kind of file, also in a later run.
    // Elsewhere the operation's folder is kept.
    void installedCopyStartsWhereTheUserWent()
    {
        QTemporaryDir program, documents, fields, elsewhere;
        const QString store = program.filePath(QStringLiteral("filedialogs.ini"));
        // The arguments are the program folder, the documents folder and the store file. The same
        // store is read again by nextRun below.
        auto folders = std::make_shared<DialogFolders>(program.path(), documents.path(), store);
        auto startOf = [&](const std::shared_ptr<DialogFolders> &f, const QString &fileName) {
            QtFileDialog files(nullptr, f);
            files.setFilter(QStringLiteral("CSV|*.csv|"));
            files.setFileName(fileName);
            QFileDialog dialog;
            prepared(files, dialog, true);
            return QDir(dialog.directory()).canonicalPath();
        };
        const QString csvInProgram = program.filePath(QStringLiteral("*.csv"));
        const QString cfgInProgram = program.filePath(QStringLiteral("*.cfg"));
        QCOMPARE(startOf(folders, csvInProgram), QDir(documents.path()).canonicalPath());
        // Without DialogFolders, the folder from the file name is kept even inside the program
        // folder.
        QCOMPARE(startOf(nullptr, csvInProgram), QDir(program.path()).canonicalPath());
        QCOMPARE(startOf(folders, elsewhere.filePath(QStringLiteral("*.csv"))),
                 QDir(elsewhere.path()).canonicalPath());

        QtFileDialog files(nullptr, folders);
        files.setCancelError(true);
        files.setFilter(QStringLiteral("CSV|*.csv|"));
        files.setFileName(csvInProgram);
        Answers answers;
        answers.queue.push_back([&](QFileDialog &dialog) {
            // Typing a full path moves the save into the fields folder. That folder is then
            // remembered for CSV dialogs.
            typeName(dialog, fields.filePath(QStringLiteral("day1.csv")));
            static_cast<QDialog &>(dialog).accept();
        });
        QVERIFY(files.showSave());
        QCOMPARE(startOf(folders, csvInProgram), QDir(fields.path()).canonicalPath());
        // Nothing is recorded for the cfg kind, so it still starts in documents.
        QCOMPARE(startOf(folders, cfgInProgram), QDir(documents.path()).canonicalPath());

        auto nextRun = std::make_shared<DialogFolders>(program.path(), documents.path(), store);
        // A fresh DialogFolders reads the folder from the shared store, which stands for a later
        // run of the program.
        QCOMPARE(startOf(nextRun, csvInProgram), QDir(fields.path()).canonicalPath());
    }

    void cancelEndsTheCaller()
    {
        QtFileDialog files;
        files.setCancelError(true);
        files.setFlags(4);
        files.setFilter(kCfgFilter);
        files.setFilterIndex(2);
        files.setFileName(QDir::toNativeSeparators(QDir::temp().filePath(QStringLiteral("*.cfg"))));
        Answers answers;
        answers.queue.push_back([](QFileDialog &dialog) { dialog.reject(); });
        // With setCancelError on, a rejected dialog makes showOpen return false.
        QVERIFY(!files.showOpen());
        QCOMPARE(answers.unanswered, 0);
    }

    void factory()
    {
        QWidget parent;
        // The factory is expected to hand back the Qt implementation behind the FileDialog
        // interface.
        std::unique_ptr<FileDialog> dialog = makeQtFileDialog(&parent);
        QVERIFY(dynamic_cast<QtFileDialog *>(dialog.get()));
    }
};

QTEST_MAIN(TstQtFileDialog)
#include "tst_qtfiledialog.moc"
