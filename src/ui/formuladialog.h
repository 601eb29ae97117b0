#pragma once

#include <QWidget>

#include <array>

class AppState;
class QRadioButton;

// The formula choice: one option per formula letter, with captions of its own (they are written
// differently from the formula names of the exports). OK stores the letter into CA.
class FormulaDialog : public QWidget
{
    Q_OBJECT

  public:
    explicit FormulaDialog(AppState &state, QWidget *parent = nullptr);
    ~FormulaDialog() override;

    // Selects the option of the letter in CA; any other text leaves option 2 ("c") selected.
    void load();

  signals:
    // OK, after CA is stored and before the dialog closes.
    void okClicked();

  private:
    AppState &m_state;
    std::array<QRadioButton *, 7> m_options{};
};
