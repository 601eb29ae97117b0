/*
 * Tests the derived columns: six built-in indices computed from a record's output values G, R and
 * IR, plus formulas the user writes over record headings. The helpers build records as field
 * lists, either by output column or by heading, and wrap them in a RecordFile by encoding a
 * minimal "DATA n / No." text to CP932 and parsing it. Most value tests compare two paths: value()
 * on one record's fields, which gives an optional, and values() or allValues() over a file, where
 * NaN stands for an empty result. Other tests cover formula refusals with their messages, copying,
 * and saving and loading formulas in an INI file.
 */
#include "export/derivedcolumns.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "files/cp932.h"
#include "testdata.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A download record whose output values 1 to 3 (G, R, IR) are these texts.
QStringList recordWith(const QString &g, const QString &r, const QString &ir)
{
    // Every other field stays an empty string; the three outputs sit side by side, G at
    // columnOf(ColumnRole::Output), then R, then IR.
    QStringList fields(kRecordColumnCount);
    fields[columnOf(ColumnRole::Output)] = g;
    fields[columnOf(ColumnRole::Output) + 1] = r;
    fields[columnOf(ColumnRole::Output) + 2] = ir;
    return fields;
}

// A record with these fields set, by heading: "出力値3=50".
QStringList recordOf(const QStringList &assignments)
{
    QStringList fields(kRecordColumnCount);
    for (const QString &assignment : assignments) {
        const QString heading = assignment.section(u'=', 0, 0);
        int column = 0;
        // Finds the first column whose name equals the text before the '='; each heading used in
        // the test rows must name a column.
        while (kRecordColumns[column].name() != heading)
            ++column;
        // section(u'=', 1) keeps everything after the first '=', so "出力値3=50" puts "50" in that
        // column.
        fields[column] = assignment.section(u'=', 1);
    }
    return fields;
}

RecordFile fileOf(const QList<QStringList> &records)
{
    // The header counts the records given, so two records give "DATA  2"; the single "No." heading
    // line is enough for RecordFile to parse the rows that follow.
    QString text = QStringLiteral("DATA  %1\r\nNo.\r\n").arg(records.size());
    for (const QStringList &fields : records)
        text += fields.join(u'\t') + "\r\n";
    RecordFile file;
    // RecordFile parses bytes, so the text is first encoded to CP932, and Japanese field text
    // reaches it as it would from the instrument.
    file.parse(Cp932::encode(text));
    return file;
}

} // namespace

class TestDerivedColumns : public QObject
{
    Q_OBJECT

  private slots:
    void indicesAreNamedInOrder()
    {
        // Built-in indices come first, in the order below, and indexOf must find each name at the
        // same position that column() reports.
        const DerivedColumns &columns = DerivedColumns::indices();
        QCOMPARE(columns.size(), DerivedColumns::kIndexCount);
        const QStringList names{"NDVI", "GNDVI", "RVI", "GRVI", "SAVI", "WDRVI"};
        for (int i = 0; i < columns.size(); ++i) {
            QCOMPARE(columns.column(i).name, names[i]);
            QVERIFY(columns.column(i).builtIn);
            QCOMPARE(columns.indexOf(names[i]), i);
        }
    }

