/*
 * Checks RecordTableModel, the table model over a parsed RecordFile, through its public calls.
 * Each test parses a small record text, hands it to the model with setFile, then sorts, filters or
 * sets derived columns. It compares the record numbers of the shown rows, top to bottom, with the
 * expected list. The tests set the sort and filters both before and after setFile, so they also
 * require that a new file keeps them. The model's mappings from row to record (recordAt) and from
 * record to row (rowOf) are checked against each other.
 */
#include "export/recordcolumns.h"
#include "export/recordtablemodel.h"
#include "export/recordvalues.h"

#include <QItemSelectionModel>
#include <QTest>

#include <cmath>
#include <memory>

// Each private slot is one test; QTest runs sorting once per row that sorting_data adds.
class TstRecordTableModel : public QObject
{
    Q_OBJECT

  private:
    // Records 0..4: numbers, text and a missing field in column 5 (上1); dates that order
    // differently from their times; an unreadable date; a record of one field.
    static std::shared_ptr<RecordFile> fixture()
    {
        auto file = std::make_shared<RecordFile>();
        // Column 4 holds 10, 9, abc, 100 and nothing for record 4, which has one field; records 1
        // and 2 share a date, and record 0 has the latest date but the earliest time.
        file->parse("SN\r\nDATA  5\r\ncols\r\n"
                    "1\tA\t2026/04/02\t08:00:00\t10\r\n"
                    "2\tb\t2026/04/01\t09:00:00\t9\r\n"
                    "3\tc\t2026/04/01\t10:00:00\tabc\r\n"
                    "4\td\tbad\t10:00:00\t100\r\n"
                    "5\r\n");
        return file;
    }

    // Records whose 上3 and 下3 are these texts, with extra fields up to fieldCount.
    static std::shared_ptr<RecordFile> ratios(const QList<std::pair<QString, QString>> &values,
                                              int fieldCount = kRecordColumnCount)
    {
        QString text = QStringLiteral("DATA\r\ncols\r\n");
        for (const auto &[up, down] : values) {
            // QStringList(fieldCount) holds fieldCount empty strings, so every record has exactly
            // fieldCount fields with only 8 and 9 filled; fieldCount must exceed 9.
            QStringList fields(fieldCount);
            fields[8] = up;
            fields[9] = down;
            text += fields.join(u'\t') + QStringLiteral("\r\n");
        }
        auto file = std::make_shared<RecordFile>();
        // The tests pass only ASCII values, which toLatin1 keeps byte for byte.
        file->parse(text.toLatin1());
        return file;
    }

    // The indices and 比 = 下3 / 上3.
    static DerivedColumns withRatio()
    {
        DerivedColumns columns;
        columns.addFormula(QStringLiteral("比"), QStringLiteral("下3 / 上3"));
        return columns;
    }

    // The tests compare these record numbers, in row order, with their expected lists.
    static std::vector<int> shown(const RecordTableModel &model) { return model.visibleRecords(); }

