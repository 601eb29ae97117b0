#pragma once

#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;

// What the one-, two- and three-value dialogs share: rows of a label and a box filled from the
// item the dialog is opened for, and OK handing back the boxes' texts, exactly as typed;
// the settings window decides where they go. Each dialog only places its rows and buttons.
class ValueDialog : public QWidget
{
    Q_OBJECT

  public:
    // What a dialog shows when it opens: its caption, and a label and a value for each row.
    struct Item
    {
        QString title;
        QStringList labels;
        QStringList values;
    };
    void load(const Item &item);
    QStringList texts() const;

  signals:
    // OK, before the dialog closes.
    void okClicked(const QStringList &texts);

  protected:
    // size: the client area in twips.
    ValueDialog(QWidget *parent, const QString &name, QSize size);

    // One row, places in twips. A dialog of one row names its controls without an index.
    void addRow(const QRect &label, const QRect &box, bool indexed);
    void addButtons(const QRect &ok, const QRect &cancel, const QString &cancelCaption);

  private:
    QList<QLabel *> m_labels;
    QList<QLineEdit *> m_boxes;
};
