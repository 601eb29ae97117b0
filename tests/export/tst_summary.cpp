/*
 * Builds small downloads in memory, runs summarise over them and checks the figures for each ID
 * against values worked out by hand. It then checks ID ordering, column lookup, CSV bytes against
 * a golden file, file-to-file failures and the mean position. The helper file turns Row literals
 * into a parsed RecordFile, and columns maps names to SummaryColumn through summaryColumnNamed.
 * The helper check compares one ColumnStats with an Expected, one figure at a time, through near.
 * Each slot builds its own RecordFile, so the slots share no state.
 */
#include "export/derivedcolumns.h"
#include "export/recordfile.h"
#include "export/summary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>
#include <vector>

// The figures by ID against a hand computation, and the CSV against a file written by hand.
class TstSummary : public QObject
{
    Q_OBJECT

  private:
    // One record's varying text fields; every other field of the line is fixed in file. Latitude
    // and longitude default to 35.0 and 139.0, so tests that ignore position still get a position
    // other than 0, 0.
    struct Row
    {
        const char *id;
        const char *date;
        const char *time;
        const char *red;
        const char *infrared;
        const char *growth;
        const char *leaf;
        const char *latitude = "35.0";
        const char *longitude = "139.0";
    };

    // A download with the given records; green is always 1.
    static RecordFile file(const std::vector<Row> &rows)
    {
        // The DATA line declares the record count and the heading line names only No. and ID;
        // records follow as tab-separated fields, each ending in CRLF.
        QByteArray bytes = "SN\t1\r\nDATA  " + QByteArray::number(rows.size()) + "\r\nNo.\tID\r\n";
        int number = 0;
        for (const Row &r : rows) {
            // Field order is the number from 1, ID, date, time, seven 1s, red, infrared, latitude,
            // N, longitude, E and two fixed values. Growth then lands at index 19 and leaf at 20,
            // followed by three fixed values. Field 19 is the one columnNames expects for the
            // growth column's name.
            const QList<QByteArray> fields = {QByteArray::number(++number),
                                              r.id,
                                              r.date,
                                              r.time,
                                              "1",
                                              "1",
                                              "1",
                                              "1",
                                              "1",
                                              "1",
                                              "1",
                                              r.red,
                                              r.infrared,
                                              r.latitude,
                                              "N",
                                              r.longitude,
                                              "E",
                                              "40",
                                              "52.5",
                                              r.growth,
                                              r.leaf,
                                              "c",
                                              "10",
                                              "00"};
            bytes += fields.join('\t') + "\r\n";
        }
        RecordFile f;
        f.parse(bytes);
        return f;
    }

    // Each name must be one that summaryColumnNamed knows, because its optional result is
    // dereferenced without a check.
    static std::vector<SummaryColumn> columns(const QStringList &names)
    {
        std::vector<SummaryColumn> out;
        for (const QString &name : names)
            out.push_back(*summaryColumnNamed(name, DerivedColumns::indices()));
        return out;
    }

