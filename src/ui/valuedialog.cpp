/*
 * Builds what the value dialogs share. A subclass constructor calls addRow once per row, in order,
 * and then addButtons. load fills the labels and boxes by row index. texts reads the boxes back in
 * that same order, which is the list okClicked hands to its receiver.
 */
#include "valuedialog.h"

#include "core/appstate.h"
#include "look.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QRect fromTwips(const QRect &r)
{
    return twipsRect(r.x(), r.y(), r.width(), r.height());
}
} // namespace

ValueDialog::ValueDialog(QWidget *parent, const QString &name, QSize size)
    : QWidget(parent, Qt::Window)
{
    setObjectName(name);
    setWindowTitle(QStringLiteral("Form1"));
    resize(twipsSize(size.width(), size.height()));
}

void ValueDialog::addRow(const QRect &label, const QRect &box, bool indexed)
{
    // The index is the row count before this row is appended, so rows added in order get (0), (1),
    // (2); both lists grow together, which keeps label i paired with box i.
    const QString suffix = indexed ? QStringLiteral("(%1)").arg(m_boxes.size()) : QString();
    const QString font = QStringLiteral("ＭＳ Ｐゴシック");

    auto *caption = new QLabel(this);
    caption->setObjectName(QStringLiteral("Label1") + suffix);
    caption->setFont(designFont(font, 11.25, false, true));
    caption->setGeometry(fromTwips(label));
    m_labels.append(caption);

    auto *edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("txt_in") + suffix);
    edit->setFont(designFont(font, 11.25));
    edit->setAlignment(Qt::AlignRight);
    edit->setGeometry(fromTwips(box));
    m_boxes.append(edit);
}

void ValueDialog::addButtons(const QRect &ok, const QRect &cancel, const QString &cancelCaption)
{
    auto *okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Command1"));
    okButton->setGeometry(fromTwips(ok));
    auto *cancelButton = new QPushButton(cancelCaption, this);
    cancelButton->setObjectName(QStringLiteral("Command2"));
    cancelButton->setGeometry(fromTwips(cancel));

    // The texts are emitted before close(), so the receiver gets them while the dialog is still
    // open.
    connect(okButton, &QPushButton::clicked, this, [this] {
        emit okClicked(texts());
        close();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

void ValueDialog::load(const Item &item)
{
    setWindowTitle(item.title);
    // Only the dialog's own rows are filled: an item with fewer labels or values leaves those rows
    // empty through value(i), and extra entries are ignored.
    for (int i = 0; i < m_boxes.size(); ++i) {
        m_labels[i]->setText(item.labels.value(i));
        m_boxes[i]->setText(item.values.value(i));
    }
}

QStringList ValueDialog::texts() const
{
    QStringList out;
    for (const QLineEdit *box : m_boxes)
        out.append(box->text());
    return out;
}
