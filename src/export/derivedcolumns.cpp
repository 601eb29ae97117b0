/*
 * Computes extra columns for each record: six fixed vegetation indices from the three band values,
 * and user formulas evaluated by the muparser library. A user's text is first turned into an
 * expression the library reads: full-width characters become ASCII, and each record heading
 * becomes an identifier of the form _cN. A table maps each byte of that expression back to a
 * character of the user's text, so the library's error positions can be reported in the user's
 * terms. Each Formula owns a parser whose variables point into its own storage: evaluating copies
 * a record's numbers into that storage and then runs the parser. Single values come from the
 * value() overloads, and whole columns come from values() and allValues(), which decode each
 * record once through FieldReader. loadFormulas and saveFormulas keep the user formulas in an INI
 * array.
 */
#include "derivedcolumns.h"

#include "muparserapi.h"
#include "recordcolumns.h"
#include "recordfile.h"
#include "recordvalues.h"

#include "files/downloadgrammar.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace {

// The output values 1 to 3 are the green, red and near-infrared bands.
constexpr int kGreen = columnOf(ColumnRole::Output);
// Red and near infrared are taken to be the two fields right after green: if green is column c,
// red is c + 1 and infrared is c + 2.
constexpr int kRed = kGreen + 1;
constexpr int kInfrared = kGreen + 2;

// The table's order is the column order: a column index i below kIndexCount calls
// kIndices[i].compute, and the constructor adds the headings in the same order.
struct Index
{
    const char16_t *name;
    const char16_t *formula;
    double (*compute)(double g, double r, double ir);
};

