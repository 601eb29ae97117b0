#pragma once

#include <QStringList>
#include <QWidget>

class AppState;
class QLabel;
class QLineEdit;

// The value-entry dialog for two values: the position, the continuous mode. It shows what the
// hand-over state holds when it loads and hands back the boxes' texts, exactly as typed, on OK; the
// settings window decides where they go.
class Frm_two : public QWidget
{
    Q_OBJECT

  public:
    explicit Frm_two(AppState &state, QWidget *parent = nullptr);
    ~Frm_two() override;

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
