/*
 * Edits a private copy of `DerivedColumns`: the list shows the copy's formulas, and the add and
 * remove buttons change the copy. After each change the whole copy is emitted through `changed`.
 * When `addFormula` is refused, the boxes keep their text and the reason is shown under the form.
 */
#include "formulaeditor.h"

#include "export/recordcolumns.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// `m_columns` is a value member, so the dialog works on its own copy and the caller's object stays
// as it was.
FormulaEditor::FormulaEditor(const DerivedColumns &columns, QWidget *parent)
    : QDialog(parent), m_columns(columns)
{
    setWindowTitle(QStringLiteral("派生列の式"));
    auto *layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("登録した式")));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("formulaList"));
    layout->addWidget(m_list, 1);
    m_remove = new QPushButton(QStringLiteral("削除"));
    m_remove->setObjectName(QStringLiteral("removeFormula"));
    auto *removeRow = new QHBoxLayout;
    removeRow->addStretch(1);
    removeRow->addWidget(m_remove);
    layout->addLayout(removeRow);

    auto *form = new QFormLayout;
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("formulaName"));
    m_name->setPlaceholderText(QStringLiteral("例: 比3"));
    form->addRow(QStringLiteral("名前"), m_name);
    m_text = new QLineEdit;
    m_text->setObjectName(QStringLiteral("formulaText"));
    m_text->setPlaceholderText(QStringLiteral("例: (出力値3 - 出力値2) / (出力値3 + 出力値2)"));
    form->addRow(QStringLiteral("式"), m_text);
    // The headings are long to type; choosing one puts it where the cursor is.
    auto *insert = new QComboBox;
    insert->setObjectName(QStringLiteral("insertColumn"));
    insert->addItem(QStringLiteral("（列名を挿入）"));
    // Only the numeric record columns are offered, since formulas work over numeric values.
    for (const RecordColumn &column : kRecordColumns)
        if (column.numeric)
            insert->addItem(column.name().toString());
    // Item 0 is the placeholder and inserts nothing. Setting the index back to 0 keeps the
    // placeholder on show, and focus returns to the formula box so the user can go on typing.
    connect(insert, &QComboBox::activated, this, [this, insert](int index) {
        if (index > 0)
            m_text->insert(insert->itemText(index));
        insert->setCurrentIndex(0);
        m_text->setFocus();
    });
    form->addRow(QString(), insert);
    layout->addLayout(form);
    layout->addWidget(new QLabel(
        QStringLiteral("列は見出しで書きます（上1～下3、出力値1～3、生育量G など）。"
                       "使える演算: + - * / ^ ( )、sqrt, ln, log10, abs, min, max など。\n"
                       "0 で割るときや数値でない値を含むときは空欄になります。")));
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("formulaError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    // The error text can be selected with the mouse, so the message can be copied.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_error);

    auto *buttons = new QDialogButtonBox;
    QPushButton *add = buttons->addButton(QStringLiteral("追加"), QDialogButtonBox::ActionRole);
    add->setObjectName(QStringLiteral("addFormula"));
    // Enter in the boxes adds rather than closing the dialog.
    add->setDefault(true);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    connect(add, &QPushButton::clicked, this, &FormulaEditor::addFormula);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_remove, &QPushButton::clicked, this, &FormulaEditor::removeChosen);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_remove->setEnabled(row >= 0); });
    layout->addWidget(buttons);

    fillList();
    resize(520, 420);
}

void FormulaEditor::fillList()
{
    m_list->clear();
    for (const DerivedColumns::Column &column : m_columns.formulas())
        m_list->addItem(QStringLiteral("%1 = %2").arg(column.name, column.formula));
    // After a refill no row is current, so remove starts disabled until one is chosen.
    m_remove->setEnabled(false);
}

bool FormulaEditor::addFormula()
{
    QString error;
    // On refusal the name and formula boxes are left as they were, so the user can correct the
    // text.
    if (!m_columns.addFormula(m_name->text(), m_text->text(), &error)) {
        m_error->setText(error);
        return false;
    }
    m_error->clear();
    m_name->clear();
    m_text->clear();
    fillList();
    // The signal is emitted only after the list shows the new state.
    emit changed(m_columns);
    return true;
}

void FormulaEditor::removeChosen()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    // List rows show only the user's formulas, while `removeFormula` counts from the start of all
    // columns. So row r maps to `kIndexCount + r`, and row 0 is index `kIndexCount`.
    m_columns.removeFormula(DerivedColumns::kIndexCount + row);
    fillList();
    emit changed(m_columns);
}
