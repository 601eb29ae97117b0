// Code page 932 both ways: every byte sequence must come back as the same bytes, and what the
// code page defines must read as its character.

#include "files/cp932.h"

#include <QSet>
#include <QStringDecoder>
#include <QTest>

namespace {

QString chars(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s += QChar(c);
    return s;
}

bool isLeadByte(int b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Private use, away from the converter's user-defined area and from the Windows code points of
// 0xA0 and 0xFD..0xFF.
bool isRawByteCharacter(char16_t c)
{
    return c >= 0xE758 && c <= 0xF8FF && !(c >= 0xF8F0 && c <= 0xF8F3);
}

} // namespace

class TstCp932 : public QObject
{
    Q_OBJECT

  private slots:
    // Each byte alone is one character and gives itself back. Bytes below 0x80 are their own
    // code points, whatever else is on the line (the converter of the system library turns
    // 0x1A, 0x1C and 0x7F into one another once a line holds anything but ASCII).
    void everySingleByte()
    {
        QSet<char16_t> rawSeen;
        for (int b = 0; b < 256; ++b) {
            const QByteArray byte(1, char(b));
            const QString alone = Cp932::decode(byte);
            QCOMPARE(alone.size(), 1);
            QCOMPARE(Cp932::encode(alone), byte);
            // The same byte behind a double-byte character must read the same.
            const QString behind = Cp932::decode("\x82\xa0" + byte);
            QCOMPARE(behind, QStringLiteral("あ") + alone);
            QCOMPARE(Cp932::encode(behind), "\x82\xa0" + byte);

            const char16_t c = alone.at(0).unicode();
            if (b < 0x80) {
                QCOMPARE(c, char16_t(b));
            } else if (b >= 0xA1 && b <= 0xDF) {
                QCOMPARE(c, char16_t(0xFF61 + b - 0xA1));
            } else if (isLeadByte(b)) {
                QVERIFY2(isRawByteCharacter(c), qPrintable(QString::number(c, 16)));
                QVERIFY(!rawSeen.contains(c));
                rawSeen.insert(c);
            }
        }
        QCOMPARE(Cp932::decode("\x80\xa0\xfd\xfe\xff"),
                 chars({0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3}));
    }

