#include "labelstatusline.h"

#include <QLabel>

LabelStatusLine::LabelStatusLine(QLabel &label, Clock &clock) : StatusLine(clock), m_label(&label)
{
    show(label.text());
}

void LabelStatusLine::display(const QString &text)
{
    if (m_label)
        m_label->setText(text);
}

void LabelStatusLine::paint()
{
    // repaint() draws at once; a hidden label (the one-shot download's settings window) has
    // nothing to draw.
    if (m_label && m_label->isVisible())
        m_label->repaint();
}
