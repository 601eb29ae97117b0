#pragma once

#include <QDialog>

#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class SerialDeviceList;
class Windows;

// The communication settings dialog: shows CommSettings, lets the user choose the port, and
// resets the values from "default.cfg". It writes CommSettings only; no file.
class CommSettingsDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit CommSettingsDialog(Windows &windows, QWidget *parent = nullptr);
    ~CommSettingsDialog() override;

    // The load step, run once when the dialog is created, before it is shown.
    void load();

    // Names, under the port list, the device that the chosen port leads to.
    void showPortDevice();

  private:
    void showValues();
    void storeValues();
    void okClicked();
    void resetClicked();

    std::array<QLabel *, 6> m_labels{};
    std::array<QComboBox *, 6> m_combos{};
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    QLabel *m_logo = nullptr;
    // Added beside the designed controls: the way to the port assignment dialog, and the device
    // of the chosen port.
    QPushButton *m_assignButton = nullptr;
    QLabel *m_deviceLabel = nullptr;
    Windows &m_windows;
    std::unique_ptr<SerialDeviceList> m_devices;
};
