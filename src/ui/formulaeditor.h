#pragma once

#include "export/derivedcolumns.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// 「派生列の式」: the user's own formulas over the record's numeric columns, listed with their
// texts; a formula is added by name and text, or removed. A formula the parser refuses is shown
// with the reason and its position, and the dialog stays open for it to be corrected. Each
// change is passed on at once (changed), so the viewer can keep and show it.
class FormulaEditor : public QDialog
{
    Q_OBJECT

  public:
    explicit FormulaEditor(const DerivedColumns &columns, QWidget *parent = nullptr);

    const DerivedColumns &columns() const { return m_columns; }
    // Adds the formula of the name and text boxes; false, with the reason shown, when refused.
    bool addFormula();
    // Removes the formula chosen in the list.
    void removeChosen();

  signals:
    void changed(const DerivedColumns &columns);

  private:
    void fillList();

    DerivedColumns m_columns;
    QListWidget *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_text = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_remove = nullptr;
};