    void indexValues_data()
    {
        QTest::addColumn<QString>("g");
        QTest::addColumn<QString>("r");
        QTest::addColumn<QString>("ir");
        // NDVI, GNDVI, RVI, GRVI, SAVI, WDRVI by hand; NaN for an empty value.
        QTest::addColumn<QList<double>>("expected");
        // NaN in an expected list marks a column that must come out empty, both as no value and as
        // NaN from the file pass.
        const double e = std::nan("");
        // G=20, R=10, IR=50: NDVI (50-10)/(50+10), GNDVI (50-20)/(50+20), RVI 50/10, GRVI
        // (20-10)/(20+10), SAVI 1.5*40/(60+0.5), and WDRVI (0.2*50-10)/(0.2*50+10), which is 0/20.
        QTest::newRow("plain") << "20"
                               << "10"
                               << "50" << QList<double>{40.0 / 60, 30.0 / 70,       5.0,
                                                        10.0 / 30, 1.5 * 40 / 60.5, 0.0 / 20};
        // The same formulas on reflectances; WDRVI here is (0.09-0.05)/(0.09+0.05), and SAVI's
        // denominator is 0.45+0.05+0.5 = 1.0.
        QTest::newRow("reflectances")
            << "0.08"
            << "0.05"
            << "0.45" << QList<double>{0.4 / 0.5,   0.37 / 0.53,     9.0,
                                       0.03 / 0.13, 1.5 * 0.4 / 1.0, 0.04 / 0.14};
        // Surrounding blanks, a leading '+' and a decimal point are still read as plain numbers,
        // giving the same results as the first row.
        QTest::newRow("blanks and signs")
            << " +20 "
            << "10"
            << "50.0" << QList<double>{40.0 / 60, 30.0 / 70, 5.0, 10.0 / 30, 1.5 * 40 / 60.5, 0.0};
        // IR + R = 0 and R = 0: NDVI, RVI and WDRVI are empty; SAVI's 0.5 keeps it defined.
        QTest::newRow("zero sums") << "1"
                                   << "0"
                                   << "0" << QList<double>{e, -1.0, e, 1.0, 0.0, e};
        // G=5, R=-5, IR=5: IR+R and G+R are zero, so NDVI and GRVI are empty. WDRVI is (1+5)/(1-5)
        // = -1.5 and SAVI is 1.5*10/0.5.
        QTest::newRow("opposite values")
            << "5"
            << "-5"
            << "5" << QList<double>{e, 0.0, -1.0, e, 1.5 * 10 / 0.5, 6.0 / -4.0};
        // One unreadable operand empties all six columns, even GNDVI, which does not use R.
        QTest::newRow("question mark") << "20"
                                       << "?"
                                       << "50" << QList<double>{e, e, e, e, e, e};
        // An empty G also empties RVI, which does not use G.
        QTest::newRow("missing operand") << ""
                                         << "10"
                                         << "50" << QList<double>{e, e, e, e, e, e};
        // Full-width digits in a field are not read as a number, unlike in a formula.
        QTest::newRow("text") << "20"
                              << "10"
                              << "５０" << QList<double>{e, e, e, e, e, e};
        // Sums beyond the largest double: empty where the result is no finite number.
        QTest::newRow("overflow") << "1e308"
                                  << "-1e308"
                                  << "1e308" << QList<double>{e, 0.0, -1.0, e, e, -1.5};
    }

    void indexValues()
    {
        QFETCH(QString, g);
        QFETCH(QString, r);
        QFETCH(QString, ir);
        QFETCH(QList<double>, expected);
        const DerivedColumns &columns = DerivedColumns::indices();
        const QStringList fields = recordWith(g, r, ir);

        // The same values through the whole-file pass, which reads the fields by itself.
        RecordFile file;
        // The record goes through the file parser as well, so both reading paths see the same
        // text.
        file.parse(Cp932::encode("DATA  1\r\nNo.\r\n" + fields.join(u'\t') + "\r\n"));
        QCOMPARE(file.size(), 1);

        for (int i = 0; i < columns.size(); ++i) {
            const auto value = columns.value(i, fields);
            const double fromFile = columns.values(i, file).front();
            if (std::isnan(expected[i])) {
                QVERIFY2(!value, qPrintable(columns.column(i).name));
                QVERIFY2(std::isnan(fromFile), qPrintable(columns.column(i).name));
            } else {
                QVERIFY2(value, qPrintable(columns.column(i).name));
                QVERIFY2(std::isfinite(*value), qPrintable(columns.column(i).name));
                // The hand-written expectations may differ in the last bits of rounding, hence the
                // tolerance; the file pass below must match value() exactly.
                QVERIFY2(qAbs(*value - expected[i]) < 1e-12,
                         qPrintable(columns.column(i).name + ": " + QString::number(*value)));
                QCOMPARE(fromFile, *value);
            }
        }
    }

