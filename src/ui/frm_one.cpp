/*
 * Builds the one-value entry window: a label, a right-aligned box, and OK and Cancel buttons.
 * `load` fills them from the title, label and value that `AppState` holds. OK passes the box text
 * on through `okClicked` and then closes the window.
 */
#include "frm_one.h"

#include "core/appstate.h"
#include "look.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Frm_one::Frm_one(AppState &state, QWidget *parent) : QWidget(parent, Qt::Window), m_state(state)
{
    setObjectName(QStringLiteral("Frm_one"));
    setWindowTitle(QStringLiteral("Form1"));
    // The window is resized rather than fixed, so the user can still change its size.
    resize(twipsSize(4680, 1215));

    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25, false, true));
    label->setGeometry(twipsRect(120, 120, 3240, 375));
    m_labels.append(label);

    auto *box = new QLineEdit(this);
    box->setObjectName(QStringLiteral("txt_in"));
    box->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25));
    box->setAlignment(Qt::AlignRight);
    box->setGeometry(twipsRect(120, 600, 3240, 435));
    m_boxes.append(box);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(twipsRect(3480, 120, 1080, 435));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    cancel->setGeometry(twipsRect(3480, 600, 1080, 435));

    // The texts are emitted before `close`, while the box still exists.
    connect(ok, &QPushButton::clicked, this, [this] {
        emit okClicked(texts());
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

Frm_one::~Frm_one() = default;

// Only entry 0 of the dialog arrays is read; any other entries are not shown here.
void Frm_one::load()
{
    setWindowTitle(m_state.DialogTitle);
    m_labels[0]->setText(m_state.DialogLabels[0]);
    m_boxes[0]->setText(m_state.DialogValues[0]);
}

QStringList Frm_one::texts() const
{
    // The list always holds exactly one text: that of the single box.
    return {m_boxes[0]->text()};
}
