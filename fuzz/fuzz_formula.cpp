// The user's formulas and the built-in indices (DerivedColumns) over arbitrary text and records.
// A formula is either refused, with a message whose position lies within the user's text and
// that never shows the expression library's own names for the fields, or taken; a taken formula
// evaluates for every record to a finite number or to empty, the same by every way in (one
// record's fields, its numbers, a pass over the file, all columns at once, a copy). The built-in
// indices follow their definitions on finite values, and a formula of one heading gives that
// field's number.
//
// Input: the formula in UTF-8 up to the first zero byte; then one byte that picks the heading of
// a second formula; then the records of a download (code page 932, lines ending at CR, fields
// separated by TAB).

#include "fuzzsupport.h"

#include "export/derivedcolumns.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "export/recordvalues.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <limits>

namespace {

using Numbers = std::array<std::optional<double>, kRecordColumnCount>;

constexpr int kGreen = columnOf(ColumnRole::Output);
constexpr int kRed = kGreen + 1;
constexpr int kInfrared = kGreen + 2;

// The indices as they are defined: empty where a denominator is 0 or the result is not finite.
std::optional<double> definition(int index, double g, double r, double ir)
{
    auto ratio = [](double n, double d) {
        return d == 0 ? std::numeric_limits<double>::quiet_NaN() : n / d;
    };
    double v = 0;
    switch (index) {
    case 0:
        v = ratio(ir - r, ir + r);
        break;
    case 1:
        v = ratio(ir - g, ir + g);
        break;
    case 2:
        v = ratio(ir, r);
        break;
    case 3:
        v = ratio(g - r, g + r);
        break;
    case 4:
        v = 1.5 * ratio(ir - r, ir + r + 0.5);
        break;
    default:
        v = ratio(0.2 * ir - r, 0.2 * ir + r);
        break;
    }
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

bool same(std::optional<double> a, double b)
{
    return a ? *a == b : std::isnan(b);
}

void checkRefusal(const QString &text, const QString &error)
{
    FUZZ_CHECK(!error.isEmpty());
    static const QRegularExpression position(QStringLiteral("（(\\d+) 文字目）$"));
    const QRegularExpressionMatch match = position.match(error);
    if (match.hasMatch()) {
        const qsizetype at = match.captured(1).toLongLong();
        FUZZ_CHECK(at >= 1 && at <= text.size());
    }
    // The library's names for the fields (_c0, _c1, ...) are never shown; the user may have
    // written one, which is refused by its own name.
    static const QRegularExpression identifier(QStringLiteral("_c\\d"));
    if (!text.contains(QStringLiteral("_c")))
        FUZZ_CHECK(!identifier.match(error).hasMatch());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype zero = input.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? input : input.left(zero));
    const uchar pick = zero >= 0 && zero + 1 < input.size() ? uchar(input.at(zero + 1)) : 0;
    const QByteArray records = zero >= 0 ? input.mid(zero + 2) : QByteArray();

    RecordFile file;
    file.parse("DATA  0\r\ncols\r\n" + records);

    DerivedColumns columns;
    QString error;
    const bool taken = columns.addFormula(QStringLiteral("式"), text, &error);
    if (!taken)
        checkRefusal(text, error);
    FUZZ_CHECK(columns.size() == DerivedColumns::kIndexCount + (taken ? 1 : 0));

    // A heading alone reads its field as a number.
    const int heading = pick % kRecordColumnCount;
    const bool numeric = kRecordColumns[heading].numeric;
    const bool headingTaken =
        columns.addFormula(QStringLiteral("列"), kRecordColumns[heading].name().toString());
    FUZZ_CHECK(headingTaken == numeric);
    const int headingColumn = columns.size() - 1;

    const DerivedColumns copy = columns;
    const std::vector<std::vector<double>> all = columns.allValues(file);
    FUZZ_CHECK(int(all.size()) == columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        const std::vector<double> values = columns.values(i, file);
        FUZZ_CHECK(int(values.size()) == file.size());
        for (int r = 0; r < file.size(); ++r) {
            const QStringList fields = file.fields(r);
            Numbers numbers;
            for (int c = 0; c < kRecordColumnCount && c < fields.size(); ++c)
                numbers[size_t(c)] = readNumber(fields[c]);

            const std::optional<double> value = columns.value(i, fields);
            FUZZ_CHECK(!value || std::isfinite(*value));
            FUZZ_CHECK(same(value, values[size_t(r)]));
            FUZZ_CHECK(same(value, all[size_t(i)][size_t(r)]));
            FUZZ_CHECK(columns.value(i, numbers.data()) == value);
            FUZZ_CHECK(copy.value(i, fields) == value);

            if (i < DerivedColumns::kIndexCount) {
                const auto &g = numbers[kGreen];
                const auto &red = numbers[kRed];
                const auto &ir = numbers[kInfrared];
                FUZZ_CHECK(value == (g && red && ir ? definition(i, *g, *red, *ir) : std::nullopt));
            } else if (headingTaken && i == headingColumn) {
                FUZZ_CHECK(value == numbers[size_t(heading)]);
            }
        }
    }
    return 0;
}
