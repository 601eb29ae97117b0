/*
 * Builds the two-row value dialog: rows sit 600 twips apart, each label 30 twips below its box's
 * top, with OK and cancel beneath.
 */
#include "twovaluedialog.h"

TwoValueDialog::TwoValueDialog(QWidget *parent)
    : ValueDialog(parent, QStringLiteral("Frm_two"), QSize(4680, 2010))
{
    for (int i = 0; i < 2; ++i) {
        const int top = 240 + i * 600;
        addRow(QRect(240, top + 30, 2055, 375), QRect(2400, top, 2055, 435), true);
    }
    addButtons(QRect(480, 1440, 1575, 435), QRect(2640, 1440, 1575, 435),
               QStringLiteral("キャンセル"));
}
