#pragma once

#include <QWidget>

#include <array>

class AppState;
class QCheckBox;
class QLabel;

// The four measurement options RE, CS, AI and SM. A click on any box writes all four fields at
// once, so Cancel does not undo clicks; only OK refreshes the settings window's panel.
class OptionsDialog : public QWidget
{
    Q_OBJECT

  public:
    explicit OptionsDialog(AppState &state, QWidget *parent = nullptr);
    ~OptionsDialog() override;

    // Boxes and labels from the fields; this is no click and writes nothing.
    void load();

  signals:
    // OK, after the fields are written and before the dialog closes.
    void okClicked();

  private:
    void writeFields();
    void showFields();

    AppState &m_state;
    std::array<QCheckBox *, 4> m_boxes{};
    std::array<QLabel *, 4> m_labels{};
};
