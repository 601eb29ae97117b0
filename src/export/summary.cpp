/*
 * Groups a file's records by their trimmed ID field, gathers each chosen column's number per
 * record (NaN where empty), reduces them to ColumnStats per ID, and writes one CSV row per ID.
 * summarise does all the reading in one pass over the records, then one pass per column to split
 * the values by group. Groups are sorted by naturalIdLess only after their statistics are built.
 * summaryHeadingRow and summaryRow must stay in step: four fixed columns, then seven figures per
 * column, in the order of kFigureNames and Statistic.
 */
#include "summary.h"

#include "derivedcolumns.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "files/textfile.h"
#include "recordcolumns.h"
#include "recordfile.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Indexed by the Statistic value in statisticName, and walked in full for each column's headings
// while summaryRow walks Count through Max: the order here must be the enum's order.
const char16_t *const kFigureNames[] = {u"件数", u"平均",   u"標準偏差", u"変動係数%",
                                        u"最小", u"中央値", u"最大"};

// Takes the values by reference because nth_element reorders them, so the caller's vector comes
// back permuted. Empty input gives count 0 and every optional empty; one value gives mean, min,
// median and max but no sd or cv.
ColumnStats statsOf(std::vector<double> &values)
{
    ColumnStats stats;
    stats.count = static_cast<int>(values.size());
    if (values.empty())
        return stats;
    const double n = static_cast<double>(values.size());
    // Two passes: the deviations from the mean, not the difference of two large sums, which
    // loses the digits of a plot whose values lie close together.
    double sum = 0;
    for (const double v : values)
        sum += v;
    const double mean = sum / n;
    stats.mean = mean;
    // For 1, 2, 3: mean 2, squares 2, deviations 0, so sd = sqrt(2 / 2) = 1 and cv = 1 / 2 × 100 =
    // 50.
    if (values.size() >= 2) {
        double squares = 0;
        double deviations = 0;
        for (const double v : values) {
            squares += (v - mean) * (v - mean);
            deviations += v - mean;
        }
        // The second sum corrects the rounding of the mean (the corrected two-pass algorithm).
        stats.sd = std::sqrt((squares - deviations * deviations / n) / (n - 1));
        if (mean != 0)
            stats.cv = *stats.sd / std::abs(mean) * 100;
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    stats.min = *lo;
    stats.max = *hi;
    // After nth_element the element at middle is the upper middle value, and everything before it
    // is no larger. For an even count, the largest of that first half is therefore the lower
    // middle: {4, 1, 3, 2} gives middle 2, value 3, lower 2, median 2.5.
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    double median = values[middle];
    if (values.size() % 2 == 0)
        median = (*std::max_element(values.begin(), values.begin() + middle) + median) / 2;
    stats.median = median;
    return stats;
}

// A run of digits, compared by value: leading zeros first dropped, then the longer run is the
// larger number, and equal lengths compare as text.
int compareDigits(QStringView a, QStringView b)
{
    // Stops one character short of the end, so "000" becomes "0" rather than empty. "007" against
    // "10" compares "7" with "10": shorter, so -1.
    auto strip = [](QStringView s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == u'0')
            ++i;
        return s.mid(i);
    };
    const QStringView x = strip(a);
    const QStringView y = strip(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Doubles each quote and wraps the whole text in quotes, as CSV escapes a field.
QString quotedHeading(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// As the CSV export writes a field: in quotes only when it holds a comma or a quote.
QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"'))
        return text;
    return quotedHeading(text);
}

} // namespace

// Each entry sets exactly one of field and derived, leaving the other at -1; the record's numeric
// fields come first in field order, then the derived columns in index order.
std::vector<SummaryColumn> summaryColumns(const DerivedColumns &derived)
{
    std::vector<SummaryColumn> columns;
    for (int field = 0; field < kRecordColumnCount; ++field)
        if (kRecordColumns[field].numeric && kRecordColumns[field].role != ColumnRole::Number)
            columns.push_back({kRecordColumns[field].name().toString(), field, -1});
    for (int i = 0; i < derived.size(); ++i)
        columns.push_back({derived.column(i).name, -1, i});
    return columns;
}

std::optional<SummaryColumn> summaryColumnNamed(QStringView name, const DerivedColumns &derived)
{
    for (const SummaryColumn &column : summaryColumns(derived))
        if (column.name == name)
            return column;
    return std::nullopt;
}

QStringList defaultSummaryColumns()
{
    return {kRecordColumns[columnOf(ColumnRole::Growth)].name().toString(),
            kRecordColumns[columnOf(ColumnRole::LeafColour)].name().toString(),
            QStringLiteral("NDVI")};
}

// Count comes back as a double, and always has a value. The final return is reached only for a
// value outside the enum.
std::optional<double> statisticOf(const ColumnStats &stats, Statistic statistic)
{
    switch (statistic) {
    case Statistic::Count:
        return stats.count;
    case Statistic::Mean:
        return stats.mean;
    case Statistic::Sd:
        return stats.sd;
    case Statistic::Cv:
        return stats.cv;
    case Statistic::Min:
        return stats.min;
    case Statistic::Median:
        return stats.median;
    case Statistic::Max:
        return stats.max;
    }
    return std::nullopt;
}

QString statisticName(Statistic statistic)
{
    return QString::fromUtf16(kFigureNames[static_cast<int>(statistic)]);
}

QString noIdName()
{
    return QStringLiteral("（ID なし）");
}

QString shownId(const IdSummary &summary)
{
    return summary.id.isEmpty() ? noIdName() : summary.id;
}

// An empty ID is greater than any other, and two empty IDs are equal. At each step both strings
// are cut into a run of digits or of other characters. A digit run comes before a text run, so
// "A2" < "A10" because "2" against "10" compares by value.
bool naturalIdLess(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return !a.isEmpty() && b.isEmpty();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitsA = isDigit(a[i]);
        const bool digitsB = isDigit(b[j]);
        qsizetype endA = i;
        while (endA < a.size() && isDigit(a[endA]) == digitsA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && isDigit(b[endB]) == digitsB)
            ++endB;
        const QStringView runA = QStringView(a).mid(i, endA - i);
        const QStringView runB = QStringView(b).mid(j, endB - j);
        int order = 0;
        if (digitsA && digitsB)
            order = compareDigits(runA, runB);
        else if (digitsA != digitsB)
            order = digitsA ? -1 : 1;
        else
            order = runA.compare(runB);
        if (order != 0)
            return order < 0;
        i = endA;
        j = endB;
    }
    // One string ran out of runs: the one with less left over is the smaller, so "A" comes before
    // "A1".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // "01" and "1" count the same; their text still tells them apart, always the same way.
    return a < b;
}

