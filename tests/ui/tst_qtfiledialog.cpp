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
    static inline const QString kCfgFilter =
        QStringLiteral("すべてのファイル (*.*)|*.*|環境設定ファイル (*.CFG)|*.cfg|");

    // Answers file dialogs from inside their event loops, one answer per showing; a dialog
    // that finds no answer left is cancelled (and counted) so that no test can hang on it.
    struct Answers
    {
        Answers()
        {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                if (queue.empty()) {
                    ++unanswered;
                    dialog->reject();
                    return;
                }
                auto answer = std::move(queue.front());
                queue.pop_front();
                answer(*dialog);
            });
            timer.start(5);
        }
        std::deque<std::function<void(QFileDialog &)>> queue;
        int unanswered = 0;
        QTimer timer;
    };

    static void typeName(QFileDialog &dialog, const QString &name)
    {
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
    }

    static void prepared(QtFileDialog &files, QFileDialog &dialog, bool save)
    {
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
        files.setFileName(QDir::toNativeSeparators(dir.filePath(QStringLiteral("*.cfg"))));
        QFileDialog dialog;
        prepared(files, dialog, save);
        QCOMPARE(dialog.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(dialog.testOption(QFileDialog::DontConfirmOverwrite), !asksBeforeOverwrite);
        QCOMPARE(dialog.defaultSuffix(), QString());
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
        files.setFileName(dir.filePath(QStringLiteral("*.*")));
        QFileDialog first;
        prepared(files, first, false);
        QCOMPARE(first.selectedNameFilter(), QStringLiteral("すべてのファイル (*)"));

        files.setFilterIndex(2);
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
        QVERIFY(files.ShowSave());
        QVERIFY(answers.queue.empty());
        QCOMPARE(answers.unanswered, 0);
        QCOMPARE(files.fileName(), QDir::toNativeSeparators(wanted));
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
        QVERIFY(!files.ShowOpen());
        QCOMPARE(answers.unanswered, 0);
    }

    void factory()
    {
        QWidget parent;
        std::unique_ptr<CDialog1> dialog = makeQtFileDialog(&parent);
        QVERIFY(dynamic_cast<QtFileDialog *>(dialog.get()));
    }
};

QTEST_MAIN(TstQtFileDialog)
#include "tst_qtfiledialog.moc"
