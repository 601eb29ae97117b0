/*
 * Trims or strips only U+0020 blanks; trimBlanks walks inward from both ends, so an all-blank text
 * gives an empty string.
 */
#include "blanks.h"

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

QString removeBlanks(const QString &text)
{
    QString out = text;
    out.remove(u' ');
    return out;
}
