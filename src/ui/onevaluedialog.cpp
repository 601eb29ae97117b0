/*
 * Builds the one-value form of ValueDialog: a single row and two buttons at fixed places.
 */
#include "onevaluedialog.h"

OneValueDialog::OneValueDialog(QWidget *parent)
    : ValueDialog(parent, QStringLiteral("Frm_one"), QSize(4680, 1215))
{
    addRow(QRect(120, 120, 3240, 375), QRect(120, 600, 3240, 435), false);
    addButtons(QRect(3480, 120, 1080, 435), QRect(3480, 600, 1080, 435), QStringLiteral("Cancel"));
}