// Each returns NaN for a zero denominator; the caller turns every non-finite result into empty.
double ratio(double numerator, double denominator)
{
    // Only an exact zero counts: a tiny denominator gives a large but finite value. NaN passes
    // through the SAVI factor, since 1.5 * NaN is still NaN.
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

// Maps NaN and both infinities to empty, so a caller never sees a non-finite value.
std::optional<double> finiteOrEmpty(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A record with fewer fields than column gives empty rather than an out-of-range access.
std::optional<double> numberAt(const QStringList &fields, int column)
{
    return column < fields.size() ? readNumber(fields[column]) : std::nullopt;
}

double notANumber()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// What the expression library calls field column. The prefix is refused in the user's text, so
// no name the user writes can reach a field other than through its heading.
std::string identifierOf(int column)
{
    // For example, column 12 becomes "_c12".
    return "_c" + std::to_string(column);
}

bool isReservedWord(QStringView word)
{
    // "_c" followed by a digit is reserved, so "_c3x" is refused while "_cat" and a bare "_c" pass
    // through to the library.
    return word.size() > 2 && word.startsWith(u"_c") && word[2].isDigit();
}

// Full-width forms as a Japanese input method types them, read as the ASCII the expression
// library knows. One character for one, so positions in the user's text stay as they are.
QChar asciiForm(QChar c)
{
    const char16_t u = c.unicode();
    // The full-width ASCII block sits 0xFEE0 above ASCII, so full-width 'Ａ' (U+FF21) becomes 'A'
    // (U+0041).
    if (u >= 0xFF01 && u <= 0xFF5E)
        return QChar(u - 0xFEE0);
    switch (u) {
    case 0x3000:
        return u' ';
    case 0x2212: // minus sign
        return u'-';
    case 0x00D7: // multiplication sign
        return u'*';
    case 0x00F7: // division sign
        return u'/';
    default:
        return c;
    }
}

bool isWordChar(QChar c)
{
    // In ASCII only letters, digits and the underscore join a word. Outside ASCII any letter or
    // number does, so a heading such as 出力値3 reads as one word.
    if (c.unicode() < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_';
    return c.isLetterOrNumber();
}

// The record's headings, longest first, so 出力値3 is taken whole and never as a shorter name.
const std::vector<int> &headingsLongestFirst()
{
    // Built once on first use. The stable sort keeps the table order among headings of equal
    // length.
    static const std::vector<int> order = [] {
        std::vector<int> columns(kRecordColumnCount);
        for (int i = 0; i < kRecordColumnCount; ++i)
            columns[i] = i;
        std::stable_sort(columns.begin(), columns.end(), [](int a, int b) {
            return kRecordColumns[a].name().size() > kRecordColumns[b].name().size();
        });
        return columns;
    }();
    return order;
}

// A refusal: what is wrong, and where in the user's text (0-based; the text's length for its
// end; -1 when nowhere in particular).
struct Refusal
{
    QString what;
    int position = -1;
};

QString describe(const Refusal &refusal, qsizetype length)
{
    // A position of -1 names no place, one at or past the end says "end of formula", and any other
    // position is shown 1-based: position 4 prints as 5 文字目.
    if (refusal.position < 0)
        return QStringLiteral("式を読めません: %1").arg(refusal.what);
    if (refusal.position >= length)
        return QStringLiteral("式を読めません: %1（式の終わり）").arg(refusal.what);
    return QStringLiteral("式を読めません: %1（%2 文字目）")
        .arg(refusal.what)
        .arg(refusal.position + 1);
}

// The user's text as the expression library reads it: headings replaced by identifiers, and for
// each byte the position in the user's text it came from (one more entry for the end).
struct Rewritten
{
    std::string expression;
    std::vector<int> origin;
    // The fields used, in the order they first appear.
    std::vector<int> columns;
};

std::variant<Rewritten, Refusal> rewrite(const QString &userText)
{
    QString text = userText;
    // Each character is replaced by exactly one character, so p below is still a position in the
    // user's text.
    for (QChar &c : text)
        c = asciiForm(c);
    const int n = static_cast<int>(text.size());
    Rewritten out;
    // Every byte appended records the same source position. A heading at position 3 rewritten to
    // "_c12" adds four origin entries, all of them 3.
    auto append = [&out](const std::string &bytes, int from) {
        out.expression += bytes;
        out.origin.insert(out.origin.end(), bytes.size(), from);
    };
    int p = 0;
    while (p < n) {
        const QChar c = text[p];
        if (!isWordChar(c)) {
            // Operators, brackets and spaces are copied byte for byte. Any other non-ASCII
            // character cannot be passed to the library as a single byte, so it is refused.
            if (c.unicode() >= 0x80)
                return Refusal{QStringLiteral("使えない文字「%1」があります").arg(c), p};
            append(std::string(1, static_cast<char>(c.unicode())), p);
            ++p;
            continue;
        }
        // A word: a heading that ends where the word ends, or a name the library must know.
        const QStringView rest = QStringView(text).mid(p);
        int matched = -1;
        for (const int column : headingsLongestFirst()) {
            const QStringView heading = kRecordColumns[column].name();
            // A heading must end where the word ends. Otherwise a longer, unknown word that merely
            // begins with a heading would be read as the heading plus a stray name.
            if (rest.startsWith(heading) &&
                (heading.size() == rest.size() || !isWordChar(rest[heading.size()]))) {
                matched = column;
                break;
            }
        }
        if (matched >= 0) {
            if (!kRecordColumns[matched].numeric)
                return Refusal{QStringLiteral("「%1」は数値の列ではありません")
                                   .arg(kRecordColumns[matched].name()),
                               p};
            append(identifierOf(matched), p);
            // A field named twice gets one variable, bound once in Formula.
            if (std::find(out.columns.begin(), out.columns.end(), matched) == out.columns.end())
                out.columns.push_back(matched);
            p += static_cast<int>(kRecordColumns[matched].name().size());
            continue;
        }
        int q = p;
        while (q < n && isWordChar(text[q]))
            ++q;
        const QStringView word = QStringView(text).mid(p, q - p);
        const bool ascii =
            std::all_of(word.begin(), word.end(), [](QChar w) { return w.unicode() < 0x80; });
        // Words that match no heading go to the library unchanged (function names such as sqrt)
        // only if they are plain ASCII and not reserved. A non-ASCII word can only be a misspelt
        // heading, and a reserved one could reach a field by another route.
        if (!ascii || isReservedWord(word))
            return Refusal{QStringLiteral("「%1」という列はありません").arg(word), p};
        for (int k = p; k < q; ++k)
            append(std::string(1, static_cast<char>(text[k].unicode())), k);
        p = q;
    }
    // The extra entry lets a library position equal to the expression's length map to the user
    // text's end.
    out.origin.push_back(n);
    return out;
}

// The library's message without its own position (which counts in the rewritten text) and with
// the user's headings in place of the identifiers.
QString messageOf(const char *libraryMessage)
{
    QString message = QString::fromUtf8(libraryMessage);
    static const QRegularExpression position(
        QStringLiteral("\\s*(found )?at (expression )?position -?\\d+"));
    // Drops "at position N" phrases, optionally preceded by "found" and/or "expression", because
    // those positions count bytes of the rewritten text.
    message.remove(position);
    static const QRegularExpression identifier(QStringLiteral("\\b_c(\\d+)\\b"));
    QString out;
    qsizetype last = 0;
    for (auto it = identifier.globalMatch(message); it.hasNext();) {
        const auto match = it.next();
        const int column = match.captured(1).toInt();
        // An identifier past the last record column is left as written.
        if (column >= kRecordColumnCount)
            continue;
        out += QStringView(message).mid(last, match.capturedStart() - last);
        out += kRecordColumns[column].name();
        last = match.capturedEnd();
    }
    out += QStringView(message).mid(last);
    return out;
}

} // namespace

struct DerivedColumns::Formula
{
    // Members are initialised in declaration order, so columns is filled before storage is sized
    // from it. The expression is kept as a member because the parser is handed its c_str().
    Formula(const MuParserApi &api, std::vector<int> fieldColumns, std::string text)
        : mu(api), parser(api.mupCreate(muBASETYPE_FLOAT)), columns(std::move(fieldColumns)),
          expression(std::move(text)), storage(columns.size(), 0.0)
    {
        // The parser holds the addresses of storage's elements: storage is never resized.
        for (size_t k = 0; k < columns.size(); ++k)
            mu.mupDefineVar(parser, identifierOf(columns[k]).c_str(), &storage[k]);
        mu.mupSetExpr(parser, expression.c_str());
    }
    // A copy binds its own storage rather than the original's.
    Formula(const Formula &other) : Formula(other.mu, other.columns, other.expression) {}
    Formula &operator=(const Formula &) = delete;
    // Assignment is deleted because mu is a reference and parser a const handle, so neither could
    // be rebound.
    ~Formula() { mu.mupRelease(parser); }

    // What the library says against the expression, where its position counts in the rewritten
    // text: from setting it, or else from the first evaluation, where the library parses it.
    struct Complaint
    {
        QString message;
        int position;
    };
    std::optional<Complaint> complaint()
    {
        // An error from setting the expression is reported at once. Otherwise one evaluation with
        // every variable at 0.0 makes the library parse the text and show any error.
        if (!mu.mupError(parser)) {
            mu.mupEval(parser);
            if (!mu.mupError(parser))
                return std::nullopt;
        }
        return Complaint{messageOf(mu.mupGetErrorMsg(parser)),
                         static_cast<int>(mu.mupGetErrorPos(parser))};
    }

    int resultCount()
    {
        int count = 0;
        // Comma-separated expressions give a count above 1. An error gives 0, which addFormula
        // refuses too.
        mu.mupEvalMulti(parser, &count);
        return mu.mupError(parser) ? 0 : count;
    }

    double evaluate()
    {
        const double result = mu.mupEval(parser);
        // Both an evaluation error and an infinite result become NaN, the same value an empty
        // operand gives in compute.
        if (mu.mupError(parser))
            return notANumber();
        return std::isfinite(result) ? result : notANumber();
    }

    const MuParserApi &mu;
    const muParserHandle_t parser;
    std::vector<int> columns;
    std::string expression;
    std::vector<double> storage;
};

DerivedColumns::DerivedColumns()
{
    // Only the indices are added here, so m_formulas starts empty and m_formulas[k] always pairs
    // with m_columns[kIndexCount + k].
    for (const Index &index : kIndices)
        m_columns.push_back({QString::fromUtf16(index.name), QString::fromUtf16(index.formula)});
}

DerivedColumns::~DerivedColumns() = default;

DerivedColumns::DerivedColumns(const DerivedColumns &other) : m_columns(other.m_columns)
{
    // Each Formula is copied through its copy constructor, so the copy has parsers of its own.
    for (const auto &formula : other.m_formulas)
        m_formulas.push_back(std::make_unique<Formula>(*formula));
}

DerivedColumns &DerivedColumns::operator=(const DerivedColumns &other)
{
    if (this != &other) {
        // The copy is built before anything is moved, so if copying throws, *this is left as it
        // was.
        DerivedColumns copy(other);
        m_columns = std::move(copy.m_columns);
        m_formulas = std::move(copy.m_formulas);
    }
    return *this;
}

const DerivedColumns &DerivedColumns::indices()
{
    // Built once, on first call.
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

bool DerivedColumns::addFormula(const QString &name, const QString &text, QString *error)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The trimmed name is the one checked against record headings and existing columns, and the
    // one stored.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return refuse(QStringLiteral("式の名前がありません"));
    for (const RecordColumn &column : kRecordColumns)
        if (column.name() == trimmed)
            return refuse(QStringLiteral("「%1」は記録の列の名前です").arg(trimmed));
    if (indexOf(trimmed) >= 0)
        return refuse(QStringLiteral("「%1」という列はもうあります").arg(trimmed));
    if (text.trimmed().isEmpty())
        return refuse(QStringLiteral("式がありません"));

    auto rewritten = rewrite(text);
    if (const auto *refusal = std::get_if<Refusal>(&rewritten))
        return refuse(describe(*refusal, text.size()));
    Rewritten &r = std::get<Rewritten>(rewritten);
    QString unloaded;
    // If the library cannot be loaded, the formula is refused with the reason loadMuParser wrote
    // into unloaded.
    const MuParserApi *mu = loadMuParser(&unloaded);
    if (!mu)
        return refuse(
            QStringLiteral("式を計算するライブラリ muparser を読み込めません: %1").arg(unloaded));
    auto formula = std::make_unique<Formula>(*mu, r.columns, r.expression);
    if (const auto complaint = formula->complaint()) {
        const int at = complaint->position;
        // The library's byte position is mapped to a user position through origin, clamped to the
        // last entry. A four-character heading rewritten to "_c12" followed by " +" gives origin
        // [0,0,0,0,4,5,6], so library position 5 becomes user position 5, shown as 6 文字目.
        const int position =
            at < 0 ? -1 : r.origin[std::min<size_t>(static_cast<size_t>(at), r.origin.size() - 1)];
        return refuse(describe({complaint->message, position}, text.size()));
    }
    if (formula->resultCount() != 1)
        return refuse(describe(
            {QStringLiteral("式は一つだけにしてください（「,」で区切れません）")}, text.size()));
    // Marked as not built in. It is appended after any earlier formulas, keeping the pairing with
    // m_formulas.
    m_columns.push_back({trimmed, text, false});
    m_formulas.push_back(std::move(formula));
    return true;
}

void DerivedColumns::removeFormula(int i)
{
    // The built-in indices and out-of-range indices are ignored.
    if (i < kIndexCount || i >= size())
        return;
    m_columns.erase(m_columns.begin() + i);
    // m_formulas has no entries for the indices, hence the offset.
    m_formulas.erase(m_formulas.begin() + (i - kIndexCount));
}

std::vector<DerivedColumns::Column> DerivedColumns::formulas() const
{
    // Everything after the indices, in the order the formulas were added.
    return {m_columns.begin() + kIndexCount, m_columns.end()};
}

std::optional<double> DerivedColumns::value(int i, const QStringList &fields) const
{
    if (i < kIndexCount) {
        const auto g = numberAt(fields, kGreen);
        const auto r = numberAt(fields, kRed);
        const auto ir = numberAt(fields, kInfrared);
        // All three bands must be numbers, even for an index that uses only two of them.
        if (!g || !r || !ir)
            return std::nullopt;
        return finiteOrEmpty(kIndices[i].compute(*g, *r, *ir));
    }
    // This writes into the formula's storage through the pointer, which is why a const object
    // still cannot be evaluated from two threads.
    Formula &formula = *m_formulas[i - kIndexCount];
    for (size_t k = 0; k < formula.columns.size(); ++k) {
        const auto number = numberAt(fields, formula.columns[k]);
        if (!number)
            return std::nullopt;
        formula.storage[k] = *number;
    }
    return finiteOrEmpty(formula.evaluate());
}

std::optional<double> DerivedColumns::value(int i, const std::optional<double> *numbers) const
{
    if (i < kIndexCount) {
        const auto &g = numbers[kGreen];
        const auto &r = numbers[kRed];
        const auto &ir = numbers[kInfrared];
        if (!g || !r || !ir)
            return std::nullopt;
        return finiteOrEmpty(kIndices[i].compute(*g, *r, *ir));
    }
    Formula &formula = *m_formulas[i - kIndexCount];
    for (size_t k = 0; k < formula.columns.size(); ++k) {
        // numbers is indexed by field column directly, so it must hold an entry for every column a
        // formula names.
        const auto &number = numbers[formula.columns[k]];
        if (!number)
            return std::nullopt;
        formula.storage[k] = *number;
    }
    return finiteOrEmpty(formula.evaluate());
}

// The numbers of a few fields of one record at a time, the record decoded once rather than field
// by field.
class DerivedColumns::FieldReader
{
  public:
    FieldReader(const RecordFile &file, std::vector<int> columns)
        : m_file(file), m_columns(std::move(columns))
    {}

    void read(int record)
    {
        // Only the columns this reader was given are cleared and refilled. The numbers of any
        // other column are never set.
        for (const int column : m_columns)
            m_numbers[column].reset();
        if (m_columns.empty())
            return;
        // One decode of the record's line serves all the columns read below, whatever number of
        // them.
        m_file.readFields(record, m_fields);
        for (const int column : m_columns)
            m_numbers[column] = readNumber(m_fields.at(column));
    }

    const std::optional<double> &number(int column) const { return m_numbers[column]; }

  private:
    const RecordFile &m_file;
    std::vector<int> m_columns;
    RecordFile::FieldViews m_fields;
    // Indexed by field column, so number(c) holds a value only for a column passed to the
    // constructor.
    std::array<std::optional<double>, kRecordColumnCount> m_numbers;
};

std::vector<int> DerivedColumns::fieldsUsed(int i) const
{
    if (i < kIndexCount)
        return {kGreen, kRed, kInfrared};
    return m_formulas[i - kIndexCount]->columns;
}

double DerivedColumns::compute(int i, const FieldReader &fields) const
{
    if (i < kIndexCount) {
        const auto &g = fields.number(kGreen);
        const auto &r = fields.number(kRed);
        const auto &ir = fields.number(kInfrared);
        if (!g || !r || !ir)
            return notANumber();
        // Empty values become NaN, so the result vector can hold every record.
        return finiteOrEmpty(kIndices[i].compute(*g, *r, *ir)).value_or(notANumber());
    }
    Formula &formula = *m_formulas[i - kIndexCount];
    for (size_t k = 0; k < formula.columns.size(); ++k) {
        const auto &number = fields.number(formula.columns[k]);
        if (!number)
            return notANumber();
        formula.storage[k] = *number;
    }
    // evaluate already turns errors and infinities into NaN.
    return formula.evaluate();
}

std::vector<double> DerivedColumns::values(int i, const RecordFile &file,
                                           const std::vector<int> *records) const
{
    // Without records, every record of the file is taken in file order, 0 to size() - 1.
    const int count = records ? static_cast<int>(records->size()) : file.size();
    std::vector<double> out(count);
    FieldReader fields(file, fieldsUsed(i));
    for (int n = 0; n < count; ++n) {
        fields.read(records ? (*records)[n] : n);
        out[n] = compute(i, fields);
    }
    return out;
}

std::vector<std::vector<double>> DerivedColumns::allValues(const RecordFile &file,
                                                           const std::vector<int> *records) const
{
    const int count = records ? static_cast<int>(records->size()) : file.size();
    std::vector<std::vector<double>> out(size(), std::vector<double>(count));
    std::vector<int> used;
    for (int i = 0; i < size(); ++i)
        for (const int column : fieldsUsed(i))
            used.push_back(column);
    FieldReader fields(file, std::move(used));
    for (int n = 0; n < count; ++n) {
        fields.read(records ? (*records)[n] : n);
        for (int i = 0; i < size(); ++i)
            out[i][n] = compute(i, fields);
    }
    return out;
}

QStringList loadFormulas(const QString &iniPath, DerivedColumns &columns)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    QStringList skipped;
    const int count = settings.beginReadArray(QStringLiteral("formulas"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString name = settings.value(QStringLiteral("name")).toString();
        // No error text is asked for, only the name of a formula that fails. Formulas are added in
        // file order, so of two with the same name the later one is skipped.
        if (!columns.addFormula(name, settings.value(QStringLiteral("text")).toString()))
            skipped.append(name);
    }
    settings.endArray();
    return skipped;
}

bool saveFormulas(const QString &iniPath, const DerivedColumns &columns)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    // The old group is removed first, so a shorter list leaves no stale entries behind.
    settings.remove(QStringLiteral("formulas"));
    const std::vector<DerivedColumns::Column> formulas = columns.formulas();
    settings.beginWriteArray(QStringLiteral("formulas"), static_cast<int>(formulas.size()));
    for (int i = 0; i < static_cast<int>(formulas.size()); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("name"), formulas[i].name);
        settings.setValue(QStringLiteral("text"), formulas[i].formula);
    }
    settings.endArray();
    // sync() writes the file now, so status() reports how that write went.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
