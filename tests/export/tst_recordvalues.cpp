/*
 * Checks the functions that turn record fields into numbers, angles, positions and times. Angle
 * rows show when a value reads as decimal degrees and when as degrees and minutes (ddmm), how the
 * hemisphere letter sets the sign, and which values give no angle. For a set of records,
 * NotationVote counts which notation each record allows and decides one; positionOf then reads
 * every record with that notation. The overloads that read CP932 bytes through QByteArrayView are
 * compared with the QString overloads on the same texts. They must give the same result for every
 * combination the loops try.
 */
#include "export/recordvalues.h"
#include "files/cp932.h"

#include <QTest>

#include <cmath>
#include <vector>

// QTest data columns and QFETCH need AngleNotation registered as a metatype.
Q_DECLARE_METATYPE(AngleNotation)

class TstRecordValues : public QObject
{
    Q_OBJECT

  private:
    // A record with the position fields (14 to 18) set and the rest filled.
    static QStringList record(const QString &lat, const QString &ns, const QString &lon,
                              const QString &ew, const QString &alt = QStringLiteral("40"))
    {
        // Each of the 24 fields defaults to 1; indices 13 to 17 hold latitude, its hemisphere,
        // longitude, its hemisphere and altitude.
        QStringList fields(24, QStringLiteral("1"));
        fields[13] = lat;
        fields[14] = ns;
        fields[15] = lon;
        fields[16] = ew;
        fields[17] = alt;
        return fields;
    }

