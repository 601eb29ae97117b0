#include "export/derivedcolumns.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "files/cp932.h"

#include <QTest>

#include <cmath>

namespace {

// A download record whose output values 1 to 3 (G, R, IR) are these texts.
QStringList recordWith(const QString &g, const QString &r, const QString &ir)
{
    QStringList fields(kRecordColumnCount);
    fields[columnOf(ColumnRole::Output)] = g;
    fields[columnOf(ColumnRole::Output) + 1] = r;
    fields[columnOf(ColumnRole::Output) + 2] = ir;
    return fields;
}

} // namespace

class TestDerivedColumns : public QObject
{
    Q_OBJECT

  private slots:
    void indicesAreNamedInOrder()
    {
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
        const double e = std::nan("");
        QTest::newRow("plain") << "20"
                               << "10"
                               << "50" << QList<double>{40.0 / 60, 30.0 / 70,       5.0,
                                                        10.0 / 30, 1.5 * 40 / 60.5, 0.0 / 20};
        QTest::newRow("reflectances")
            << "0.08"
            << "0.05"
            << "0.45" << QList<double>{0.4 / 0.5,   0.37 / 0.53,     9.0,
                                       0.03 / 0.13, 1.5 * 0.4 / 1.0, 0.04 / 0.14};
        QTest::newRow("blanks and signs")
            << " +20 "
            << "10"
            << "50.0" << QList<double>{40.0 / 60, 30.0 / 70, 5.0, 10.0 / 30, 1.5 * 40 / 60.5, 0.0};
        // IR + R = 0 and R = 0: NDVI, RVI and WDRVI are empty; SAVI's 0.5 keeps it defined.
        QTest::newRow("zero sums") << "1"
                                   << "0"
                                   << "0" << QList<double>{e, -1.0, e, 1.0, 0.0, e};
        QTest::newRow("opposite values")
            << "5"
            << "-5"
            << "5" << QList<double>{e, 0.0, -1.0, e, 1.5 * 10 / 0.5, 6.0 / -4.0};
        QTest::newRow("question mark") << "20"
                                       << "?"
                                       << "50" << QList<double>{e, e, e, e, e, e};
        QTest::newRow("missing operand") << ""
                                         << "10"
                                         << "50" << QList<double>{e, e, e, e, e, e};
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
        const std::vector<int> records{2, 0};
        const std::vector<double> rvi = DerivedColumns::indices().values(2, file, &records);
        QCOMPARE(rvi.size(), size_t(2));
        QCOMPARE(rvi[0], 50.0 / 30);
        QCOMPARE(rvi[1], 5.0);
    }
};

QTEST_GUILESS_MAIN(TestDerivedColumns)
#include "tst_derivedcolumns.moc"