    void sequences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // raw-byte characters written as "#"
        QTest::newRow("controls and あ") << QByteArray("\x01\x0c\x1a\x1c\x7f\x82\xa0")
                                         << chars({1, 0x0C, 0x1A, 0x1C, 0x7F, 0x3042});
        QTest::newRow("lead before TAB") << QByteArray("\x81\tx") << QStringLiteral("#\tx");
        QTest::newRow("lead before CR") << QByteArray("\x81\r") << QStringLiteral("#\r");
        QTest::newRow("lead at the end") << QByteArray("a\x9f") << QStringLiteral("a#");
        QTest::newRow("lead before DEL") << QByteArray("\x81\x7f") << QStringLiteral("#\x7f");
        QTest::newRow("undefined pair") << QByteArray("\x85\x40") << QStringLiteral("#@");
        QTest::newRow("undefined row") << QByteArray("\xeb\x40\xeb") << QStringLiteral("#@#");
        QTest::newRow("lead before a pair") << QByteArray("\x85\x82\xa0") << QStringLiteral("#あ");
        QTest::newRow("lead pairs with lead")
            << QByteArray("\x81\x82\xa0") << QStringLiteral("≠\uF8F0");
        QTest::newRow("user-defined area")
            << QByteArray("\xf0\x40\xf9\xfc") << chars({0xE000, 0xE757});
        QTest::newRow("NEC row 13") << QByteArray("\x87\x54\x87\x40") << QStringLiteral("Ⅰ①");
        QTest::newRow("IBM extension") << QByteArray("\xfa\x40\xfa\x5c") << QStringLiteral("ⅰ纊");
        QTest::newRow("katakana, then 0xFD")
            << QByteArray("\xb1\xdf\xfd") << QStringLiteral("ｱﾟ\uF8F1");
        QTest::newRow("trail byte alone") << QByteArray("\x40\x5c\xfc") << QStringLiteral("@\\#");
    }
    void sequences()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString decoded = Cp932::decode(bytes);
        QString shown = decoded;
        for (QChar &c : shown)
            if (isRawByteCharacter(c.unicode()) && c.unicode() < 0xF8F0)
                c = u'#';
        QCOMPARE(shown, text);
        QCOMPARE(Cp932::encode(decoded), bytes);
    }

    // Any two bytes survive a round trip as text; only the repeated codes of the NEC and IBM
    // extensions come back as the code Windows prefers for their character.
    void everyTwoByteSequence()
    {
        for (int first = 0; first < 256; ++first) {
            for (int second = 0; second < 256; ++second) {
                QByteArray bytes(2, '\0');
                bytes[0] = char(first);
                bytes[1] = char(second);
                const QString text = Cp932::decode(bytes);
                const QByteArray back = Cp932::encode(text);
                QCOMPARE(Cp932::decode(back), text);
                if (back != bytes) {
                    QVERIFY2(first == 0x87 || first == 0xED || first == 0xEE || first >= 0xFA,
                             qPrintable(bytes.toHex()));
                }
            }
        }
        // NEC-selected IBM extension, and the NEC row 13 copy of a standard character.
        QCOMPARE(Cp932::encode(Cp932::decode("\xed\x40")), QByteArray("\xfa\x5c"));
        QCOMPARE(Cp932::encode(Cp932::decode("\x87\x90")), QByteArray("\x81\xe0"));
    }

    // Each pair reads as the converter reads it alone: its one character where it gives one of
    // its own, otherwise the two bytes each as themselves.
    void everyPairAsTheConverterReadsIt()
    {
        QStringDecoder converter("windows-31j", QStringConverter::Flag::Stateless);
        QVERIFY(converter.isValid());
        for (int first = 0x81; first <= 0xFC; ++first) {
            if (!isLeadByte(first))
                continue;
            for (int second = 0; second < 256; ++second) {
                const char pair[2] = {char(first), char(second)};
                const QString alone = converter.decode(QByteArrayView(pair, 2));
                const char16_t c = alone.size() == 1 ? alone.at(0).unicode() : 0;
                const bool defined = c >= 0x80 && c != 0xFFFD && c != 0x0080 &&
                                     !(c >= 0xF8F0 && c <= 0xF8F3) && !isRawByteCharacter(c);
                const QString read = Cp932::decode(QByteArray(pair, 2));
                if (defined)
                    QVERIFY2(read == alone, qPrintable(QByteArray(pair, 2).toHex()));
                else
                    QVERIFY2(read.size() == 2, qPrintable(QByteArray(pair, 2).toHex()));
            }
        }
    }

    // A lead byte that stands alone, followed by a character of a repeated code: written at the
    // code Windows prefers, that character could begin with a byte that pairs with the lead byte
    // and reads back as something else (0xEE then 0xEE 0x4E came back as 0xEE 0xFA and a stray
    // byte). Every such text must still read back as itself.
    void loneLeadByteBeforeRepeatedCode()
    {
        QList<QByteArray> repeated;
        for (int code = 0x8100; code < 0x10000; ++code) {
            QByteArray pair(2, '\0');
            pair[0] = char(code >> 8);
            pair[1] = char(code & 0xFF);
            const QString c = Cp932::decode(pair);
            if (isLeadByte(code >> 8) && c.size() == 1 && Cp932::encode(c) != pair)
                repeated << pair;
        }
        QVERIFY(repeated.size() > 300);
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(lead))
                continue;
            for (const QByteArray &pair : std::as_const(repeated)) {
                const QString text = Cp932::decode(char(lead) + pair);
                QVERIFY2(Cp932::decode(Cp932::encode(text)) == text,
                         qPrintable((char(lead) + pair).toHex()));
            }
        }
        QCOMPARE(Cp932::encode(Cp932::decode("\xee\xee\x4e")), QByteArray("\xee\xee\x4e"));
    }

    void unrepresentableCharactersBecomeQuestionMarks()
    {
        QCOMPARE(Cp932::encode(QStringLiteral("é€😀x")), QByteArray("???x"));
        QCOMPARE(Cp932::encode(chars({0xD800, 'a', 0xDC00})), QByteArray("?a?"));
        // Private-use code points that no byte decodes to are no raw bytes.
        QCOMPARE(Cp932::encode(chars({0xF780, 0xF7A1, 0xF8F4, 0xE758})), QByteArray("????"));
    }

    // For bytes that arrive a few at a time: a lead byte at the end waits for its partner.
    void decodeOne_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << QByteArray() << 0 << 0;
        QTest::newRow("lead alone") << QByteArray("\x82") << 0 << 0;
        QTest::newRow("pair") << QByteArray("\x82\xa0x") << 0x3042 << 2;
        QTest::newRow("undefined pair") << QByteArray("\x85\x40") << -1 << 1;
        QTest::newRow("lead before CR") << QByteArray("\x81\r") << -1 << 1;
        QTest::newRow("DEL") << QByteArray("\x7f\x82") << 0x7F << 1;
        QTest::newRow("0xA0") << QByteArray("\xa0\x40") << 0xF8F0 << 1;
    }
    void decodeOne()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        QFETCH(int, length);
        const Cp932::Char c = Cp932::decodeOne(bytes);
        QCOMPARE(c.length, qsizetype(length));
        if (code >= 0)
            QCOMPARE(c.character.unicode(), char16_t(code));
        else
            QCOMPARE(c.character, Cp932::decode(bytes.left(1)).at(0));
    }
};

QTEST_GUILESS_MAIN(TstCp932)
#include "tst_cp932.moc"
