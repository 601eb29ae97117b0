/*
 * Splits one "key = v1, v2, ..." line into a key and up to 17 values, then stores the first values
 * into Condition fields through a table of member pointers. The key is every non-blank character
 * before the first "=". The values are the comma-separated pieces after it, with blanks removed.
 * The first table entry whose key equals the line's key writes its fields. A key that is not in
 * the table changes nothing.
 */
#include "conditionline.h"

#include "core/records.h"

#include <array>

namespace {

struct KeyFields
{
    const char *key;
    // values[i] goes to fields[i]; a null pointer leaves that value unused.
    std::array<QString Condition::*, 3> fields;
};

// In the order the instrument's keys are looked up; a key fills up to three fields in turn.
const KeyFields kKeys[] = {
    {"JST", {&Condition::SD, &Condition::ST, nullptr}},
    {"SP", {&Condition::SP1, &Condition::SP2, nullptr}},
    {"UPOFFSET", {&Condition::DU1, &Condition::DU2, &Condition::DU3}},
    {"DNOFFSET", {&Condition::DD1, &Condition::DD2, &Condition::DD3}},
    {"UPGAIN", {&Condition::GN1, &Condition::GN2, &Condition::GN3}},
    {"DNGAIN", {&Condition::GN4, &Condition::GN5, &Condition::GN6}},
    {"AV", {&Condition::AV, nullptr, nullptr}},
    {"RE", {&Condition::RE, nullptr, nullptr}},
    {"CA", {&Condition::CA, nullptr, nullptr}},
    {"WT", {&Condition::WT1, &Condition::WT2, &Condition::WT3}},
    {"AP", {&Condition::AP, nullptr, nullptr}},
    {"CS", {&Condition::CS, nullptr, nullptr}},
    {"SN", {&Condition::SN, nullptr, nullptr}},
    {"CM", {&Condition::CM1, &Condition::CM2, nullptr}},
    {"LP", {&Condition::LP, nullptr, nullptr}},
    {"LV", {&Condition::LV, nullptr, nullptr}},
    {"AI", {&Condition::AI, nullptr, nullptr}},
    {"LX", {&Condition::LX, nullptr, nullptr}},
    {"TH", {&Condition::TH, nullptr, nullptr}},
    {"LL", {&Condition::LL, nullptr, nullptr}},
    {"LA", {&Condition::LA, nullptr, nullptr}},
    {"SM", {&Condition::SM, nullptr, nullptr}},
    {"LB", {&Condition::LB, nullptr, nullptr}},
};

// Values past this count are still counted at each comma but never stored. Only the first three
// can reach a field.
constexpr int kValueSlots = 17;

} // namespace

void parseConditionLine(Condition &cond, const QString &text)
{
    const QChar blank(u' ');
    QString key;
    std::array<QString, kValueSlots> values;
    const qsizetype eq = text.indexOf(u'=');
    // With no "=", the whole line is the key and every value stays empty, so a matching key
    // empties its fields.
    for (qsizetype i = 0; i < (eq < 0 ? text.size() : eq); ++i)
        if (text.at(i) != blank)
            key += text.at(i);
    if (eq >= 0) {
        int index = 0;
        QString current;
        for (qsizetype i = eq + 1; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u',') {
                if (index < kValueSlots)
                    values[index] = current;
                ++index;
                current.clear();
            } else if (c != blank && index < kValueSlots) {
                current += c;
            }
        }
        // The text after the last comma is the final value: "1,2" gives "1" and "2", and "1,"
        // gives "1" and an empty second value.
        if (index < kValueSlots)
            values[index] = current;
    }

    for (const KeyFields &entry : kKeys) {
        if (key != QLatin1String(entry.key))
            continue;
        for (int i = 0; i < 3; ++i)
            if (entry.fields[i])
                cond.*(entry.fields[i]) = values[i];
        return;
    }
}
