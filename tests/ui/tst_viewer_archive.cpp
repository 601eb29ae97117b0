/*
 * Builds an archive in the test program folder from three downloads of two instruments, then opens
 * it in the viewer. The tests check the instrument and download tree, the records shown for each
 * choice and date bound, the reload offer when a separate Archive appends, and how files are told
 * apart by content. Fixture::build appends in order, so A1's downloads become its children 1 and 2
 * and B2's becomes child 1, the same numbering choose uses. shownIds reads field 1 of each visible
 * record, the ID, and sorts the result, so the order of the table does not matter.
 */
#include "archive/archive.h"
#include "cli/commandline.h"
#include "export/recordtablemodel.h"
#include "testenv.h"
#include "ui/viewerwindow.h"
#include "ui/windows.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>

namespace {

// Two instruments: A1 downloaded twice (the second time stopped, with one record again and one
// new), B2 once.
const QByteArray kA1First = "SN=A1\r\nDATA  2\r\nNo.\tID\tDate\tTime\r\n"
                            "1\tA-1\t2026/04/01\t09:00:00\r\n"
                            "2\tA-2\t2026/04/02\t09:00:00\r\n";
// This repeats A-2 and adds A-3, so the archive counts only A-3 as new: 2 件（新規 1）.
const QByteArray kA1Second = "SN=A1\r\nDATA  2\r\nNo.\tID\tDate\tTime\r\n"
                             "2\tA-2\t2026/04/02\t09:00:00\r\n"
                             "3\tA-3\t2026/04/03\t09:00:00\r\n";
const QByteArray kB2 = "SN=B2\r\nDATA  2\r\nNo.\tID\tDate\tTime\r\n"
                       "1\tB-1\t2026/04/02\t12:00:00\r\n"
                       "2\tB-2\t2026/04/05\t12:00:00\r\n";

// Builds the metadata of a download: 18:00 on day, the port, an empty text field and whether it
// completed. Each day given is on or after the dates of the records it carries.
DownloadMeta meta(QDate day, const QString &port, bool complete = true)
{
    return {QDateTime(day, QTime(18, 0)), port, QString(), complete};
}

} // namespace

// The viewer on the archive: its instruments and downloads listed beside the table, and the
// records of the downloads, instruments and dates chosen there shown as a file's.
class TstViewerArchive : public QObject
{
    Q_OBJECT

  private:
    struct Fixture
    {
        TestEnv t;
        Windows windows{t.env, t.state};

        // The archive lives at the default path in the program folder, the same file the menu's
        // 蓄積データ opens.
        QString archivePath() const { return Archive::defaultPath(t.state.programFolder()); }
        void build()
        {
            Archive archive;
            QVERIFY(archive.open(archivePath()).succeeded());
            QVERIFY(archive.append(kA1First, meta(QDate(2026, 4, 2), QStringLiteral("COM1")))
                        .succeeded());
            // complete is false here, which the tree shows as 中断 for that download.
            QVERIFY(
                archive.append(kA1Second, meta(QDate(2026, 4, 3), QStringLiteral("COM1"), false))
                    .succeeded());
            QVERIFY(
                archive.append(kB2, meta(QDate(2026, 4, 5), QStringLiteral("COM3"))).succeeded());
        }
        // Unlike the plain viewer fixture, this opens without forcing a refresh.
        ViewerWindow *open(const QString &path)
        {
            windows.openViewer(path);
            return viewerOf(windows);
        }
    };

    // The IDs of the records in the table.
    static QStringList shownIds(ViewerWindow *viewer)
    {
        QStringList ids;
        for (int row = 0; row < viewer->model()->rowCount(); ++row)
            ids << viewer->model()->file()->field(viewer->model()->recordAt(row), 1).value_or("?");
        ids.sort();
        return ids;
    }

    // Chooses at once, as a drag or Ctrl-clicks would, "A1" (an instrument) and "A1/2" (its
    // second download).
    static void choose(QTreeWidget *tree, const QStringList &items)
    {
        // One selection is built and applied with ClearAndSelect, so the tree changes once rather
        // than item by item. A child's row is its download number less one.
        QItemSelection selection;
        for (const QString &name : items) {
            const QStringList path = name.split(u'/');
            QModelIndex index;
            for (int row = 0; row < tree->topLevelItemCount(); ++row)
                if (tree->topLevelItem(row)->text(0) == path[0])
                    index = tree->model()->index(row, 0);
            // A top-level name not found in the tree fails with that name.
            QVERIFY2(index.isValid(), qPrintable(name));
            if (path.size() > 1)
                index = tree->model()->index(path[1].toInt() - 1, 0, index);
            selection.select(index, index);
        }
        tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
    }