  private slots:
    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<std::vector<int>>("records");
        // 9, 10 and 100 (records 1, 0 and 3) come first, then the text abc (record 2), then record
        // 4, which lacks the field.
        QTest::newRow("numbers as numbers, then text, then missing")
            << 4 << Qt::AscendingOrder << std::vector<int>{1, 0, 3, 2, 4};
        // The exact reverse of ascending, so the missing field leads and text comes before
        // numbers.
        QTest::newRow("descending") << 4 << Qt::DescendingOrder << std::vector<int>{4, 2, 3, 0, 1};
        // Records 1 and 2 share 04/01 and are ordered by 09:00 and 10:00, record 0 is on 04/02,
        // record 3's unreadable date follows every readable one, and record 4 is last.
        QTest::newRow("date sorts with its time")
            << 2 << Qt::AscendingOrder << std::vector<int>{1, 2, 0, 3, 4};
        // By time alone record 0 (08:00) would lead; the same order as the date column shows a
        // time is compared with its date.
        QTest::newRow("time sorts with its date")
            << 3 << Qt::AscendingOrder << std::vector<int>{1, 2, 0, 3, 4};
        // A, b, c and d keep file order, and the record with no field stays last.
        QTest::newRow("text column, stable")
            << 1 << Qt::AscendingOrder << std::vector<int>{0, 1, 2, 3, 4};
    }

    void sorting()
    {
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        RecordTableModel model;
        model.setFile(fixture());
        model.sort(column, order);
        QTEST(shown(model), "records");
        // rowOf must undo recordAt for every shown row, so the two mappings stay in step after a
        // sort.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.rowOf(model.recordAt(row)), row);
    }

    void filters()
    {
        RecordTableModel model;
        model.setFile(fixture());
        model.sort(4, Qt::AscendingOrder);
        // Any case, anywhere in the line; the sort order stays.
        model.setTextFilter(QStringLiteral("a"));
        // Records 0 (A), 3 (bad) and 2 (abc) hold an a; they keep the column 4 order 1, 0, 3, 2, 4
        // with 1 and 4 taken out.
        QCOMPARE(shown(model), (std::vector<int>{0, 3, 2}));
        // A record the filter hides has no row.
        QCOMPARE(model.rowOf(1), -1);

        model.setTextFilter({});
        const qint64 from = readRecordTime(u"2026/04/01", u"09:30:00")->key();
        const qint64 to = readRecordTime(u"2026/04/02", u"00:00:00")->key();
        // 04/01 09:30 to 04/02 00:00 takes only record 2 (04/01 10:00): record 1 is earlier,
        // record 0 later, and records 3 and 4 have no readable time.
        model.setTimeRange(from, to);
        QCOMPARE(shown(model), (std::vector<int>{2}));
        // Without an end the range also takes record 0, still in column 4 order.
        model.setTimeRange(from, std::nullopt);
        QCOMPARE(shown(model), (std::vector<int>{0, 2}));
        model.setTimeRange(std::nullopt, std::nullopt);
        QCOMPARE(model.rowCount(), 5);

        // A new file keeps the sort and the filters.
        model.setTextFilter(QStringLiteral("b"));
        model.setFile(fixture());
        // Records 1 (b), 3 (bad) and 2 (abc), in the column 4 order set before the new file.
        QCOMPARE(shown(model), (std::vector<int>{1, 3, 2}));
    }

    void cellsAndHeadings()
    {
        auto file = std::make_shared<RecordFile>();
        // Record 0 is "1" and an empty field; record 1 is 29 tabs and x, so 30 fields.
        file->parse(QByteArray("DATA\r\ncols\r\n1\t\r\n") + QByteArray(29, '\t') + "x\r\n");
        RecordTableModel model;
        model.setFile(file);
        // There are as many field columns as the longest record has fields, and the index columns
        // come after them.
        QCOMPARE(model.fieldColumnCount(), 30);
        QCOMPARE(model.columnCount(), 30 + DerivedColumns::kIndexCount);
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("日付"));
        // Column 24 is headed 列25 and row 1 is headed 2: both count from one.
        QCOMPARE(model.headerData(24, Qt::Horizontal).toString(), QStringLiteral("列25"));
        QCOMPARE(model.headerData(1, Qt::Vertical).toInt(), 2);
        // An empty field is shown empty; a field the record lacks is no text at all and shaded.
        QCOMPARE(model.data(model.index(0, 1)), QVariant(QString()));
        QVERIFY(model.data(model.index(0, 1)).isValid());
        QVERIFY(!model.data(model.index(0, 2)).isValid());
        QVERIFY(model.data(model.index(0, 2), RecordTableModel::MissingFieldRole).toBool());
        QVERIFY(!model.data(model.index(0, 1), RecordTableModel::MissingFieldRole).toBool());
        QCOMPARE(model.data(model.index(1, 29)).toString(), QStringLiteral("x"));
    }

    void copyAsTabs()
    {
        RecordTableModel model;
        model.setFile(fixture());
        model.sort(4, Qt::AscendingOrder);
        // After the sort, rows 0 and 4 are records 1 and 4; each row becomes its own fields joined
        // by tabs and ended by a newline, so record 4 gives just 5.
        QCOMPARE(model.rowsAsText({0, 4}), QStringLiteral("2\tb\t2026/04/01\t09:00:00\t9\n5\n"));
    }

    void derivedColumnsFollowTheFields()
    {
        RecordTableModel model;
        model.setDerivedColumns(withRatio());
        // With 27 fields per record, the index columns start at column 27 and 比 follows them.
        model.setFile(
            ratios({{"3", "2"}, {"4", "x"}, {"0", "1"}, {"-1e6", "1e-3"}, {"8", "-0.4"}}, 27));
        // After the longest record's fields, however many there are.
        const int ratio = model.columnOfDerived(DerivedColumns::kIndexCount);
        QCOMPARE(ratio, 27 + DerivedColumns::kIndexCount);
        QCOMPARE(model.columnCount(), ratio + 1);
        QCOMPARE(model.headerData(27, Qt::Horizontal).toString(), QStringLiteral("NDVI"));
        QCOMPARE(model.headerData(ratio, Qt::Horizontal).toString(), QStringLiteral("比"));
        // derivedAt gives 0 for the first derived column and -1 for a field column or a column
        // past the end.
        QCOMPARE(model.derivedAt(26), -1);
        QCOMPARE(model.derivedAt(27), 0);
        QCOMPARE(model.derivedAt(ratio + 1), -1);

        // Four decimals at most, no "-0"; empty, not missing, where there is no value.
        const QStringList texts{"0.6667", "", "", "0", "-0.05"};
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex cell = model.index(row, ratio);
            QCOMPARE(cell.data().toString(), texts[row]);
            QVERIFY(!cell.data(RecordTableModel::MissingFieldRole).toBool());
            QVERIFY(cell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
        }

        // Sorted as numbers, empty values last.
        model.sort(ratio, Qt::AscendingOrder);
        // -0.05 (record 4), -1e-9 (record 3), 0.6667 (record 0), then the empty ratios of records
        // 1 and 2 in file order.
        QCOMPARE(shown(model), (std::vector<int>{4, 3, 0, 1, 2}));
        // A file with more fields moves the derived columns; the sort stays on 比.
        model.setFile(ratios({{"1", "2"}, {"1", "1"}}, 30));
        // The ratios are now 2 and 1, so record 1 leads: the sort followed 比 to its new column.
        QCOMPARE(shown(model), (std::vector<int>{1, 0}));
        QCOMPARE(
            model.headerData(model.columnOfDerived(DerivedColumns::kIndexCount), Qt::Horizontal)
                .toString(),
            QStringLiteral("比"));
        // Formulas that change drop a sort by a derived column.
        model.setDerivedColumns(DerivedColumns());
        QCOMPARE(shown(model), (std::vector<int>{0, 1}));
    }

    void numbersOfFieldsAndDerivedColumns()
    {
        RecordTableModel model;
        model.setDerivedColumns(withRatio());
        model.setFile(ratios({{"4", "1"}, {"?", "2"}, {"2", "3"}}));
        const std::vector<int> records{2, 0, 1};
        // One value per record number passed, in that order: 2, 4, and NaN for the unreadable ?.
        const auto up = model.numbers(8, records);
        // 下3 / 上3 per record: 3/2, 1/4, and NaN where 上3 does not read.
        const auto ratio =
            model.numbers(model.columnOfDerived(DerivedColumns::kIndexCount), records);
        QCOMPARE(up[0], 2.0);
        QCOMPARE(up[1], 4.0);
        QVERIFY(std::isnan(up[2]));
        QCOMPARE(ratio[0], 1.5);
        QCOMPARE(ratio[1], 0.25);
        QVERIFY(std::isnan(ratio[2]));
    }

    void selectionFollowsSort()
    {
        RecordTableModel model;
        model.setFile(fixture());
        QItemSelectionModel selection(&model);
        // Before any sort, row 3 shows record 3.
        selection.select(model.index(3, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        model.sort(4, Qt::AscendingOrder);
        // QItemSelectionModel holds persistent indexes, so the selection stays on record 3 only if
        // the sort moves those indexes to the record's new row.
        const QModelIndexList rows = selection.selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(model.recordAt(rows.first().row()), 3);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstRecordTableModel)
#include "tst_recordtablemodel.moc"
