#pragma once

#include <QString>

// Only the half-width blank U+0020 counts here: QString::trimmed() would also eat TAB, CR, LF
// and the full-width blank U+3000, which the settings keep.
QString trimBlanks(const QString &text);
QString removeBlanks(const QString &text);
