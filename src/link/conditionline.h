#pragma once

#include <QString>

struct Condition;

// One line of the instrument's "gc" reply, key "=" values separated by ",", into the record
// fields its key names. Blanks are dropped; an unknown key or "VER" changes nothing; a value the
// line does not carry empties its field, and values beyond the 17th are ignored.
void parseConditionLine(Condition &cond, const QString &text);
