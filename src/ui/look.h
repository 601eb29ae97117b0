#pragma once

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QPushButton>
#include <QRect>
#include <QString>

// The windows are designed in twips (1/1440 inch): 15 twips make a pixel at 96 dpi, and the
// result is scaled with the screen's logical dpi so the windows keep their designed proportions.
int twips(int value);
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);

// The designed font, falling back to fonts a Linux desktop has when the Windows one is missing:
// Japanese gothic faces for the Japanese fonts, narrow sans faces for "Impact".
QFont designFont(const QString &family, qreal pointSize, bool bold = false, bool underline = false);

// A button carrying its design name as objectName, placed in pixels.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect place);

inline QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// A push button whose caption wraps at its blanks, the way the narrow buttons of the settings
// window show "GET" over "CFG". QPushButton never wraps, and changing the caption to force the
// break would change what the button says, so only the painting differs; text() stays the caption.
class WrapButton : public QPushButton
{
    Q_OBJECT

  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent *event) override;
};

// A captioned frame of a panel that reports a double-click on itself (its caption, border and
// empty area), not one on a box or label inside it: those are the user editing or selecting text.
class FrameBox : public QGroupBox
{
    Q_OBJECT

  public:
    FrameBox(int index, const QString &caption, QWidget *parent = nullptr);
    int index() const { return m_index; }

  signals:
    void doubleClicked(int index);

  protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    int m_index;
};
