#pragma once

#include "ui/launcherpanel.h"

class Windows;

// The launcher: the first window, with the one-shot download, the settings window, the
// communication settings dialog, the interval measurement window and quitting.
class LauncherWindow : public LauncherPanel
{
    Q_OBJECT

  public:
    explicit LauncherWindow(Windows &windows, QWidget *parent = nullptr);
    ~LauncherWindow() override;

    // The load step, run each time the launcher is created, before it is shown.
    void load();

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
