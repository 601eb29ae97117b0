/*
 * Shows the seven formula options as radio buttons and keeps the formula letter in
 * `m_state.cond.CA` in step with the chosen one. `load` selects the stored letter, and OK stores
 * the selection back.
 */
#include "formuladialog.h"

#include "core/appstate.h"
#include "look.h"

#include <QPushButton>
#include <QRadioButton>

namespace {
// The caption at index i belongs to the letter `letter(i)`, so the order here must follow a to g.
const char *const kCaptions[7] = {
    "a. ＮＩＲ／Ｒ",
    "b. ＮＩＲ＾2／Ｒ",
    "c. ［√｛（１－ＮＩＲ）＾2＋Ｒ＾2｝］×１００",
    "d. ＮＩＲ／Ｇ",
    "e. ＮＩＲ＾2／Ｇ",
    "f. ＮＩＲ×１００",
    "g. （ＮＩＲ－Ｇ）／（ＮＩＲ＋Ｇ）×１００",
};

QString letter(int index)
{
    // The index is an offset from 'a': index 2 gives "c" and index 6 gives "g".
    return QString(QChar(u'a' + index));
}
} // namespace

FormulaDialog::FormulaDialog(AppState &state, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_state(state)
{
    setObjectName(QStringLiteral("Frm_one_op"));
    setWindowTitle(QStringLiteral("演算式の設定"));
    setFixedSize(twipsSize(5220, 2955));

    // The buttons share one parent, so they are exclusive and at most one is checked at a time.
    for (int i = 0; i < 7; ++i) {
        auto *option = new QRadioButton(QString::fromUtf8(kCaptions[i]), this);
        option->setObjectName(QStringLiteral("Option1(%1)").arg(i));
        option->setFont(designFont(QStringLiteral("MS UI Gothic"), 9.75));
        option->setGeometry(twipsRect(120, 120 + i * 390, 3960, 375));
        m_options[i] = option;
    }
    // Option 2 is checked before `load` runs, so it stays selected when CA matches no letter.
    m_options[2]->setChecked(true);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(twipsRect(4200, 240, 900, 435));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    cancel->setGeometry(twipsRect(4200, 840, 900, 435));

    connect(ok, &QPushButton::clicked, this, [this] {
        // Only one option can be checked, so the loop stores a single letter; CA is written before
        // `okClicked` is emitted, so listeners read the new value.
        for (int i = 0; i < 7; ++i) {
            if (m_options[i]->isChecked())
                m_state.cond.CA = letter(i);
        }
        emit okClicked();
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

FormulaDialog::~FormulaDialog() = default;

void FormulaDialog::load()
{
    // Checking the matching option unchecks the default one, because the options are exclusive.
    for (int i = 0; i < 7; ++i) {
        if (m_state.cond.CA == letter(i))
            m_options[i]->setChecked(true);
    }
}
