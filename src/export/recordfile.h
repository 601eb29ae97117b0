#pragma once

#include "recordvalues.h"

#include "core/outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A download file or the program's own CSV export of one, read back for looking at. The file is
// read whole and closed at once, so a download may replace or empty it at any time; a record is
// decoded when it is asked for. Lines follow the exports' rules (TextFileReader): a line ends at
// CR LF or a lone CR, a lone LF is data, a line is cut at TextFileReader::kMaxLineChars
// characters, and code page 932 through Cp932.
//
// What is kept beside the file's bytes does not grow with the number of lines: where records lie
// is noted once every few records (a record is found again from there), a record keeps at most
// kMaxFields fields, and the preamble, the count lines and the legend keep their first lines
// only. So a file of a million empty lines, or one line of 200 MB, costs little more than its
// bytes.
class RecordFile
{
  public:
    enum class Layout { Download, Csv };

    // The 24 fields and the few a record carries after them (the text export, too, reads no more
    // than 32 from a record); fields past these are dropped, so a line of tabs makes no thousands
    // of columns.
    static constexpr int kMaxFields = 32;
    // The preamble, the count lines and the legend each keep this many lines and about this many
    // characters at most: far more than an instrument writes there, and little beside the file
    // (a character kept takes two bytes, where the file may have had one).
    static constexpr int kMaxTextLines = 1000;
    static constexpr qsizetype kMaxTextChars = 1 << 18;

    // Reads path. On failure returns false and sets errorNumber to the classic file error number
    // (see FileError); the object is then empty.
    bool load(const QString &path, int *errorNumber = nullptr);
    // The same, from bytes already in memory.
    void parse(QByteArray bytes);

    Layout layout() const { return m_layout; }
    // DL.dat: the lines before the first count line. CSV: the lines between the two separators.
    // Its first lines only (see kMaxTextLines); preambleLeftOut() tells how many more there are.
    const QStringList &preamble() const { return m_preamble.lines; }
    qsizetype preambleLeftOut() const { return m_preamble.leftOut; }
    // Every count line ("DATA ...") met, in order, up to kMaxTextLines of them; none when the
    // file has no records part.
    const QStringList &countLines() const { return m_countLines.lines; }
    // The number that the first count line declares, or -1 when it holds none.
    int declaredCount() const { return m_declaredCount; }
    // CSV: the legend line after the second separator.
    QString legend() const { return m_legend.lines.join(u' '); }
    qsizetype byteSize() const { return m_bytes.size(); }

    int size() const { return m_size; }
    // The fields of a record as they are, empty ones included: as many as the line holds within
    // its cut, at most kMaxFields. A CSV row is unquoted first and then cut as its DL.dat line
    // was, so quoting never shortens a record.
    QStringList fields(int record) const;
    // One field of a record, or nothing when the record is shorter: for sorting and filtering,
    // which look at one column of every record and need not decode the rest.
    std::optional<QString> field(int record, int column) const;
    // The fields of a record as the file's own bytes, where that is what fields() gives: a
    // download's line of ASCII bytes (code page 932 is ASCII there) short enough not to be cut.
    // Fills out with one view per field, as many as fields() gives, each valid while the file
    // is; false, with out empty, for any other record (a CSV row, a line with bytes from 0x80 up,
    // a long line), which takes fields(). For writers that copy most fields as they are.
    //
    // A pass over the records in order keeps a Cursor and gives it each time: a record is then
    // found from the last one read rather than from the nearest note.
    struct Cursor
    {
        int record = -1;
        qsizetype start = 0;
    };
    bool asciiFields(int record, std::vector<QByteArrayView> &out, Cursor *cursor = nullptr) const;
    // For passes that read a few fields of every record: the record's line is decoded once, and
    // its fields are views of it (of the unquoted fields of a CSV row), cut as fields() cuts
    // them. Keep one for the pass; in record order each record is found from the last.
    class FieldViews
    {
      public:
        // The field, or an empty view when the record is shorter.
        QStringView at(int field) const
        {
            return field < static_cast<int>(m_fields.size()) ? m_fields[field] : QStringView();
        }

      private:
        friend class RecordFile;
        std::vector<QStringView> m_fields;
        QString m_line;
        QStringList m_unquoted;
        Cursor m_cursor;
    };
    void readFields(int record, FieldViews &views) const;
    // The record's line as the file holds it, decoded.
    QString text(int record) const;
    // The most fields any record has (at most kMaxFields).
    int maxFields() const { return m_maxFields; }

  private:
    struct Span
    {
        qsizetype start;
        qsizetype length;
    };
    // Where record `first` starts; the records up to the next block are found from there.
    struct Block
    {
        qsizetype start;
        int first;
    };
    // Lines kept as text, the first ones only.
    struct KeptLines
    {
        QStringList lines;
        qsizetype chars = 0;
        qsizetype leftOut = 0;
    };
    struct CsvMark;

    void parseDownload();
    void parseCsv(qsizetype rowsStart);
    void addRecord(qsizetype start, qsizetype end);
    void keep(KeptLines &kept, Span span, bool csvRow = false);
    Span recordSpan(int record, Cursor *cursor = nullptr) const;
    QString decoded(Span span) const;
    bool isCsvExtra(qsizetype start, qsizetype end, qsizetype next) const;
    QStringList csvFields(Span span) const;

    QByteArray m_bytes;
    Layout m_layout = Layout::Download;
    KeptLines m_preamble;
    KeptLines m_countLines;
    KeptLines m_legend;
    qsizetype m_keptChars = 0;
    int m_declaredCount = -1;
    std::vector<Block> m_blocks;
    int m_size = 0;
    // CSV: where the rows end (the separator's line).
    qsizetype m_rowsEnd = 0;
    int m_maxFields = 0;
};

// The notation in which file's positions are read: chosen itself unless it is Guess, else the
// one NotationVote decides from all the file's records, whichever of them are shown or written.
AngleNotation notationOf(const RecordFile &file, AngleNotation chosen = AngleNotation::Guess);

// Reads in for a conversion (the summary, the GIS exports): a download file or the program's
// CSV export. FileFailed naming in and its error when it cannot be read, or when it is neither:
// anything else would pass for a download without records and give an empty output.
Outcome loadConvertible(RecordFile &file, const QString &in);

// Splits one row of the program's CSV export: commas separate, a field in double quotes may hold
// commas and doubled quotes.
QStringList splitCsvRow(QStringView row);

// What a classic file error number means, in a few words for messages.
QString describeFileError(int number);
