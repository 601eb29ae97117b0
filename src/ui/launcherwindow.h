#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class Windows;

// The launcher: the first window, with the one-shot download, the settings window, the
// communication settings dialog, the interval measurement window and quitting.
class LauncherWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit LauncherWindow(Windows &windows, QWidget *parent = nullptr);
    ~LauncherWindow() override;

    // The load step, run each time the launcher is created, before it is shown.
    void load();

    QLabel *logo = nullptr;
    QPushButton *downloadButton = nullptr;
    QPushButton *settingsButton = nullptr;
    QPushButton *commButton = nullptr;
    QPushButton *quitButton = nullptr;
    QLabel *statusLabel = nullptr;
    // Opens the interval measurement window; not part of the classic four buttons, so it sits
    // small in the free corner above them.
    QPushButton *intervalButton = nullptr;
    // Opens the data viewer; beside the interval button, for the same reason.
    QPushButton *viewerButton = nullptr;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void oneShotDownload();
    void openSettings();
    void openComDialog();
    void openIntervalWindow();
    void quitProgram();

    Windows &m_windows;
};
