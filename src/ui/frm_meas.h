#pragma once

#include <QWidget>

class Windows;

// The interval measurement window: repeats a measurement every few minutes and logs the series.
class Frm_meas : public QWidget
{
    Q_OBJECT

  public:
    explicit Frm_meas(Windows &windows, QWidget *parent = nullptr);
    ~Frm_meas() override;

    void load();

  private:
    Windows &m_windows;
};