    void valuesFollowTheGivenRecords()
    {
        RecordFile file;
        QString text = "DATA  3\r\nNo.\r\n";
        for (const char *r : {"10", "0", "30"})
            text += recordWith("1", r, "50").join(u'\t') + "\r\n";
        file.parse(Cp932::encode(text));
        // Results come back in the order given, not the file's order. Record 2 has R=30, giving
        // 50/30, and record 0 has R=10, giving 5.
        const std::vector<int> records{2, 0};
        const std::vector<double> rvi = DerivedColumns::indices().values(2, file, &records);
        QCOMPARE(rvi.size(), size_t(2));
        QCOMPARE(rvi[0], 50.0 / 30);
        QCOMPARE(rvi[1], 5.0);
    }

    void formulaRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Positions count the characters of the text as typed, Japanese headings included.
        QTest::newRow("unbalanced parenthesis")
            << "x"
            << "(出力値3 - 出力値2"
            << "式を読めません: Missing parenthesis（式の終わり）";
        // Positions are one-based character counts. "abc" starts at character 11 of "下3 * 上3 +
        // abc".
        QTest::newRow("parser error after headings")
            << "x"
            << "下3 * 上3 + abc"
            << "式を読めません: Unexpected token \"abc\".（11 文字目）";
        QTest::newRow("parser message names the heading")
            << "x"
            << "下3 下3"
            << "式を読めません: Unexpected variable \"下3\"（4 文字目）";
        QTest::newRow("unknown column")
            << "x"
            << "出力値3 + 出力値9"
            << "式を読めません: 「出力値9」という列はありません（8 文字目）";
        // A heading followed by more digits is read as one word, so "上30" is an unknown column
        // rather than 上3 followed by 0.
        QTest::newRow("heading run into a word")
            << "x"
            << "上30 + 1"
            << "式を読めません: 「上30」という列はありません（1 文字目）";
        QTest::newRow("internal name")
            << "x"
            << "1 + _c12"
            << "式を読めません: 「_c12」という列はありません（5 文字目）";
        QTest::newRow("text column")
            << "x"
            << "出力値3 / 日付"
            << "式を読めません: 「日付」は数値の列ではありません（8 文字目）";
        QTest::newRow("odd character")
            << "x"
            << "上3 ・ 下3"
            << "式を読めません: 使えない文字「・」があります（4 文字目）";
        QTest::newRow("two expressions") << "x"
                                         << "上3, 下3"
                                         << "式を読めません: 式は一つだけにしてください"
                                            "（「,」で区切れません）";
        QTest::newRow("empty text") << "x"
                                    << "  "
                                    << "式がありません";
        QTest::newRow("empty name") << " "
                                    << "上3"
                                    << "式の名前がありません";
        QTest::newRow("name of a field") << "出力値3"
                                         << "上3"
                                         << "「出力値3」は記録の列の名前です";
        QTest::newRow("name of an index") << "NDVI"
                                          << "上3"
                                          << "「NDVI」という列はもうあります";
        // The name is compared after trimming, so " 比 " clashes with the formula added below.
        QTest::newRow("name of a formula") << " 比 "
                                           << "上3"
                                           << "「比」という列はもうあります";
    }

    void formulaRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, error);
        DerivedColumns columns;
        // A formula named 比 exists beforehand, so the clash rows have something to clash with; a
        // refusal must leave the count at the indices plus this one.
        QVERIFY(columns.addFormula(QStringLiteral("比"), QStringLiteral("下3 / 上3")));
        QString message;
        QVERIFY(!columns.addFormula(name, text, &message));
        QCOMPARE(message, error);
        QCOMPARE(columns.size(), DerivedColumns::kIndexCount + 1);
    }

    void formulaValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<double>("expected"); // NaN: empty
        const double e = std::nan("");
        QTest::newRow("ratio") << "下3 / 上3" << QStringList{"上3=40", "下3=10"} << 0.25;
        QTest::newRow("No. is a number")
            << "No. * 2 + 下1" << QStringList{"No.=7", "下1=0.5"} << 14.5;
        // Full-width digits, parentheses, minus, ÷, × and the ideographic space are accepted in
        // formulas: (5-1)/2*2 = 4.
        QTest::newRow("full-width forms")
            << "（出力値３−出力値２）÷２　×　2" << QStringList{"出力値2=1", "出力値3=5"} << 4.0;
        QTest::newRow("library functions")
            << "sqrt(上1) + max(上2, 2)" << QStringList{"上1=9", "上2=1"} << 5.0;
        QTest::newRow("division by zero") << "下3 / 上3" << QStringList{"上3=0", "下3=1"} << e;
        QTest::newRow("zero by zero") << "下3 / 上3" << QStringList{"上3=0", "下3=0"} << e;
        QTest::newRow("question mark") << "下3 / 上3" << QStringList{"上3=?", "下3=1"} << e;
        QTest::newRow("missing operand") << "下3 / 上3" << QStringList{"下3=1"} << e;
        QTest::newRow("square root of a negative") << "sqrt(上1)" << QStringList{"上1=-1"} << e;
        // 1e200 squared overflows to infinity, which counts as empty just like a division by zero.
        QTest::newRow("overflow") << "上1 * 上1" << QStringList{"上1=1e200"} << e;
    }

    void formulaValues()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        QFETCH(double, expected);
        DerivedColumns columns;
        QString error;
        QVERIFY2(columns.addFormula(QStringLiteral("式"), text, &error), qPrintable(error));
        const int i = columns.indexOf(u"式");
        // A user formula is placed after the built-in indices, so the first one gets index
        // kIndexCount.
        QCOMPARE(i, DerivedColumns::kIndexCount);
        QVERIFY(!columns.column(i).builtIn);
        QCOMPARE(columns.column(i).formula, text);

        const QStringList record = recordOf(fields);
        // Two identical records, so the file pass is checked on more than a single row.
        const RecordFile file = fileOf({record, record});
        const auto value = columns.value(i, record);
        const std::vector<double> all = columns.values(i, file);
        QCOMPARE(all.size(), size_t(2));
        if (std::isnan(expected)) {
            QVERIFY(!value);
            QVERIFY(std::isnan(all[0]) && std::isnan(all[1]));
        } else {
            QVERIFY(value);
            QCOMPARE(*value, expected);
            QCOMPARE(all[0], expected);
            QCOMPARE(all[1], expected);
        }
    }

    void formulaMatchesIndex()
    {
        DerivedColumns columns;
        QVERIFY(columns.addFormula(QStringLiteral("my NDVI"),
                                   QStringLiteral("(出力値3 - 出力値2) / (出力値3 + 出力値2)")));
        const int mine = columns.indexOf(u"my NDVI");
        const QList<QStringList> records{recordWith("1", "10", "50"),
                                         recordWith("1", "0.05", "0.45"), recordWith("1", "0", "0"),
                                         recordWith("1", "?", "3")};
        const RecordFile file = fileOf(records);
        // The records' NDVI is 40/60, 0.4/0.5, empty (0/0) and empty ('?'); the formula must be
        // empty exactly where the built-in is, in any order of records.
        const std::vector<int> order{3, 1, 0, 2};
        const std::vector<double> ndvi = columns.values(0, file, &order);
        const std::vector<double> own = columns.values(mine, file, &order);
        for (size_t n = 0; n < order.size(); ++n) {
            QCOMPARE(std::isnan(own[n]), std::isnan(ndvi[n]));
            if (!std::isnan(ndvi[n]))
                QVERIFY(qAbs(own[n] - ndvi[n]) < 1e-12);
            QCOMPARE(columns.value(mine, records[order[n]]).has_value(), !std::isnan(ndvi[n]));
        }
    }

    void copiesEvaluateOnTheirOwn()
    {
        const QStringList record = recordOf({"上3=4", "下3=2"});
        DerivedColumns copy;
        DerivedColumns assigned;
        {
            DerivedColumns original;
            QVERIFY(original.addFormula(QStringLiteral("a"), QStringLiteral("下3 / 上3")));
            QVERIFY(original.addFormula(QStringLiteral("b"), QStringLiteral("上3 - 下3")));
            // Both a copy constructor and an assignment are checked, each taken while the original
            // still holds formulas a and b.
            copy = DerivedColumns(original);
            assigned = original;
            // After removing a, index kIndexCount holds b, so 上3 - 下3 = 4 - 2 = 2.
            original.removeFormula(DerivedColumns::kIndexCount);
            QCOMPARE(original.value(DerivedColumns::kIndexCount, record), 2.0);
        }
        // The original, whose parsers the copies' variables must not point into, is gone.
        for (const DerivedColumns *columns : {&copy, &assigned}) {
            QCOMPARE(columns->size(), DerivedColumns::kIndexCount + 2);
            QCOMPARE(columns->value(columns->indexOf(u"a"), record), 0.5);
            QCOMPARE(columns->value(columns->indexOf(u"b"), record), 2.0);
        }
        // Removing keeps the indices.
        copy.removeFormula(0);
        QCOMPARE(copy.size(), DerivedColumns::kIndexCount + 2);
    }

    // The one-pass reading of many columns gives what each record's own fields give, in the
    // download and the CSV layouts, with gaps, extra fields and multi-byte text.
    void allValuesMatchEachRecordsFields_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"basic.dat", "basic.csv", "gaps.dat", "gaps.csv", "manyfields.dat",
                                 "characters.dat", "gis.dat"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void allValuesMatchEachRecordsFields()
    {
        QFETCH(QString, name);
        RecordFile file;
        file.parse(fixture(name));
        QVERIFY(file.size() > 0);
        DerivedColumns columns;
        QVERIFY(columns.addFormula(QStringLiteral("a"), QStringLiteral("No. + 上1 / 下3")));
        QVERIFY(columns.addFormula(QStringLiteral("b"), QStringLiteral("データ数 * 葉色値L")));
        std::vector<int> records;
        // Every second record, from the last backwards; five records give 4, 2, 0, which checks
        // both a subset and reverse order.
        for (int record = file.size() - 1; record >= 0; record -= 2)
            records.push_back(record);
        // allValues gives one vector per column, indexed [column][position in records].
        const auto all = columns.allValues(file, &records);
        QCOMPARE(all.size(), size_t(columns.size()));
        for (int i = 0; i < columns.size(); ++i) {
            const std::vector<double> one = columns.values(i, file, &records);
            for (size_t n = 0; n < records.size(); ++n) {
                const auto expected = columns.value(i, file.fields(records[n]));
                QCOMPARE(std::isnan(all[i][n]), !expected);
                QCOMPARE(std::isnan(one[n]), !expected);
                if (expected) {
                    QCOMPARE(all[i][n], *expected);
                    QCOMPARE(one[n], *expected);
                }
            }
        }
    }

    // From the numbers read beforehand, each column is what the record's fields give; a record
    // that ends early has no numbers past its end.
    void valueFromNumbersMatchesFields_data() { allValuesMatchEachRecordsFields_data(); }

    void valueFromNumbersMatchesFields()
    {
        QFETCH(QString, name);
        RecordFile file;
        file.parse(fixture(name));
        DerivedColumns columns;
        QVERIFY(columns.addFormula(QStringLiteral("a"), QStringLiteral("No. + 上1 / 下3")));
        QVERIFY(columns.addFormula(QStringLiteral("b"), QStringLiteral("データ数 * 葉色値L")));
        for (int record = 0; record < file.size(); ++record) {
            const QStringList fields = file.fields(record);
            // Each record is tried whole, cut to its first 12 fields, and with no fields at all,
            // so columns past the end must read as absent.
            for (const qsizetype count : {fields.size(), qsizetype(12), qsizetype(0)}) {
                const QStringList kept = fields.mid(0, count);
                // Entries past the kept fields stay nullopt, just as missing fields are absent in
                // the field-list path.
                std::optional<double> numbers[kRecordColumnCount];
                for (int c = 0; c < kRecordColumnCount && c < kept.size(); ++c)
                    numbers[c] = readNumber(kept[c]);
                for (int i = 0; i < columns.size(); ++i)
                    QCOMPARE(columns.value(i, numbers), columns.value(i, kept));
            }
        }
    }

    void formulasAreKept()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("viewer.ini"));
        {
            QSettings other(ini, QSettings::IniFormat);
            // A key that belongs to other settings is written first; saveFormulas must leave it in
            // place.
            other.setValue(QStringLiteral("map/colour"), QStringLiteral("NDVI"));
        }
        DerivedColumns columns;
        QVERIFY(columns.addFormula(QStringLiteral("比"), QStringLiteral("下3 / 上3")));
        // Full-width parentheses are stored and loaded exactly as typed, since the formula text is
        // compared verbatim after loading.
        QVERIFY(columns.addFormula(QStringLiteral("差"), QStringLiteral("（上3 - 下3）")));
        QVERIFY(saveFormulas(ini, columns));

        DerivedColumns loaded;
        // loadFormulas returns the names of entries it skipped, so an empty list means every
        // stored formula was loaded.
        QCOMPARE(loadFormulas(ini, loaded), QStringList());
        QCOMPARE(loaded.size(), DerivedColumns::kIndexCount + 2);
        for (int i = DerivedColumns::kIndexCount; i < loaded.size(); ++i) {
            QCOMPARE(loaded.column(i).name, columns.column(i).name);
            QCOMPARE(loaded.column(i).formula, columns.column(i).formula);
        }
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("map/colour")),
                 QVariant(QStringLiteral("NDVI")));

        // Removing one writes the rest only.
        columns.removeFormula(DerivedColumns::kIndexCount);
        QVERIFY(saveFormulas(ini, columns));
        DerivedColumns fewer;
        loadFormulas(ini, fewer);
        QCOMPARE(fewer.size(), DerivedColumns::kIndexCount + 1);
        QCOMPARE(fewer.column(DerivedColumns::kIndexCount).name, QStringLiteral("差"));
    }

    void brokenKeptFormulasAreSkipped()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("viewer.ini"));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.beginWriteArray(QStringLiteral("formulas"));
            // Four stored entries: an unbalanced formula, a good one, a name taken by a built-in
            // index, and an empty name. Only 良い survives, and the other three names come back in
            // file order.
            const QStringList names{"壊れた", "良い", "NDVI", ""};
            const QStringList texts{"(上3", "上3 * 2", "上3", "上3"};
            for (int i = 0; i < names.size(); ++i) {
                settings.setArrayIndex(i);
                settings.setValue(QStringLiteral("name"), names[i]);
                settings.setValue(QStringLiteral("text"), texts[i]);
            }
            settings.endArray();
        }
        DerivedColumns columns;
        QCOMPARE(loadFormulas(ini, columns), (QStringList{"壊れた", "NDVI", ""}));
        QCOMPARE(columns.size(), DerivedColumns::kIndexCount + 1);
        QCOMPARE(columns.column(DerivedColumns::kIndexCount).name, QStringLiteral("良い"));

        // A file that is not there keeps none.
        DerivedColumns none;
        // A missing file gives no skipped names and leaves only the built-in indices.
        QCOMPARE(loadFormulas(dir.filePath(QStringLiteral("none.ini")), none), QStringList());
        QCOMPARE(none.size(), DerivedColumns::kIndexCount);
    }
};

QTEST_GUILESS_MAIN(TestDerivedColumns)
#include "tst_derivedcolumns.moc"
