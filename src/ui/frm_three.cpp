/*
 * Builds a small window of three labelled, right-aligned entry boxes with OK and Cancel buttons.
 * load copies the title, labels and starting values from the shared AppState's dialog fields into
 * the widgets. OK emits okClicked with the three current box texts in box order and then closes;
 * Cancel only closes, so no signal goes out.
 */
#include "frm_three.h"

#include "core/appstate.h"
#include "look.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Frm_three::Frm_three(AppState &state, QWidget *parent) : QWidget(parent, Qt::Window), m_state(state)
{
    setObjectName(QStringLiteral("Frm_three"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(twipsSize(4215, 2400));

    for (int i = 0; i < 3; ++i) {
        // Rows are 540 twips apart, so the boxes start at 120, 660 and 1200, and each label sits
        // 30 twips below its box's top.
        const int top = 120 + i * 540;
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        label->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25, false, true));
        label->setGeometry(twipsRect(240, top + 30, 1095, 375));
        m_labels.append(label);

        auto *box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txt_in(%1)").arg(i));
        box->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25));
        box->setAlignment(Qt::AlignRight);
        box->setGeometry(twipsRect(1440, top, 2535, 435));
        m_boxes.append(box);
    }

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(twipsRect(360, 1800, 1575, 435));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    cancel->setGeometry(twipsRect(2280, 1800, 1575, 435));

    // The texts are gathered and sent before the window closes.
    connect(ok, &QPushButton::clicked, this, [this] {
        emit okClicked(texts());
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

Frm_three::~Frm_three() = default;

void Frm_three::load()
{
    setWindowTitle(m_state.DialogTitle);
    // DialogLabels and DialogValues are read at indices 0 to 2, so each must hold at least three
    // entries; nothing here writes back to AppState.
    for (int i = 0; i < 3; ++i) {
        m_labels[i]->setText(m_state.DialogLabels[i]);
        m_boxes[i]->setText(m_state.DialogValues[i]);
    }
}

QStringList Frm_three::texts() const
{
    return {m_boxes[0]->text(), m_boxes[1]->text(), m_boxes[2]->text()};
}
