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
    bool addFormula(const QString &name, const QString &text, QString *error = nullptr);
    void removeFormula(int i);
    // The user's formulas, as name and text pairs, for keeping them.
    std::vector<Column> formulas() const;

    // Column i of the record whose fields these are.
    std::optional<double> value(int i, const QStringList &fields) const;
    // Column i of every record of file (or of records, when given, in their order); NaN where
    // the value is empty. One pass that decodes only the fields the column uses.
    std::vector<double> values(int i, const RecordFile &file,
                               const std::vector<int> *records = nullptr) const;

  private:
    struct Formula;
    std::vector<Column> m_columns;
    // One per user formula, in m_columns order after the indices.
    std::vector<std::shared_ptr<Formula>> m_formulas;
};
