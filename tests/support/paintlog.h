#pragma once

#include <QEvent>
#include <QLabel>
#include <QStringList>

// The text of a label each time it is painted: what a person can have read, as opposed to what
// the label's text property held at some moment.
class PaintLog final : public QObject
{
  public:
    explicit PaintLog(QLabel &label) : m_label(label) { label.installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_label && event->type() == QEvent::Paint)
            painted << m_label.text();
        return false;
    }
    QString last() const { return painted.isEmpty() ? QString() : painted.last(); }

    QStringList painted;

  private:
    QLabel &m_label;
};
