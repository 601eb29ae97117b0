/*
 * Builds a small window of two labelled, right-aligned entry boxes with OK and Cancel buttons.
 * load fills the title, labels and starting values from the shared AppState's dialog fields. OK
 * emits okClicked with both box texts, first box first, then closes; Cancel closes without
 * emitting, leaving the caller's values unchanged.
 */
#include "frm_two.h"

#include "core/appstate.h"
#include "look.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Frm_two::Frm_two(AppState &state, QWidget *parent) : QWidget(parent, Qt::Window), m_state(state)
{
    setObjectName(QStringLiteral("Frm_two"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(twipsSize(4680, 2010));

    for (int i = 0; i < 2; ++i) {
        // Rows are 600 twips apart, so the boxes start at 240 and 840, and each label is placed 30
        // twips below its box's top.
        const int top = 240 + i * 600;
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        label->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25, false, true));
        label->setGeometry(twipsRect(240, top + 30, 2055, 375));
        m_labels.append(label);

        auto *box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txt_in(%1)").arg(i));
        box->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25));
        box->setAlignment(Qt::AlignRight);
        box->setGeometry(twipsRect(2400, top, 2055, 435));
        m_boxes.append(box);
    }

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(twipsRect(480, 1440, 1575, 435));
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    cancel->setGeometry(twipsRect(2640, 1440, 1575, 435));

    // The texts are read from the boxes before close, inside the same click.
    connect(ok, &QPushButton::clicked, this, [this] {
        emit okClicked(texts());
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

Frm_two::~Frm_two() = default;

void Frm_two::load()
{
    setWindowTitle(m_state.DialogTitle);
    // Only indices 0 and 1 of DialogLabels and DialogValues are read, so any further entries left
    // there by a three-value dialog are ignored.
    for (int i = 0; i < 2; ++i) {
        m_labels[i]->setText(m_state.DialogLabels[i]);
        m_boxes[i]->setText(m_state.DialogValues[i]);
    }
}

QStringList Frm_two::texts() const
{
    return {m_boxes[0]->text(), m_boxes[1]->text()};
}
