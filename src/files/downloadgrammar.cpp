/*
 * Carries out DownloadGrammar's readings of DL.dat lines: count-line tests on text and on bytes,
 * three ways of reading the count, field splitting, and LineWalk's two-flag state that names each
 * line in turn.
 */
#include "downloadgrammar.h"

#include "core/blanks.h"

#include <QLocale>
#include <QRegularExpression>

namespace DownloadGrammar {

static_assert(kCsvSeparator.size() == 40);

namespace {

constexpr QStringView kCountMark = u"DATA";
// The seventh character: four for "DATA" plus two unread ones.
constexpr qsizetype kCountStart = 6;

} // namespace

bool isCountLine(QStringView line)
{
    return line.startsWith(kCountMark);
}

bool isCountLine(QByteArrayView line)
{
    return line.startsWith("DATA");
}

QString countText(QStringView countLine)
{
    return trimBlanks(countLine.mid(kCountStart).toString());
}

double countValue(QStringView countText)
{
    QString packed = countText.toString();
    // Blanks are dropped before matching, so " 1 2.5" reads as 12.5.
    packed.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(packed);
    return m.hasMatch() ? QLocale::c().toDouble(m.captured(0)) : 0.0;
}

int declaredCount(QStringView countLine)
{
    bool ok = false;
    const int count = countLine.mid(kCountStart).toString().trimmed().toInt(&ok);
    return ok ? count : -1;
}

QStringList splitFields(QStringView record)
{
    return record.toString().split(kFieldSeparator);
}

LineKind LineWalk::classify(bool countLine)
{
    // This is checked before countLine, so the line right after a count line is a column line even
    // when it starts with "DATA".
    if (m_columnNext) {
        m_columnNext = false;
        return LineKind::Column;
    }
    if (countLine) {
        m_inRecords = true;
        m_columnNext = true;
        return LineKind::Count;
    }
    return m_inRecords ? LineKind::Record : LineKind::Preamble;
}

} // namespace DownloadGrammar