    static QStringList texts(const QTreeWidgetItem *item)
    {
        // Collects the text of every column so a whole tree row can be compared at once.
        QStringList columns;
        for (int i = 0; i < item->treeWidget()->columnCount(); ++i)
            columns << item->text(i);
        return columns;
    }

  private slots:
    // "--view archive.gpkg" opens it in the viewer, with every instrument and download listed
    // and all records shown.
    void listsInstrumentsAndDownloads()
    {
        Fixture f;
        f.build();
        // The path passes through the command-line parser as it would from --view.
        const Invocation invocation = CommandLine().parse(
            {QStringLiteral("tevra3"), QStringLiteral("--view"), f.archivePath()});
        ViewerWindow *viewer = f.open(invocation.viewFile);
        QVERIFY(viewer->showsArchive());
        QVERIFY(viewer->findChild<QWidget *>(QStringLiteral("archivePanel"))->isVisible());
        QTreeWidget *tree = viewer->archiveTree();
        QCOMPARE(tree->topLevelItemCount(), 2);
        const QTreeWidgetItem *a1 = tree->topLevelItem(0);
        const QTreeWidgetItem *b2 = tree->topLevelItem(1);
        // A1 totals 3 records: 2 new in its first download plus 1 new in its second, though the
        // second held 2.
        QCOMPARE(texts(a1), (QStringList{"A1", "", "3 件", ""}));
        QCOMPARE(a1->childCount(), 2);
        QCOMPARE(texts(a1->child(0)),
                 (QStringList{"2026/04/02 18:00", "COM1", "2 件（新規 2）", ""}));
        QCOMPARE(texts(a1->child(1)),
                 (QStringList{"2026/04/03 18:00", "COM1", "2 件（新規 1）", "中断"}));
        QCOMPARE(texts(b2), (QStringList{"B2", "", "2 件", ""}));
        QCOMPARE(texts(b2->child(0)),
                 (QStringList{"2026/04/05 18:00", "COM3", "2 件（新規 2）", ""}));

        // A-2, held by both of A1's downloads, is shown once, giving 5 records.
        QCOMPARE(shownIds(viewer), (QStringList{"A-1", "A-2", "A-3", "B-1", "B-2"}));
        QCOMPARE(viewer->windowTitle(),
                 QStringLiteral("データ表示 - archive.gpkg（すべての記録）"));
        QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("countLabel"))->text(),
                 QStringLiteral("記録 5 件　蓄積データ（機器 2、ダウンロード 3 回）"));
        // The unticked dates show the span of the records.
        QCOMPARE(viewer->findChild<QDateEdit *>(QStringLiteral("since"))->date(),
                 QDate(2026, 4, 1));
        QCOMPARE(viewer->findChild<QDateEdit *>(QStringLiteral("until"))->date(),
                 QDate(2026, 4, 5));

        // Choosing B2 names the choice in both the title and the path label.
        choose(tree, {QStringLiteral("B2")});
        QCOMPARE(viewer->windowTitle(), QStringLiteral("データ表示 - archive.gpkg（機器 B2）"));
        QCOMPARE(viewer->findChild<QLabel *>(QStringLiteral("pathLabel"))->text(),
                 QDir::toNativeSeparators(f.archivePath()) + QStringLiteral("（機器 B2）"));
        // "すべての記録" lets go of the choice.
        viewer->findChild<QPushButton *>(QStringLiteral("archiveAll"))->click();
        QCOMPARE(viewer->model()->rowCount(), 5);

        // A date changed while ticked takes effect once the typing rests.
        auto *since = viewer->findChild<QDateEdit *>(QStringLiteral("since"));
        // The date is set while unticked, so the tick applies it at once: since 4/3 leaves A-3 and
        // B-2.
        since->setDate(QDate(2026, 4, 3));
        viewer->findChild<QCheckBox *>(QStringLiteral("useSince"))->setChecked(true);
        QCOMPARE(shownIds(viewer), (QStringList{"A-3", "B-2"}));
        since->setDate(QDate(2026, 4, 4));
        // Right after the change made while ticked, the old 2 rows are still shown; the wait below
        // then sees only B-2.
        QCOMPARE(viewer->model()->rowCount(), 2);
        QTRY_COMPARE(shownIds(viewer), QStringList{"B-2"});
        QCOMPARE(viewer->windowTitle(),
                 QStringLiteral("データ表示 - archive.gpkg（すべての記録、2026/04/04～）"));
    }

    void choosingShowsThoseRecords_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QDate>("since");
        QTest::addColumn<QDate>("until");
        QTest::addColumn<QStringList>("ids");
        // A download holds the records that were new with it.
        QTest::newRow("one download")
            << QStringList{"A1/2"} << QDate() << QDate() << QStringList{"A-3"};
        QTest::newRow("one instrument")
            << QStringList{"B2"} << QDate() << QDate() << QStringList{"B-1", "B-2"};
        QTest::newRow("downloads of two instruments")
            << QStringList{"A1/1", "B2/1"} << QDate() << QDate()
            << QStringList{"A-1", "A-2", "B-1", "B-2"};
        // The download is part of the instrument: its records are not doubled.
        QTest::newRow("instrument and its download")
            << QStringList{"A1", "A1/1"} << QDate() << QDate() << QStringList{"A-1", "A-2", "A-3"};
        // Both bounds are inclusive: 4/2 to 4/3 keeps A-2, A-3 and B-1.
        QTest::newRow("date range") << QStringList{} << QDate(2026, 4, 2) << QDate(2026, 4, 3)
                                    << QStringList{"A-2", "A-3", "B-1"};
        QTest::newRow("instrument since a day")
            << QStringList{"A1"} << QDate(2026, 4, 3) << QDate() << QStringList{"A-3"};
        QTest::newRow("until a day, two downloads")
            << QStringList{"A1/1", "B2/1"} << QDate() << QDate(2026, 4, 1) << QStringList{"A-1"};
    }

    void choosingShowsThoseRecords()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QDate, since);
        QFETCH(QDate, until);
        QFETCH(QStringList, ids);
        Fixture f;
        f.build();
        ViewerWindow *viewer = f.open(f.archivePath());
        choose(viewer->archiveTree(), chosen);
        // Each name gives a date box (since or until) and its checkbox (useSince or useUntil); an
        // invalid date leaves that bound unticked.
        for (const auto &[name, day] : {std::pair{QStringLiteral("Since"), since},
                                        std::pair{QStringLiteral("Until"), until}}) {
            if (!day.isValid())
                continue;
            viewer->findChild<QDateEdit *>(name.toLower())->setDate(day);
            viewer->findChild<QCheckBox *>(QStringLiteral("use") + name)->setChecked(true);
        }
        QCOMPARE(shownIds(viewer), ids);
    }

    // A download appending while the viewer is open: the list follows at once, the records
    // shown when asked.
    void followsTheArchive()
    {
        Fixture f;
        f.build();
        ViewerWindow *viewer = f.open(f.archivePath());
        QTreeWidget *tree = viewer->archiveTree();
        choose(tree, {QStringLiteral("B2")});
        QCOMPARE(viewer->model()->rowCount(), 2);
        auto *bar = viewer->findChild<QWidget *>(QStringLiteral("reloadBar"));
        QVERIFY(!bar->isVisible());
        {
            // A separate Archive appends while the viewer has the file open, as a download would.
            Archive archive;
            QVERIFY(archive.open(f.archivePath()).succeeded());
            // B2's download is sent again with B-3 added: 3 records, of which 1 is new.
            QVERIFY(archive
                        .append(QByteArray(kB2).append("3\tB-3\t2026/04/06\t12:00:00\r\n"),
                                meta(QDate(2026, 4, 6), QStringLiteral("COM3")))
                        .succeeded());
        }
        QTRY_VERIFY(bar->isVisible());
        // The tree gains the new download at once and keeps B2 selected, while the table keeps its
        // 2 rows until reload.
        QCOMPARE(tree->topLevelItem(1)->childCount(), 2);
        QCOMPARE(tree->topLevelItem(1)->child(1)->text(2), QStringLiteral("3 件（新規 1）"));
        QVERIFY(tree->topLevelItem(1)->isSelected());
        QCOMPARE(viewer->model()->rowCount(), 2);
        QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("reloadButton")),
                          Qt::LeftButton);
        // After reload the choice of B2 still applies and now takes in B-3.
        QCOMPARE(shownIds(viewer), (QStringList{"B-1", "B-2", "B-3"}));
        QVERIFY(tree->topLevelItem(1)->isSelected());
        QVERIFY(!bar->isVisible());
    }

    // The menu's "蓄積データ" opens the program folder's archive, or says there is none yet;
    // "開く..." offers archives after the data files; a plain file hides the panel again.
    void opensFromTheMenus()
    {
        Fixture f;
        f.t.writeFile(QStringLiteral("DL.dat"), kB2);
        ViewerWindow *viewer = f.open(f.t.path(QStringLiteral("DL.dat")));
        QVERIFY(!viewer->showsArchive());
        QVERIFY(!viewer->findChild<QWidget *>(QStringLiteral("archivePanel"))->isVisible());
        auto *entry = viewer->findChild<QAction *>(QStringLiteral("openArchive"));
        QCOMPARE(entry->text(), QStringLiteral("蓄積データ"));
        // The message is queued before the trigger because it is shown on the spot; with no
        // archive yet, the viewer keeps DL.dat.
        f.t.prompts.expectMessage(
            QStringLiteral("蓄積データはまだありません（ダウンロードすると作られます）。\n") +
            QDir::toNativeSeparators(f.archivePath()));
        entry->trigger();
        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(viewer->filePath(), f.t.path(QStringLiteral("DL.dat")));

        f.build();
        // Once the archive exists, the same entry opens it with all 5 records.
        entry->trigger();
        QVERIFY(viewer->showsArchive());
        QCOMPARE(viewer->model()->rowCount(), 5);

        // This answers the open dialog with the data file, so opening it replaces the archive.
        f.t.files.answers.push_back(f.t.path(QStringLiteral("DL.dat")));
        for (QAction *action : viewer->findChildren<QAction *>())
            if (action->text() == QStringLiteral("開く..."))
                action->trigger();
        QCOMPARE(f.t.files.calls.size(), 1);
        // The filter lists description and pattern pairs separated by |, with archives after data
        // files and all files.
        QCOMPARE(
            f.t.files.calls[0].filter,
            QStringLiteral("データファイル (*.dat;*.csv)|*.dat;*.csv|すべてのファイル (*.*)|*.*|"
                           "蓄積データ (*.gpkg)|*.gpkg|"));
        QVERIFY(!viewer->showsArchive());
        QVERIFY(!viewer->findChild<QWidget *>(QStringLiteral("archivePanel"))->isVisible());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("データ表示 - DL.dat"));
        QCOMPARE(shownIds(viewer), (QStringList{"B-1", "B-2"}));
    }

    // An archive is known by its content: a download file named .gpkg is a download file, and a
    // file that is neither is refused while what was shown stays.
    void toldByContent()
    {
        Fixture f;
        f.build();
        // A file named .gpkg that holds a download's text is opened as a data file, giving 2 rows.
        f.t.writeFile(QStringLiteral("text.gpkg"), kA1First);
        ViewerWindow *viewer = f.open(f.t.path(QStringLiteral("text.gpkg")));
        QVERIFY(!viewer->showsArchive());
        QCOMPARE(viewer->model()->rowCount(), 2);

        // Another program's SQLite database, a GeoPackage of another program, and a picture.
        {
            // A named connection keeps this apart from any default connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
            db.setDatabaseName(f.t.path(QStringLiteral("other.db")));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)")));
            db.close();
            db.setDatabaseName(f.t.path(QStringLiteral("other.gpkg")));
            QVERIFY(db.open());
            // The second database gets an application id and a table, with none of the archive's
            // own content.
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA application_id = 1196444487")));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)")));
            db.close();
        }
        // The connection is removed only after its QSqlDatabase has gone out of scope at the end
        // of the block, as Qt requires.
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // The length 16 is given explicitly because the bytes include zeros that would otherwise
        // end the string.
        f.t.writeFile(QStringLiteral("picture.png"),
                      QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

        // The return value is not kept; the viewer already held is the window now showing the
        // archive.
        f.open(f.archivePath());
        QVERIFY(viewer->showsArchive());
        const QString neither = QStringLiteral(
            "データファイルを読み込めません: データファイルでも蓄積データでもありません\n");
        for (const QString &name : QStringList{"other.db", "other.gpkg", "picture.png"}) {
            const QString path = f.t.path(name);
            // Any message is allowed, because the other.gpkg text is checked only by its prefix.
            f.t.prompts.allowAnyMessage();
            f.t.prompts.shown.clear();
            const QByteArray before = f.t.readFile(name);
            // openFile returns false when it refuses a file.
            QVERIFY(!viewer->openFile(path));
            QCOMPARE(f.t.prompts.shown.size(), 1);
            // This file gets the archive's own error rather than the neither message.
            if (name == QStringLiteral("other.gpkg"))
                QVERIFY2(
                    f.t.prompts.shown[0].text.startsWith(QStringLiteral("蓄積ファイルのエラー: ")),
                    qPrintable(f.t.prompts.shown[0].text));
            else
                QCOMPARE(f.t.prompts.shown[0].text, neither + QDir::toNativeSeparators(path));
            // Refused untouched, the archive still shown.
            QCOMPARE(f.t.readFile(name), before);
            QVERIFY(viewer->showsArchive());
            QCOMPARE(viewer->filePath(), f.archivePath());
            // The archive's 5 records stay in the table after each refusal.
            QCOMPARE(viewer->model()->rowCount(), 5);
        }
    }
};

// QTEST_MAIN creates the application object and runs each private slot, with each _data slot
// giving rows to its namesake.
QTEST_MAIN(TstViewerArchive)
#include "tst_viewer_archive.moc"
