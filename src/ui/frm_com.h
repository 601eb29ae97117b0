#pragma once

#include <QDialog>

class Windows;

// The communication settings dialog: shows CommSettings, lets the user choose the port, and
// resets the values from "default.cfg".
class Frm_com : public QDialog
{
    Q_OBJECT

  public:
    explicit Frm_com(Windows &windows, QWidget *parent = nullptr);
    ~Frm_com() override;

    // The load step, run once when the dialog is created, before it is shown.
    void load();

  private:
    Windows &m_windows;
};
