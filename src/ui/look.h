#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

// The windows are designed in twips (1/1440 inch): 15 twips make a pixel at 96 dpi, and the
// result is scaled with the screen's logical dpi so the windows keep their designed proportions.
int twips(int value);
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);

// The designed font, falling back to the Japanese fonts a Linux desktop has when the Windows one
// is missing.
QFont designFont(const QString &family, qreal pointSize, bool bold = false, bool underline = false);

inline QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}