    // Two empty values pass, and one empty with the other set fails. Otherwise they must agree
    // within 1e-9, and the message prints both to 15 significant digits.
    static void near(std::optional<double> actual, std::optional<double> expected, const char *what)
    {
        QVERIFY2(actual.has_value() == expected.has_value(), what);
        if (expected)
            QVERIFY2(std::abs(*actual - *expected) < 1e-9,
                     qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(QLatin1String(what))
                                    .arg(*actual, 0, 'g', 15)
                                    .arg(*expected, 0, 'g', 15)));
    }

    // Members follow the order check compares them in, so a braced initialiser reads count, mean,
    // sd, cv, min, median, max; an empty {} marks a figure that must be absent.
    struct Expected
    {
        int count;
        std::optional<double> mean, sd, cv, min, median, max;
    };

    static void check(const ColumnStats &s, const Expected &e)
    {
        QCOMPARE(s.count, e.count);
        near(s.mean, e.mean, "mean");
        near(s.sd, e.sd, "sd");
        near(s.cv, e.cv, "cv");
        near(s.min, e.min, "min");
        near(s.median, e.median, "median");
        near(s.max, e.max, "max");
    }

  private slots:
    // Three plots: "10" with a padded ID, a '?' and a record without time, odd counts; "2" with
    // an even count, a single value and an index with a zero denominator; and records without
    // an ID. NDVI = (IR - R) / (IR + R).
    void figuresByHand()
    {
        // The third record has no date or time and a '?' growth, so it counts only for leaf and
        // NDVI. The fifth has red and infrared 0, which leaves NDVI with a zero denominator.
        const std::vector<Row> rows = {
            {" 10 ", "2026/04/01", "09:00:00", "1", "3", "2", "40"}, // NDVI 0.5
            {"10", "2026/04/01", "08:00:00", "1", "4", "4", "42"},   // NDVI 0.6
            {"10", "", "", "1", "9", "?", "44"},                     // NDVI 0.8
            {"2", "2026/04/02", "10:00:00", "1", "1", "1", "30"},    // NDVI 0
            {"2", "2026/04/02", "10:05:00", "0", "0", "9", "?"},     // NDVI empty
            {"2", "2026/04/03", "07:00:00", "1", "3", "3", "?"},     // NDVI 0.5
            {"2", "2026/04/02", "12:00:00", "3", "1", "5", ""},      // NDVI -0.5
            {"  ", "", "", "1", "3", "6", ""},
        };
        const RecordFile f = file(rows);
        const auto summary =
            summarise(f, columns(defaultSummaryColumns()), DerivedColumns::indices());
        // IDs are trimmed of blanks, so " 10 " joins "10" and an ID of blanks alone falls into the
        // no-ID group: three groups from eight records.
        QCOMPARE(summary.size(), size_t(3));

        // Natural order: 2 before 10, no ID last.
        const IdSummary &two = summary[0];
        const IdSummary &ten = summary[1];
        const IdSummary &none = summary[2];
        QCOMPARE(two.id, QStringLiteral("2"));
        QCOMPARE(ten.id, QStringLiteral("10"));
        QCOMPARE(none.id, QString());
        QCOMPARE(shownId(none), QStringLiteral("（ID なし）"));
        // Record lists hold indices into the file, in file order.
        QCOMPARE(ten.records, (std::vector<int>{0, 1, 2}));
        QCOMPARE(two.records, (std::vector<int>{3, 4, 5, 6}));
        QCOMPARE(none.records, std::vector<int>{7});

        // Growth {2, 4}: sd √2; leaf {40, 42, 44}: sd 2; NDVI {0.5, 0.6, 0.8}.
        check(ten.columns[0], {2, 3, std::sqrt(2.0), std::sqrt(2.0) / 3 * 100, 2, 3, 4});
        check(ten.columns[1], {3, 42, 2, 2.0 / 42 * 100, 40, 42, 44});
        // The squared deviations of 0.5, 0.6 and 0.8 from the mean 1.9 / 3 are divided by n - 1 =
        // 2, so sd is the sample one throughout.
        const double ndviSd =
            std::sqrt((0.0177777777777778 + 0.0011111111111111 + 0.0277777777777778) / 2);
        check(ten.columns[2], {3, 1.9 / 3, ndviSd, ndviSd / (1.9 / 3) * 100, 0.5, 0.6, 0.8});
        // Growth {1, 9, 3, 5}: median (3 + 5) / 2, squares 35 over 3.
        check(two.columns[0],
              {4, 4.5, std::sqrt(35.0 / 3), std::sqrt(35.0 / 3) / 4.5 * 100, 1, 4, 9});
        // One value: no spread.
        check(two.columns[1], {1, 30, {}, {}, 30, 30, 30});
        // NDVI {0, 0.5, -0.5}: the mean 0 gives no CV.
        check(two.columns[2], {3, 0, 0.5, {}, -0.5, 0, 0.5});
        // The blank-ID record has growth 6: one value gives mean, min, median and max 6, with no
        // sd or CV.
        check(none.columns[0], {1, 6, {}, {}, 6, 6, 6});
        // Its leaf is empty, so the count is 0 and every figure is absent.
        check(none.columns[1], {0, {}, {}, {}, {}, {}, {}});

        // First and last by time, not by order; records without time left out.
        QCOMPARE(summaryTime(*ten.first), QStringLiteral("2026/04/01 08:00:00"));
        // Record 0 at 09:00:00 follows record 1 at 08:00:00 on the same date, so file order plays
        // no part.
        QCOMPARE(summaryTime(*ten.last), QStringLiteral("2026/04/01 09:00:00"));
        QCOMPARE(summaryTime(*two.first), QStringLiteral("2026/04/02 10:00:00"));
        // The 12:00:00 record on 04/02 falls between the two, and the last record lies on a later
        // date.
        QCOMPARE(summaryTime(*two.last), QStringLiteral("2026/04/03 07:00:00"));
        // Its only record has no date or time, so both are empty.
        QVERIFY(!none.first && !none.last);

        // Only the records given, as the viewer's filters leave them.
        const std::vector<int> picked = {6, 1, 4};
        // Only the picked records count. IDs still come in natural order, 2 before 10, records
        // within an ID keep the order given, 6 before 4, and the no-ID group vanishes.
        const auto filtered =
            summarise(f, columns({QStringLiteral("生育量G")}), DerivedColumns::indices(), &picked);
        QCOMPARE(filtered.size(), size_t(2));
        QCOMPARE(filtered[0].records, (std::vector<int>{6, 4}));
        // Growth of records 6 and 4 is {5, 9}: mean 7, sample sd √((4 + 4) / 1) = √8, median (5 +
        // 9) / 2 = 7.
        check(filtered[0].columns[0], {2, 7, std::sqrt(8.0), std::sqrt(8.0) / 7 * 100, 5, 7, 9});
        QCOMPARE(filtered[1].records, std::vector<int>{1});
    }

    // Values close together far from 0: a one-pass sum of squares loses them.
    void spreadOfCloseValues()
    {
        std::vector<Row> rows;
        const char *values[] = {"100000000.1", "100000000.2", "100000000.3"};
        for (const char *v : values)
            rows.push_back({"1", "2026/04/01", "09:00:00", "1", "1", v, "1"});
        const auto summary =
            summarise(file(rows), columns({QStringLiteral("生育量G")}), DerivedColumns::indices());
        // The offsets 0.1, 0.2 and 0.3 give squared deviations 0.01, 0 and 0.01 over n - 1 = 2, a
        // sample sd of 0.1. The 1e-6 tolerance allows for the rounding of inputs near 1e8.
        QVERIFY(std::abs(*summary[0].columns[0].sd - 0.1) < 1e-6);
    }

    // Each row is a pair in which a must come strictly before b.
    void naturalOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("numbers by value") << "2"
                                          << "10";
        QTest::newRow("numbers inside text") << "A2"
                                             << "A10";
        QTest::newRow("text") << "A"
                              << "B";
        QTest::newRow("digits before letters") << "9"
                                               << "A";
        QTest::newRow("shorter prefix first") << "A"
                                              << "A1";
        // 002 and 2 are equal as numbers, so the tie falls to the text, which puts 002 first.
        QTest::newRow("leading zeros count alike, then text") << "002"
                                                              << "2";
        // Both exceed the range of an unsigned 64-bit integer, so their digits must compare by
        // value without converting to one.
        QTest::newRow("long numbers") << "99999999999999999999"
                                      << "100000000000000000000";
        // An empty ID sorts after any other, matching the no-ID group placed last.
        QTest::newRow("empty last") << "Z"
                                    << "";
    }

    // Checks that naturalIdLess is a strict ordering on each pair: a before b, never b before a,
    // and never a before itself.
    void naturalOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QVERIFY(naturalIdLess(a, b));
        QVERIFY(!naturalIdLess(b, a));
        QVERIFY(!naturalIdLess(a, a));
    }

    // A known name yields either a file field (the growth column, field 19) or a derived index
    // (GNDVI, index 1); lookup is case-sensitive, so "ndvi" finds nothing.
    void columnNames()
    {
        const DerivedColumns &derived = DerivedColumns::indices();
        QCOMPARE(summaryColumnNamed(u"生育量G", derived)->field, 19);
        QCOMPARE(summaryColumnNamed(u"GNDVI", derived)->derived, 1);
        // Text fields and the record number are no figures.
        for (const char16_t *name : {u"ID", u"南北", u"No.", u"ndvi", u""})
            QVERIFY2(!summaryColumnNamed(QStringView(name), derived),
                     qPrintable(QString::fromUtf16(name)));
    }

    // The bytes of a tiny summary, against a file written by hand.
    void csvBytes()
    {
        // The ID holds a comma that the CSV has to keep inside one field, and the second record's
        // date and time lack leading zeros. The third record has no ID and an unreadable growth,
        // so the result is two IDs over three records.
        const std::vector<Row> rows = {
            {"A,1", "2026/04/01", "09:00:00", "1", "1", "2.5", "1"},
            {"A,1", "2026/4/1", "9:30:00", "1", "1", "3.5", "1"},
            {"", "", "", "1", "1", "?", "1"},
        };
        const auto cols = columns({QStringLiteral("生育量G")});
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("summary.csv"));
        // Besides success, writeSummary reports how many IDs and records it wrote.
        const SummaryExportResult result =
            writeSummary(summarise(file(rows), cols, DerivedColumns::indices()), cols, out);
        QVERIFY(result.ok);
        QCOMPARE(result.ids, 2);
        QCOMPARE(result.records, 3);
        QFile written(out);
        QFile golden(QStringLiteral(TEVRA_TEST_DATA "/export/data/summary-tiny.csv"));
        QVERIFY(written.open(QIODevice::ReadOnly) && golden.open(QIODevice::ReadOnly));
        // The check is byte for byte, so line ends, quoting and number formatting all have to
        // match the golden file.
        QCOMPARE(written.readAll(), golden.readAll());
    }

    // From file to file: an unknown column, a missing input and an output that is a folder
    // each fail, naming what failed.
    void fileToFile()
    {
        // The input is a minimal download whose one record carries only No., ID, date and time.
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("DL.dat"));
        QFile input(in);
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write("SN\t1\r\nDATA  1\r\nNo.\tID\r\n1\tA\t2026/04/01\t09:00:00\r\n");
        input.close();
        SummaryExportResult figures;
        // The optional last argument receives the export's figures.
        QVERIFY(exportSummaryFile(in, dir.filePath(QStringLiteral("s.csv")),
                                  defaultSummaryColumns(), DerivedColumns::indices(), &figures)
                    .succeeded());
        QCOMPARE(figures.ids, 1);
        const Outcome unknown =
            exportSummaryFile(in, dir.filePath(QStringLiteral("s.csv")), {QStringLiteral("緑")},
                              DerivedColumns::indices());
        QVERIFY(!unknown.succeeded());
        QVERIFY(unknown.text.contains(QStringLiteral("緑")));
        const Outcome missing = exportSummaryFile(
            dir.filePath(QStringLiteral("none.dat")), dir.filePath(QStringLiteral("s.csv")),
            defaultSummaryColumns(), DerivedColumns::indices());
        QVERIFY(!missing.succeeded());
        QVERIFY(missing.text.contains(QStringLiteral("none.dat")));
        // A folder is no output; nothing is written in its place.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(!exportSummaryFile(in, dir.filePath(QStringLiteral("folder")),
                                   defaultSummaryColumns(), DerivedColumns::indices())
                     .succeeded());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
    }

    void meanPositionOfRecords()
    {
        const std::vector<Row> rows = {
            {"1", "", "", "1", "1", "1", "1", "35.0", "139.0"},
            {"1", "", "", "1", "1", "1", "1", "35.2", "139.4"},
            {"1", "", "", "1", "1", "1", "1", "0", "0"}, // no fix
        };
        // The position 0, 0 counts as no fix and is left out, so the mean is (35.0 + 35.2) / 2 =
        // 35.1 and (139.0 + 139.4) / 2 = 139.2.
        const auto mean = meanPosition(file(rows), {0, 1, 2}, AngleNotation::Decimal);
        QVERIFY(mean);
        QVERIFY(std::abs(mean->first - 35.1) < 1e-9);
        QVERIFY(std::abs(mean->second - 139.2) < 1e-9);
        // With only the no-fix record there is no position, so the result is empty.
        QVERIFY(!meanPosition(file(rows), {2}, AngleNotation::Decimal));
    }
};

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstSummary)
#include "tst_summary.moc"
