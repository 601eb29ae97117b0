#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The launcher as it was designed: its size, background, logo, buttons and status label, without
// what they do. LauncherWindow adds the behaviour; the start-up benchmark shows the panel alone to
// tell what the window itself costs from what the program does before it.
class LauncherPanel : public QWidget
{
  public:
    explicit LauncherPanel(QWidget *parent = nullptr);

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
};
