#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class RecordFile;

// Columns computed from a record's numeric fields: the vegetation indices from the three output
// values (green 550 nm, red 650 nm, near infrared 880 nm), and the user's own formulas over any
// numeric column named by its CSV heading. A value is empty, never 0, NaN or an infinity, when an
// operand is not a number or a denominator is 0.
class DerivedColumns
{
  public:
    struct Column
    {
        // The heading: "NDVI", …, or the name the user gave.
        QString name;
        // The formula as written: the index's definition, or the user's own text.
        QString formula;
        bool builtIn = true;
    };

    // The six indices, NDVI, GNDVI, RVI, GRVI, SAVI and WDRVI, in that order.
    DerivedColumns();
    ~DerivedColumns();
    DerivedColumns(const DerivedColumns &other);
    DerivedColumns &operator=(const DerivedColumns &other);

    // The indices alone (the GIS exports of the command line carry these).
    static const DerivedColumns &indices();
    static constexpr int kIndexCount = 6;

    int size() const { return static_cast<int>(m_columns.size()); }
    const Column &column(int i) const { return m_columns[i]; }
    // The column named name, or -1.
    int indexOf(QStringView name) const;

    // Adds a user's formula under name. A formula that does not parse, or a name that is empty or
    // taken by a field or another column, is refused: false, and error (when given) says why,
    // with the parser's message and the position in text (1-based characters).
    //
    // The text names numeric fields by their CSV headings (出力値3, 下3, No. ...); full-width
    // digits, letters, operators and spaces read as their ASCII forms. Operators and functions
    // are the expression library's (+ - * / ^, sqrt, ln, log10, abs, min, max, ...).
    bool addFormula(const QString &name, const QString &text, QString *error = nullptr);
    void removeFormula(int i);
    // The user's formulas, as name and text pairs, for keeping them.
    std::vector<Column> formulas() const;

    // A formula's evaluation writes its variables' storage, so one DerivedColumns is not to be
    // evaluated from several threads at once; a copy of it may be.
    //
    // Column i of the record whose fields these are.
    std::optional<double> value(int i, const QStringList &fields) const;
    // The same from the record's numbers already read: numbers[c] is readNumber of field c, or
    // empty when the record has no field c; one for each of the kRecordColumnCount fields. For
    // writers that read every number field anyway and compute every column of each record.
    std::optional<double> value(int i, const std::optional<double> *numbers) const;
    // Column i of every record of file (or of records, when given, in their order); NaN where
    // the value is empty. One pass that reads each record's line once and converts only the
    // fields the column uses.
    std::vector<double> values(int i, const RecordFile &file,
                               const std::vector<int> *records = nullptr) const;
    // Every column at once, as values(i) gives each: one pass that decodes each record once.
    std::vector<std::vector<double>> allValues(const RecordFile &file,
                                               const std::vector<int> *records = nullptr) const;

  private:
    struct Formula;
    class FieldReader;
    // The fields column i reads.
    std::vector<int> fieldsUsed(int i) const;
    // Column i from the numbers of the fields it uses; NaN when empty.
    double compute(int i, const FieldReader &fields) const;
    std::vector<Column> m_columns;
    // One per user formula, in m_columns order after the indices. Each holds its own parser
    // and the storage that parser's variables are bound to, so copies never share them.
    std::vector<std::unique_ptr<Formula>> m_formulas;
};

// The user's formulas are kept in an INI file (viewer.ini of the program folder), group
// "formulas", as an array of name and text.

// Adds the formulas kept in iniPath to columns. One that no longer parses, or whose name is
// taken, is left out; its name is returned.
QStringList loadFormulas(const QString &iniPath, DerivedColumns &columns);
// Writes columns' user formulas to iniPath in place of those kept, leaving the file's other groups
// alone. False when the file cannot be written.
bool saveFormulas(const QString &iniPath, const DerivedColumns &columns);
