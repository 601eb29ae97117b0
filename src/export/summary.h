#pragma once

#include "recordvalues.h"

#include "core/outcome.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class DerivedColumns;
class RecordFile;

// Figures by plot: the records of each ID, and for each chosen column the count, mean, spread
// and range of its values. Records whose value is empty (a "?", a missing field, an index whose
// denominator is 0) are not counted for that column; how many records the ID has in all is
// given apart, so a plot with gaps shows them.

// A column to summarise: a numeric field of the record (by its CSV heading) or a derived column.
struct SummaryColumn
{
    QString name;
    // The field number, or -1 for a derived column.
    int field = -1;
    // The DerivedColumns index, or -1 for a field.
    int derived = -1;
};

// Every column that can be summarised: the numeric fields but "No.", then the derived columns.
std::vector<SummaryColumn> summaryColumns(const DerivedColumns &derived);
// The column of that name, or nothing.
std::optional<SummaryColumn> summaryColumnNamed(QStringView name, const DerivedColumns &derived);
// 生育量G, 葉色値L, NDVI.
QStringList defaultSummaryColumns();

// The statistics of one column of one ID.
struct ColumnStats
{
    // Records with a value.
    int count = 0;
    std::optional<double> mean;
    // The sample standard deviation (divided by n - 1); empty for fewer than two values.
    std::optional<double> sd;
    // sd / mean in percent; empty without sd or when the mean is 0.
    std::optional<double> cv;
    std::optional<double> min;
    // The middle value, or the mean of the two middle values for an even count.
    std::optional<double> median;
    std::optional<double> max;
};

// One statistic of ColumnStats, for choosing one (the map's colour) by name.
enum class Statistic { Count, Mean, Sd, Cv, Min, Median, Max };
std::optional<double> statisticOf(const ColumnStats &stats, Statistic statistic);
QString statisticName(Statistic statistic);

struct IdSummary
{
    // The ID field's text, trimmed; empty for records without an ID.
    QString id;
    // The records of the ID, in the order given.
    std::vector<int> records;
    // The first and last time of its records; records without a readable time are left out.
    std::optional<RecordTime> first;
    std::optional<RecordTime> last;
    // One per column, in the order the columns were given.
    std::vector<ColumnStats> columns;
};

// The name shown for the records without an ID.
QString noIdName();
// The ID as shown: the text, or noIdName().
QString shownId(const IdSummary &summary);

// Orders IDs as people count them: runs of digits by their value ("2" before "10"), the rest by
// its text; the empty ID last.
bool naturalIdLess(const QString &a, const QString &b);

// The summary of records of file (all of them when records is null), one IdSummary per ID in
// natural order.
std::vector<IdSummary> summarise(const RecordFile &file, const std::vector<SummaryColumn> &columns,
                                 const DerivedColumns &derived,
                                 const std::vector<int> *records = nullptr);

// The mean latitude and longitude of those records that have a position; nothing when none has.
std::optional<std::pair<double, double>>
meanPosition(const RecordFile &file, const std::vector<int> &records, AngleNotation notation);

// The summary as the CSV export writes: one row per ID, code page 932 and CR LF, the headings
// in double quotes. The columns are ID, 記録数, 最初の日時, 最後の日時 and for each summarised
// column "NAME 件数", "NAME 平均", "NAME 標準偏差", "NAME 変動係数%", "NAME 最小", "NAME 中央値",
// "NAME 最大". Numbers are plain (up to 10 significant digits), an empty figure an empty field,
// times "yyyy/MM/dd HH:mm:ss".
QString summaryHeadingRow(const std::vector<SummaryColumn> &columns);
QString summaryRow(const IdSummary &summary);
// The figure as the table and the CSV write it.
QString summaryNumber(double value);
QString summaryTime(const RecordTime &time);

struct SummaryExportResult
{
    bool ok = false;
    // The classic file error number when !ok (see FileError).
    int errorNumber = 0;
    int ids = 0;
    int records = 0;
};

// Writes the summary to outPath through OutputFile (replaced only when complete).
SummaryExportResult writeSummary(const std::vector<IdSummary> &summary,
                                 const std::vector<SummaryColumn> &columns, const QString &outPath);

// The line that tells what was written: "OUT: N 件の記録を M 個の ID ごとに集計しました".
QString summaryFigures(const QString &out, const SummaryExportResult &result);

// Reads in (a download file or the program's CSV export), summarises the columns named (CSV
// headings or derived columns) and writes out: FileFailed naming the file or the column when
// anything fails; figures, when given, takes the figures.
Outcome exportSummaryFile(const QString &in, const QString &out, const QStringList &columnNames,
                          const DerivedColumns &derived, SummaryExportResult *figures = nullptr);
