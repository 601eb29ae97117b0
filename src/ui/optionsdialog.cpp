/*
 * Edits four fields of m_state.cond, listed in kRows, through a check box and an ON/OFF label
 * each. A click on a box runs writeFields, which stores every box as "1" or "0", then showFields,
 * which reads the fields back into boxes and labels. OK writes once more, emits okClicked and
 * closes; Cancel only closes. load only reads, so opening the dialog never changes a field.
 */
#include "optionsdialog.h"

#include "core/appstate.h"
#include "look.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
// Pairs a UTF-8 caption with a pointer to the QString member of Condition it edits, so the loops
// reach each field by its index.
struct OptionRow
{
    const char *caption;
    QString Condition::*field;
};

// Index i drives box i, label i and the "(i)" suffix of their object names; the loops' bound of 4
// must match this count.
const OptionRow kRows[4] = {
    {"経時補正", &Condition::RE},
    {"太陽計算位置", &Condition::CS},
    {"自動露光モード", &Condition::AI},
    {"平均値モード", &Condition::SM},
};
} // namespace

OptionsDialog::OptionsDialog(AppState &state, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_state(state)
{
    setObjectName(QStringLiteral("Frm_option"));
    setWindowTitle(QStringLiteral("計測オプションの設定"));
    setFixedSize(twipsSize(5295, 2100));

    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, rgb(0, 0, 255));
    for (int i = 0; i < 4; ++i) {
        // Rows are 435 twips apart: row 2 starts at 240 + 2 × 435 = 1110.
        const int top = 240 + i * 435;
        auto *box = new QCheckBox(QString::fromUtf8(kRows[i].caption), this);
        box->setObjectName(QStringLiteral("Check1(%1)").arg(i));
        box->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
        box->setGeometry(twipsRect(240, top, 1935, 375));
        m_boxes[i] = box;

        auto *label = new QLabel(QStringLiteral("OFF"), this);
        label->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        label->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 9, true));
        label->setPalette(blue);
        label->setAlignment(Qt::AlignCenter);
        // The label sits 30 twips below its box's top and is 300 high, centring it on the 375-high
        // box.
        label->setGeometry(twipsRect(2280, top + 30, 735, 300));
        m_labels[i] = label;

        // clicked, not toggled: load() sets the boxes too, and that must write nothing.
        connect(box, &QCheckBox::clicked, this, [this] {
            writeFields();
            showFields();
        });
    }

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(twipsRect(3480, 360, 1575, 435));
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    cancel->setGeometry(twipsRect(3480, 1080, 1575, 435));

    connect(ok, &QPushButton::clicked, this, [this] {
        // Writing before the signal lets a receiver of okClicked read the new values.
        writeFields();
        emit okClicked();
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::load()
{
    showFields();
}

void OptionsDialog::writeFields()
{
    for (int i = 0; i < 4; ++i)
        m_state.cond.*kRows[i].field =
            m_boxes[i]->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

void OptionsDialog::showFields()
{
    for (int i = 0; i < 4; ++i) {
        // Only the exact string "1" counts as on; an empty field or any other value shows an
        // unchecked box and OFF.
        const bool on = m_state.cond.*kRows[i].field == QLatin1String("1");
        m_boxes[i]->setChecked(on);
        m_labels[i]->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
}
