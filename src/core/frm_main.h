#pragma once

#include <QWidget>

class QLabel;
class Windows;

// The launcher: the first window, with the one-shot download, the settings window, the
// communication settings dialog and quitting.
class Frm_main : public QWidget
{
    Q_OBJECT

  public:
    explicit Frm_main(Windows &windows, QWidget *parent = nullptr);
    ~Frm_main() override;

    // The load step, run each time the launcher is created, before it is shown.
    void load();

    QLabel *Label1 = nullptr;

  private:
    Windows &m_windows;
};
