#pragma once

#include <QStringList>
#include <QWidget>

class AppState;
class QLabel;
class QLineEdit;

// The value-entry dialog for the three channel values of a coefficient, an offset or a gain. It
// shows what the hand-over state holds when it loads and hands back the boxes' texts, exactly as
// typed, on OK; the settings window decides where they go.
class Frm_three : public QWidget
{
    Q_OBJECT

  public:
    explicit Frm_three(AppState &state, QWidget *parent = nullptr);
    ~Frm_three() override;

    // Caption, labels and boxes from DialogTitle, DialogLabels and DialogValues.
    void load();
    QStringList texts() const;

  signals:
    // OK, before the dialog closes.
    void okClicked(const QStringList &texts);

  private:
    AppState &m_state;
    QList<QLabel *> m_labels;
    QList<QLineEdit *> m_boxes;
};
