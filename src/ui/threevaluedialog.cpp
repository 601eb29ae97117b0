/*
 * Lays out three value rows, each 540 units below the last (tops 120, 660 and 1200), with a pair
 * of buttons below them at 1800.
 */
#include "threevaluedialog.h"

ThreeValueDialog::ThreeValueDialog(QWidget *parent)
    : ValueDialog(parent, QStringLiteral("Frm_three"), QSize(4215, 2400))
{
    for (int i = 0; i < 3; ++i) {
        const int top = 120 + i * 540;
        addRow(QRect(240, top + 30, 1095, 375), QRect(1440, top, 2535, 435), true);
    }
    addButtons(QRect(360, 1800, 1575, 435), QRect(2280, 1800, 1575, 435), QStringLiteral("Cancel"));
}