// n is the position among the records summarised and record the file's record number: they differ
// only when records is given. Every per-record vector below is indexed by n.
std::vector<IdSummary> summarise(const RecordFile &file, const std::vector<SummaryColumn> &columns,
                                 const DerivedColumns &derived, const std::vector<int> *records)
{
    const int count = records ? static_cast<int>(records->size()) : file.size();
    const int idField = columnOf(ColumnRole::Id);
    const int dateField = columnOf(ColumnRole::Date);
    const int timeField = columnOf(ColumnRole::Time);
    constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

    // Each column's value of every record, NaN where it is empty: the derived columns in their
    // own pass, the fields in the one below.
    std::vector<std::vector<double>> values(columns.size());
    // The loop below reads these vectors at position n, so a derived column's values are taken to
    // hold one entry per summarised record, in the same order.
    for (size_t c = 0; c < columns.size(); ++c)
        values[c] = columns[c].derived >= 0 ? derived.values(columns[c].derived, file, records)
                                            : std::vector<double>(count, kEmpty);

    // One pass over the records, each decoded once: looking up each of five fields apart
    // scanned the line five times.
    std::vector<IdSummary> groups;
    // Maps each position to its group's index in groups as first seen; it is valid only until the
    // sort at the end reorders groups.
    std::vector<int> groupOf(count);
    QHash<QString, int> index;
    RecordFile::FieldViews fields;
    for (int n = 0; n < count; ++n) {
        const int record = records ? (*records)[n] : n;
        file.readFields(record, fields);
        const QString id = fields.at(idField).trimmed().toString();
        // Groups are numbered in the order their IDs first appear. The ID is trimmed first, so "
        // 12" and "12" fall into one group.
        auto found = index.constFind(id);
        if (found == index.constEnd()) {
            found = index.insert(id, static_cast<int>(groups.size()));
            groups.push_back({id, {}, {}, {}, {}});
        }
        IdSummary &group = groups[*found];
        group.records.push_back(record);
        groupOf[n] = *found;
        // Records without a readable date and time leave first and last untouched. The times are
        // compared by key(), the uniform millisecond scale.
        if (const auto when = readRecordTime(fields.at(dateField), fields.at(timeField))) {
            if (!group.first || when->key() < group.first->key())
                group.first = when;
            if (!group.last || when->key() > group.last->key())
                group.last = when;
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].derived >= 0)
                continue;
            // A value that reads as infinite or NaN stays empty, just like text.
            const auto number = readNumber(fields.at(columns[c].field));
            if (number && std::isfinite(*number))
                values[c][n] = *number;
        }
    }

    // Reused for every column and cleared first; statsOf permutes these copies, not values.
    std::vector<std::vector<double>> byGroup(groups.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        for (auto &v : byGroup)
            v.clear();
        for (int n = 0; n < count; ++n)
            if (!std::isnan(values[c][n]))
                byGroup[groupOf[n]].push_back(values[c][n]);
        for (size_t g = 0; g < groups.size(); ++g)
            groups[g].columns.push_back(statsOf(byGroup[g]));
    }

    // IDs within groups are distinct, and naturalIdLess tells even "01" from "1", so no two groups
    // compare equal.
    std::sort(groups.begin(), groups.end(),
              [](const IdSummary &a, const IdSummary &b) { return naturalIdLess(a.id, b.id); });
    return groups;
}

