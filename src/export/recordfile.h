#pragma once

#include "recordvalues.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A download file or the program's own CSV export of one, read back for looking at. The file is
// read whole and closed at once, so a download may replace or empty it at any time; only where
// each record lies is noted, and a record is decoded when it is asked for. Lines follow the
// exports' rules (TextFileReader): a line ends at CR LF or a lone CR, a lone LF is data, a line is
// cut at TextFileReader::kMaxLineChars characters, and code page 932 through Cp932.
class RecordFile
{
  public:
    enum class Layout { Download, Csv };

    // Reads path. On failure returns false and sets errorNumber to the classic file error number
    // (see FileError); the object is then empty.
    bool load(const QString &path, int *errorNumber = nullptr);
    // The same, from bytes already in memory.
    void parse(QByteArray bytes);

    Layout layout() const { return m_layout; }
    // DL.dat: the lines before the first count line. CSV: the lines between the two separators.
    const QStringList &preamble() const { return m_preamble; }
    // Every count line ("DATA ...") met, in order; none when the file has no records part.
    const QStringList &countLines() const { return m_countLines; }
    // The number that the first count line declares, or -1 when it holds none.
    int declaredCount() const { return m_declaredCount; }
    // CSV: the legend line after the second separator.
    const QString &legend() const { return m_legend; }
    qsizetype byteSize() const { return m_bytes.size(); }

    int size() const { return static_cast<int>(m_records.size()); }
    // The fields of a record as they are: as many as the line holds, empty ones included.
    QStringList fields(int record) const;
    // One field of a record, or nothing when the record is shorter: for sorting and filtering,
    // which look at one column of every record and need not decode the rest.
    std::optional<QString> field(int record, int column) const;
    // The record's line as the file holds it, decoded.
    QString text(int record) const { return line(m_records[record]); }
    // The most fields any record has.
    int maxFields() const { return m_maxFields; }

  private:
    struct Span
    {
        qsizetype start;
        qsizetype length;
    };

    void parseDownload(const std::vector<Span> &lines);
    void parseCsv(const std::vector<Span> &lines);
    QString line(Span span) const;
    void addRecord(Span span);

    QByteArray m_bytes;
    Layout m_layout = Layout::Download;
    QStringList m_preamble;
    QStringList m_countLines;
    int m_declaredCount = -1;
    QString m_legend;
    std::vector<Span> m_records;
    int m_maxFields = 0;
};

// The notation in which file's positions are read: chosen itself unless it is Guess, else the
// one NotationVote decides from all the file's records, whichever of them are shown or written.
AngleNotation notationOf(const RecordFile &file, AngleNotation chosen = AngleNotation::Guess);

// Splits one row of the program's CSV export: commas separate, a field in double quotes may hold
// commas and doubled quotes.
QStringList splitCsvRow(QStringView row);

// What a classic file error number means, in a few words for messages.
QString describeFileError(int number);
