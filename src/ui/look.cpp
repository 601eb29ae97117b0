#include "look.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
qreal dpiScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}
} // namespace

int twips(int value)
{
    return qRound(value / 15.0 * dpiScale());
}

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

QSize twipsSize(int width, int height)
{
    return QSize(twips(width), twips(height));
}

QFont designFont(const QString &family, qreal pointSize, bool bold, bool underline)
{
    QFont font;
    font.setFamilies({family, QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}