// A plain mean of the degrees. One notation, decided by the caller, is applied to every record.
std::optional<std::pair<double, double>>
meanPosition(const RecordFile &file, const std::vector<int> &records, AngleNotation notation)
{
    double latitude = 0;
    double longitude = 0;
    int count = 0;
    for (const int record : records) {
        if (const auto position = positionOf(file.fields(record), notation)) {
            latitude += position->latitude;
            longitude += position->longitude;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return std::pair{latitude / count, longitude / count};
}

// The comparison is also true for -0, which would otherwise print as "-0".
QString summaryNumber(double value)
{
    // Ten digits keep what the instrument measured and hide the binary noise of a mean
    // (0.35000000000000003); -0 is 0.
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', 10);
}

QString summaryTime(const RecordTime &time)
{
    return time.date.toString(QStringLiteral("yyyy/MM/dd")) + u' ' +
           time.time.toString(QStringLiteral("HH:mm:ss"));
}

// Every heading is quoted, whether it needs it or not, making 4 + 7 × columns headings in all.
QString summaryHeadingRow(const std::vector<SummaryColumn> &columns)
{
    QStringList headings = {QStringLiteral("ID"), QStringLiteral("記録数"),
                            QStringLiteral("最初の日時"), QStringLiteral("最後の日時")};
    for (const SummaryColumn &column : columns)
        for (const char16_t *figure : kFigureNames)
            headings << column.name + u' ' + QString::fromUtf16(figure);
    for (QString &heading : headings)
        heading = quotedHeading(heading);
    return headings.join(u',');
}

// Only the ID can hold a comma or quote, so only it goes through csvField. A missing time or
// figure becomes an empty field, keeping the row aligned with the headings.
QString summaryRow(const IdSummary &summary)
{
    QStringList fields = {csvField(shownId(summary)), QString::number(summary.records.size()),
                          summary.first ? summaryTime(*summary.first) : QString(),
                          summary.last ? summaryTime(*summary.last) : QString()};
    for (const ColumnStats &stats : summary.columns) {
        for (int s = 0; s <= static_cast<int>(Statistic::Max); ++s) {
            const auto value = statisticOf(stats, static_cast<Statistic>(s));
            fields << (value ? summaryNumber(*value) : QString());
        }
    }
    return fields.join(u',');
}

// records is added up as the rows are written. On any failure, ids stays 0 and ok stays false.
SummaryExportResult writeSummary(const std::vector<IdSummary> &summary,
                                 const std::vector<SummaryColumn> &columns, const QString &outPath)
{
    SummaryExportResult result;
    OutputFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        result.errorNumber = out.errorNumber();
        return result;
    }
    TextFileWriter writer(out);
    writer.writeLine(summaryHeadingRow(columns));
    for (const IdSummary &group : summary) {
        writer.writeLine(summaryRow(group));
        result.records += static_cast<int>(group.records.size());
    }
    if (!writer.flush() || !out.commit()) {
        // Falls back to PathFileAccess when OutputFile reports no number of its own, so a failure
        // never carries 0.
        result.errorNumber = out.errorNumber() ? out.errorNumber() : FileError::PathFileAccess;
        return result;
    }
    result.ids = static_cast<int>(summary.size());
    result.ok = true;
    return result;
}

QString summaryFigures(const QString &out, const SummaryExportResult &result)
{
    return out + QStringLiteral(": %1 件の記録を %2 個の ID ごとに集計しました")
                     .arg(result.records)
                     .arg(result.ids);
}

// Every column name is resolved before the input is loaded, so the first unknown name fails
// without reading the file.
Outcome exportSummaryFile(const QString &in, const QString &out, const QStringList &columnNames,
                          const DerivedColumns &derived, SummaryExportResult *figures)
{
    std::vector<SummaryColumn> columns;
    for (const QString &name : columnNames) {
        const auto column = summaryColumnNamed(name, derived);
        if (!column)
            return Outcome::failure(Outcome::Kind::FileFailed,
                                    QStringLiteral("集計できない列です: ") + name);
        columns.push_back(*column);
    }
    RecordFile file;
    if (Outcome loaded = loadConvertible(file, in); !loaded.succeeded())
        return loaded;
    // figures is filled even when the write failed, so a caller can still read the error number
    // from it.
    const SummaryExportResult result =
        writeSummary(summarise(file, columns, derived), columns, out);
    if (figures)
        *figures = result;
    if (!result.ok)
        return Outcome::failure(Outcome::Kind::FileFailed,
                                out + QStringLiteral(": ") + describeFileError(result.errorNumber) +
                                    QStringLiteral("、書き出せません (") +
                                    QString::number(result.errorNumber) + QLatin1Char(')'),
                                result.errorNumber);
    return Outcome::success();
}
