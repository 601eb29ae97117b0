#include "look.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>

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

namespace {
// The first family of the list that this computer has; the whole list when it has none. Qt, given
// more than one family, has fontconfig sort every installed font as fallbacks for the first, once
// for each script a text uses (Latin, kana, kanji), before it draws a character; asked for a
// family that is not installed, it does the same to find a substitute. Either was the launcher's
// largest cost at start beyond a plain window. One installed family gives the same face, and Qt
// asks fontconfig for fallbacks only if a character is missing from it.
QStringList installedFamily(const QStringList &families)
{
    static const QStringList installed = [] {
        QStringList names;
        // A family that several foundries make is listed once for each, as "Family [Foundry]".
        for (const QString &name : QFontDatabase::families())
            names << name.left(name.indexOf(QLatin1String(" [")));
        return names;
    }();
    for (const QString &family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            return {family};
    return families;
}
} // namespace

QFont designFont(const QString &family, qreal pointSize, bool bold, bool underline)
{
    QFont font;
    if (family == QLatin1String("Impact"))
        font.setFamilies(installedFamily(
            {family, QStringLiteral("Haettenschweiler"), QStringLiteral("Arial Narrow"),
             QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")}));
    else
        font.setFamilies(
            installedFamily({family, QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                             QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")}));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void WrapButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    // The button's own margins would leave too little room for a word in a 41-pixel button.
    QRect area = rect().adjusted(2, 2, -2, -2);
    if (isDown())
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    style()->drawItemText(&painter, area, Qt::AlignCenter | Qt::TextWordWrap, palette(),
                          isEnabled(), caption, QPalette::ButtonText);
}

FrameBox::FrameBox(int index, const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent), m_index(index)
{}

void FrameBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint())) {
        emit doubleClicked(m_index);
        return;
    }
    QGroupBox::mouseDoubleClickEvent(event);
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect place)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    return button;
}
