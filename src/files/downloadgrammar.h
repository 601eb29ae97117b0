#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// The layout of DL.dat, in the one place that the download, both exports and the viewer take it
// from:
//   preamble lines;
//   the count line: "DATA", two characters that nobody reads, then the number of records;
//   the instrument's column line, which is no record (the exports write their own heading in
//   its place);
//   the records, their fields separated by TAB.
// The readers disagree on some finer points (which count a count line gives, whether the line
// after a count line may itself be one); each such rule is named below, and each reader keeps its
// own, so nothing that any of them writes or shows changes.
namespace DownloadGrammar {

// A count line starts with "DATA", upper case; the fifth and sixth characters are not examined.
bool isCountLine(QStringView line);
// The same on a line's code page 932 bytes, for readers that decode only what they show. "DATA"
// is single-byte there, and the first byte of a line is never the second half of a character, so
// the bytes answer as the decoded line would.
bool isCountLine(QByteArrayView line);

// The count as the count line writes it: from the seventh character on, half-width blanks removed
// at both ends (TAB and the full-width blank stay). The download shows this text as the total.
QString countText(QStringView countLine);

// The count the download works to, read from countText(): the leading decimal number (sign,
// fraction and exponent included), half-width blanks and TABs anywhere ignored; 0 when the text
// does not start with a number. A negative count ends the transfer at once.
double countValue(QStringView countText);

// The count the viewer reports: the text from the seventh character on, with any white space
// (TAB and the full-width blank included) removed at both ends, read as a whole decimal number
// that fits an int; -1 when it is not one. Stricter than countValue() on purpose: the viewer
// says "no count" rather than guess one.
int declaredCount(QStringView countLine);

// Fields of a record. TAB is never the second byte of a double-byte character, so the byte form
// splits undecoded lines safely.
inline constexpr char16_t kFieldSeparator = u'\t';
inline constexpr char kFieldSeparatorByte = '\t';

// A record's fields as they are, empty ones included.
QStringList splitFields(QStringView record);

// The CSV export's line between its rows and the preamble, and between the preamble and the
// legend; the viewer finds a CSV export by it.
inline constexpr QStringView kCsvSeparator = u"========================================";

enum class LineKind { Preamble, Count, Column, Record };

// Names DL.dat's lines in order as the exports and the viewer read them: lines up to the first
// count line are preamble, the line after every count line is a column line whatever it holds,
// and every other line after the first count line is a record, or a further count line.
// (The download itself counts differently: it takes a count line wherever one comes, the line
// after a count line included, and counts the column line among its lines.)
class LineWalk
{
  public:
    LineKind next(QStringView line) { return classify(isCountLine(line)); }
    LineKind next(QByteArrayView line) { return classify(isCountLine(line)); }

  private:
    LineKind classify(bool countLine);

    bool m_inRecords = false;
    bool m_columnNext = false;
};

} // namespace DownloadGrammar
