/*
 * Port n is always "COM"+n here, with no program-folder links.
 */
#include "portplatform.h"

#include <QRegularExpression>

QString serialPortName(int port, const QString &)
{
    return QStringLiteral("COM%1").arg(port);
}

bool portLinksSupported()
{
    return false;
}

std::optional<int> systemPortNumber(const QString &portName)
{
    // The \A and \z anchors make the whole name match, so "com12" gives 12 but "COM3x" gives
    // nothing.
    static const QRegularExpression com(QStringLiteral("\\ACOM(\\d+)\\z"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(portName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}