  private slots:
    void angle_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("hemisphere");
        QTest::addColumn<double>("limit");
        QTest::addColumn<AngleNotation>("notation");
        QTest::addColumn<double>("expected"); // NaN: no angle
        // NaN marks a row that must give no angle; it is tested with std::isnan because NaN never
        // compares equal.
        const double none = std::nan("");
        const auto guess = AngleNotation::Guess;
        QTest::newRow("decimal") << "35.6812"
                                 << "N" << 90.0 << guess << 35.6812;
        QTest::newRow("decimal at the limit") << "180"
                                              << "E" << 180.0 << guess << 180.0;
        // 3540.8718 is above the limit 90, so Guess reads it as 35° 40.8718', 35 + 40.8718/60 =
        // 35.6811967.
        QTest::newRow("ddmm above 90") << "3540.8718"
                                       << "N" << 90.0 << guess << 35.6811967;
        // 139° 46.026', 139 + 46.026/60 = 139.7671.
        QTest::newRow("dddmm above 180") << "13946.0260"
                                         << "E" << 180.0 << guess << 139.7671;
        // Within the limit 180 the value stays decimal degrees.
        QTest::newRow("longitude 95 stays decimal") << "95.5"
                                                    << "E" << 180.0 << guess << 95.5;
        // 33 + 52.128/60 = 33.8688, negated for S.
        QTest::newRow("S negative") << "3352.128"
                                    << "S" << 90.0 << guess << -33.8688;
        QTest::newRow("W negative, lower case") << "151.2093"
                                                << "w" << 180.0 << guess << -151.2093;
        // Forced decimal, 3540.8718 is beyond 90 and gives no angle rather than falling back to
        // ddmm.
        QTest::newRow("override: decimal") << "3540.8718"
                                           << "N" << 90.0 << AngleNotation::Decimal << none;
        // Forced ddmm, 0030.0000 is 0° 30', so 0.5 and not 30.
        QTest::newRow("override: ddmm below 90")
            << "0030.0000"
            << "N" << 90.0 << AngleNotation::DegreesMinutes << 0.5;
        // Minutes must stay below 60, and 9100.0 as ddmm is 91°, past the limit, so neither row
        // reads.
        QTest::newRow("60 minutes") << "3560.0"
                                    << "N" << 90.0 << guess << none;
        QTest::newRow("beyond 90 as ddmm") << "9100.0"
                                           << "N" << 90.0 << guess << none;
        QTest::newRow("text") << "N/A"
                              << "N" << 90.0 << guess << none;
        QTest::newRow("empty") << ""
                               << "N" << 90.0 << guess << none;
        // A letter other than the two given fails, while an empty hemisphere leaves the angle
        // positive.
        QTest::newRow("unknown hemisphere") << "35"
                                            << "X" << 90.0 << guess << none;
        QTest::newRow("no hemisphere") << "35"
                                       << "" << 90.0 << guess << 35.0;
    }

    void angle()
    {
        QFETCH(QString, value);
        QFETCH(QString, hemisphere);
        QFETCH(double, limit);
        QFETCH(AngleNotation, notation);
        QFETCH(double, expected);
        // The limit picks the axis: 90 uses S and N, any other limit W and E.
        const QChar negative = limit == 90 ? u'S' : u'W';
        const QChar positive = limit == 90 ? u'N' : u'E';
        const auto got = readAngle(value, hemisphere, limit, negative, positive, notation);
        if (std::isnan(expected)) {
            // When an angle reads that should not, the message shows it.
            QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
        } else {
            QVERIFY(got);
            // The expected values have at most seven decimals; 35.6811967 differs from the exact
            // value by about 3e-8.
            QVERIFY2(std::abs(*got - expected) < 1e-7, qPrintable(QString::number(*got, 'f', 9)));
        }
    }

    void position()
    {
        // Both values are ddmm, and the altitude field gives -3.5.
        const auto p =
            positionOf(record("3540.8718", "N", "13946.0260", "E", "-3.5"), AngleNotation::Guess);
        QVERIFY(p);
        QCOMPARE(p->altitude, std::optional<double>(-3.5));
        // An empty altitude keeps the position but gives no altitude.
        QVERIFY(positionOf(record("35", "N", "139", "E", "")));
        QCOMPARE(positionOf(record("35", "N", "139", "E", "")).value().altitude, std::nullopt);
        // What receivers without a fix write.
        QVERIFY(!positionOf(record("0.0000", "N", "0.0000", "E")));
        // An empty longitude gives no position at all.
        QVERIFY(!positionOf(record("35", "N", "", "E")));
        // A record that ends before its longitude.
        QVERIFY(!positionOf(QStringList(14, QStringLiteral("35"))));
    }

    // One notation per set of records. Each row is a set: "lat lon" pairs, hemispheres N and E
    // unless the value carries "S" or "W".
    void notationOfASet_data()
    {
        QTest::addColumn<QStringList>("positions");
        QTest::addColumn<AngleNotation>("expected");
        const auto dm = AngleNotation::DegreesMinutes;
        const auto dec = AngleNotation::Decimal;
        // A latitude above 90 can only be ddmm.
        QTest::newRow("ddmm, latitude over 90") << QStringList{"3540.8718 13946.0260"} << dm;
        // A field at 0°30'E: its longitude alone reads as 30°E.
        QTest::newRow("field at 0°30'E")
            << QStringList{"5130.0000 0030.0000", "5130.0100 0030.0100"} << dm;
        // A 300 m strip across 2°E: 159.9 alone reads as 159.9°E, 200.1 only as 2°00.1'.
        QTest::newRow("strip across 2°E")
            << QStringList{"4850.0000 0159.9000", "4850.0000 0200.1000"} << dm;
        // Every value is within its limit and reads as decimal.
        QTest::newRow("decimal, Japan")
            << QStringList{"35.6812 139.7671", "35.6813 139.7672"} << dec;
        // 0.5 reads either way, and the set is decided as decimal.
        QTest::newRow("decimal near 0, 0") << QStringList{"0.5 0.5"} << dec;
        // 65.2 has 65 "minutes": decimal only.
        QTest::newRow("decimal, 60 or more minutes") << QStringList{"65.2 25.5"} << dec;
        // Two records only decimal reads against one only ddmm reads (6520.0 is above 90): the
        // majority wins.
        QTest::newRow("decimal outvotes one damaged record")
            << QStringList{"65.2 25.5", "65.3 25.5", "6520.0 2530.0"} << dec;
        // Two records only ddmm reads against one only decimal reads.
        QTest::newRow("ddmm outvotes one damaged record")
            << QStringList{"3540.8 13946.0", "3540.9 13946.1", "65.2 25.5"} << dm;
        // One record each way.
        QTest::newRow("a tie is decimal") << QStringList{"65.2 25.5", "3540.8 13946.0"} << dec;
        // 0 0 means no fix, and the blank pair splits into two empty fields, so no record votes
        // and decimal is the result.
        QTest::newRow("no positions") << QStringList{"0 0", " "} << dec;
    }

    void notationOfASet()
    {
        QFETCH(QStringList, positions);
        QFETCH(AngleNotation, expected);
        NotationVote vote;
        for (const QString &pair : positions) {
            // value() gives an empty string for a part that is missing.
            const QStringList latLon = pair.split(u' ');
            vote.add(
                record(latLon.value(0), QStringLiteral("N"), latLon.value(1), QStringLiteral("E")));
        }
        QCOMPARE(vote.decided(), expected);
    }

    // Decided once, the set reads as one: both ends of the strip at 2°E, the field at 0°30'E.
    void positionsOfADecidedSet()
    {
        const auto at = [](const char *lat, const char *lon) {
            return positionOf(record(QString::fromLatin1(lat), QStringLiteral("N"),
                                     QString::fromLatin1(lon), QStringLiteral("E")),
                              AngleNotation::DegreesMinutes);
        };
        // Under ddmm, 0159.9 is 1 + 59.9/60 and 0200.1 is 2 + 0.1/60, so the two ends of the strip
        // lie about 0.003 degrees apart.
        QVERIFY(std::abs(at("4850.0000", "0159.9000")->longitude - (1 + 59.9 / 60)) < 1e-9);
        QVERIFY(std::abs(at("4850.0000", "0200.1000")->longitude - (2 + 0.1 / 60)) < 1e-9);
        QVERIFY(std::abs(at("5130.0000", "0030.0000")->longitude - 0.5) < 1e-9);
        // Guess on one record decides from that record: the latitude gives its longitude away.
        const auto alone = positionOf(record("5130.0000", "N", "0030.0000", "E"));
        QVERIFY(alone);
        QVERIFY(std::abs(alone->latitude - 51.5) < 1e-9);
        QVERIFY(std::abs(alone->longitude - 0.5) < 1e-9);
    }

    void time_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("iso"); // empty: does not read
        QTest::newRow("slashes") << "2026/04/01"
                                 << "09:15:30"
                                 << "2026-04-01T09:15:30";
        QTest::newRow("dashes, short fields") << "2026-4-1"
                                              << "9:05:00"
                                              << "2026-04-01T09:05:00";
        // The two-digit year 26 becomes 2026.
        QTest::newRow("two-digit year") << "26/04/01"
                                        << "23:59:59"
                                        << "2026-04-01T23:59:59";
        QTest::newRow("no seconds") << "2026/04/01"
                                    << "09:15"
                                    << "2026-04-01T09:15:00";
        // Blanks around a field are dropped; the rows below show that a blank inside fails.
        QTest::newRow("blanks around") << " 2026/04/01 "
                                       << " 09:15:30 "
                                       << "2026-04-01T09:15:30";
        // Dates and times must exist: no month 13, no 30 February and no hour 24.
        QTest::newRow("month 13") << "2026/13/01"
                                  << "09:00:00"
                                  << "";
        QTest::newRow("30 February") << "2026/02/30"
                                     << "09:00:00"
                                     << "";
        QTest::newRow("hour 24") << "2026/04/01"
                                 << "24:00:00"
                                 << "";
        // An hour may have one digit but a minute may not.
        QTest::newRow("one-digit minutes") << "2026/04/01"
                                           << "9:5:00"
                                           << "";
        QTest::newRow("text") << "----/--/--"
                              << "--:--:--"
                              << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // A year has two or four digits, and year 0000 fails.
        QTest::newRow("three-digit year") << "026/04/01"
                                          << "09:00:00"
                                          << "";
        // A sign or a blank inside makes no date or time: "-9" was year 1991.
        QTest::newRow("negative two-digit year") << "-9/4/1"
                                                 << "09:00:00"
                                                 << "";
        QTest::newRow("negative year") << "-001/01/01"
                                       << "09:00:00"
                                       << "";
        QTest::newRow("negative year with dashes") << "-2026-04-01"
                                                   << "09:00:00"
                                                   << "";
        QTest::newRow("signed month") << "2026/+4/01"
                                      << "09:00:00"
                                      << "";
        QTest::newRow("blank inside") << "2026/ 4/01"
                                      << "09:00:00"
                                      << "";
        QTest::newRow("signed hour") << "2026/04/01"
                                     << "+9:00:00"
                                     << "";
        QTest::newRow("year 0") << "0000/01/01"
                                << "09:00:00"
                                << "";
    }

    void time()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, iso);
        const auto t = readRecordTime(date, time);
        // A read that fails compares as an empty string with the empty iso column.
        QCOMPARE(t ? t->iso() : QString(), iso);
    }

    void numbers()
    {
        // Blanks around, one sign, a leading point and an exponent are accepted.
        QCOMPARE(readNumber(u" 1.5 "), std::optional<double>(1.5));
        QCOMPARE(readNumber(u"-3"), std::optional<double>(-3));
        QCOMPARE(readNumber(u"+5"), std::optional<double>(5));
        QCOMPARE(readNumber(u".5"), std::optional<double>(0.5));
        QCOMPARE(readNumber(u"1e3"), std::optional<double>(1000));
        // A decimal comma, two signs, a blank after the sign, trailing text, hex, full-width
        // digits, nan, inf and empty text all fail.
        QCOMPARE(readNumber(u"1,5"), std::nullopt);
        QCOMPARE(readNumber(u"++5"), std::nullopt);
        QCOMPARE(readNumber(u"-+5"), std::nullopt);
        // "+-35.5 N" was read as 35.5 S.
        QCOMPARE(readNumber(u"+-5"), std::nullopt);
        QCOMPARE(readNumber(u"+-35.5"), std::nullopt);
        QCOMPARE(readNumber(u"- 5"), std::nullopt);
        QCOMPARE(readNumber(u"5x"), std::nullopt);
        QCOMPARE(readNumber(u"0x10"), std::nullopt);
        QCOMPARE(readNumber(u"１２"), std::nullopt);
        QCOMPARE(readNumber(u"nan"), std::nullopt);
        QCOMPARE(readNumber(u"inf"), std::nullopt);
        QCOMPARE(readNumber(u""), std::nullopt);
    }

    // The readers of a field's bytes give what they give for the text the bytes decode to,
    // non-ASCII and long fields included.
    void fromBytes()
    {
        using namespace Qt::StringLiterals;
        // The 24 texts mix numbers that read and fail, the ideographic space U+3000, full-width
        // characters, a tab, dates, times and a 100-digit field, so the byte readers see both
        // one-byte and two-byte CP932.
        const QStringList texts{u" 1.5 "_s,
                                u"+5"_s,
                                u"-+5"_s,
                                u".5"_s,
                                u"1e3"_s,
                                u"nan"_s,
                                u""_s,
                                u"\u30005"_s,
                                u"５"_s,
                                u"7\t"_s,
                                u"2026/04/01"_s,
                                u"26-4-1"_s,
                                u"09:15"_s,
                                u"9:05:00"_s,
                                u"1/2/3/4"_s,
                                u" 2026/04/01 "_s,
                                u"\u300009:15"_s,
                                QString(100, u'1'),
                                u"3540.8718"_s,
                                u"S"_s,
                                u"w"_s,
                                u"Ｎ"_s,
                                u"139.7671"_s,
                                u"0"_s};
        for (const QString &text : texts) {
            // The encoded bytes are the form the text has in a record file.
            const QByteArray bytes = Cp932::encode(text);
            QCOMPARE(readNumber(QByteArrayView(bytes)), readNumber(text));
        }
        auto bytesOf = [](const QStringList &fields) {
            std::vector<QByteArray> bytes;
            for (const QString &field : fields)
                bytes.push_back(Cp932::encode(field));
            return bytes;
        };
        // The views point into bytes, which must outlive them.
        auto viewsOf = [](const std::vector<QByteArray> &bytes, qsizetype count) {
            return std::vector<QByteArrayView>(bytes.begin(), bytes.begin() + count);
        };
        // Every text as a date paired with every text as a time, 576 pairs, placed in fields 2 and
        // 3.
        for (const QString &date : texts) {
            for (const QString &time : texts) {
                QStringList fields = record(u"35"_s, u"N"_s, u"139"_s, u"E"_s);
                fields[2] = date;
                fields[3] = time;
                const auto bytes = bytesOf(fields);
                const auto t = recordTimeOf(viewsOf(bytes, 24));
                const auto expected = recordTimeOf(fields);
                QCOMPARE(t ? t->iso() : QString(), expected ? expected->iso() : QString());
            }
        }
        // With no fields at all there is no time.
        QVERIFY(!recordTimeOf(std::vector<QByteArrayView>{}));
        for (const QString &angle : texts) {
            for (const QString &side : texts) {
                for (const AngleNotation notation :
                     {AngleNotation::Decimal, AngleNotation::DegreesMinutes}) {
                    // The text is placed once in a record's latitude and altitude, and once in the
                    // longitude, its hemisphere and the altitude of another.
                    for (const QStringList &fields :
                         {record(angle, side, u"139.5"_s, u"E"_s, angle),
                          record(u"3540.8718"_s, u"N"_s, angle, side, side)}) {
                        const auto bytes = bytesOf(fields);
                        // 24 keeps every field, 17 drops the altitude and 15 drops the longitude;
                        // each byte view is compared with the same prefix of the texts.
                        for (const qsizetype count : {24, 17, 15}) {
                            const auto p = positionOf(viewsOf(bytes, count), notation);
                            const auto expected = positionOf(fields.mid(0, count), notation);
                            // The doubles are compared exactly, since both paths must reach the
                            // same values.
                            QCOMPARE(p.has_value(), expected.has_value());
                            if (p) {
                                QCOMPARE(p->latitude, expected->latitude);
                                QCOMPARE(p->longitude, expected->longitude);
                                QCOMPARE(p->altitude, expected->altitude);
                            }
                        }
                    }
                }
            }
        }
    }
};

// Runs the tests under a QCoreApplication; the moc include below builds the Q_OBJECT class this
// file defines.
QTEST_GUILESS_MAIN(TstRecordValues)
#include "tst_recordvalues.moc"
