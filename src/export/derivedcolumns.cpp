#include "derivedcolumns.h"

#include "recordcolumns.h"
#include "recordfile.h"
#include "recordvalues.h"

#include <cmath>
#include <limits>

namespace {

// The output values 1 to 3 are the green, red and near-infrared bands.
constexpr int kGreen = columnOf(ColumnRole::Output);
constexpr int kRed = kGreen + 1;
constexpr int kInfrared = kGreen + 2;

struct Index
{
    const char16_t *name;
    const char16_t *formula;
    double (*compute)(double g, double r, double ir);
};

// Each returns NaN for a zero denominator; the caller turns every non-finite result into empty.
double ratio(double numerator, double denominator)
{
    return denominator == 0 ? std::numeric_limits<double>::quiet_NaN() : numerator / denominator;
}

constexpr Index kIndices[DerivedColumns::kIndexCount] = {
    {u"NDVI", u"(IR − R)/(IR + R)",
     [](double, double r, double ir) { return ratio(ir - r, ir + r); }},
    {u"GNDVI", u"(IR − G)/(IR + G)",
     [](double g, double, double ir) { return ratio(ir - g, ir + g); }},
    {u"RVI", u"IR/R", [](double, double r, double ir) { return ratio(ir, r); }},
    {u"GRVI", u"(G − R)/(G + R)", [](double g, double r, double) { return ratio(g - r, g + r); }},
    {u"SAVI", u"1.5 (IR − R)/(IR + R + 0.5)",
     [](double, double r, double ir) { return 1.5 * ratio(ir - r, ir + r + 0.5); }},
    {u"WDRVI", u"(0.2 IR − R)/(0.2 IR + R)",
     [](double, double r, double ir) { return ratio(0.2 * ir - r, 0.2 * ir + r); }},
};

std::optional<double> finiteOrEmpty(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> numberAt(const QStringList &fields, int column)
{
    return column < fields.size() ? readNumber(fields[column]) : std::nullopt;
}

} // namespace

struct DerivedColumns::Formula
{
};

DerivedColumns::DerivedColumns()
{
    for (const Index &index : kIndices)
        m_columns.push_back({QString::fromUtf16(index.name), QString::fromUtf16(index.formula)});
}

DerivedColumns::~DerivedColumns() = default;
DerivedColumns::DerivedColumns(const DerivedColumns &other) = default;
DerivedColumns &DerivedColumns::operator=(const DerivedColumns &other) = default;

const DerivedColumns &DerivedColumns::indices()
{
    static const DerivedColumns columns;
    return columns;
}

int DerivedColumns::indexOf(QStringView name) const
{
    for (int i = 0; i < size(); ++i)
        if (m_columns[i].name == name)
            return i;
    return -1;
}

bool DerivedColumns::addFormula(const QString &, const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("式は使えません");
    return false;
}

void DerivedColumns::removeFormula(int i)
{
    if (i < kIndexCount || i >= size())
        return;
    m_columns.erase(m_columns.begin() + i);
    m_formulas.erase(m_formulas.begin() + (i - kIndexCount));
}

std::vector<DerivedColumns::Column> DerivedColumns::formulas() const
{
    return {m_columns.begin() + kIndexCount, m_columns.end()};
}

std::optional<double> DerivedColumns::value(int i, const QStringList &fields) const
{
    if (i < kIndexCount) {
        const auto g = numberAt(fields, kGreen);
        const auto r = numberAt(fields, kRed);
        const auto ir = numberAt(fields, kInfrared);
        if (!g || !r || !ir)
            return std::nullopt;
        return finiteOrEmpty(kIndices[i].compute(*g, *r, *ir));
    }
    return std::nullopt;
}

std::vector<double> DerivedColumns::values(int i, const RecordFile &file,
                                           const std::vector<int> *records) const
{
    const int count = records ? static_cast<int>(records->size()) : file.size();
    std::vector<double> out(count, std::numeric_limits<double>::quiet_NaN());
    if (i >= kIndexCount)
        return out;
    auto number = [&file](int record, int column) -> std::optional<double> {
        const auto text = file.field(record, column);
        return text ? readNumber(*text) : std::nullopt;
    };
    for (int n = 0; n < count; ++n) {
        const int record = records ? (*records)[n] : n;
        const auto g = number(record, kGreen);
        const auto r = number(record, kRed);
        const auto ir = number(record, kInfrared);
        if (g && r && ir)
            out[n] = finiteOrEmpty(kIndices[i].compute(*g, *r, *ir))
                         .value_or(std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}
