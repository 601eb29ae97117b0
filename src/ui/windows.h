#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AppState;
class CommSettingsDialog;
class LauncherWindow;
class IntervalWindow;
class SettingsWindow;
class TrafficLogWindow;
class PortAssignDialog;
class SerialDeviceList;
struct Environment;

// Each window of the program exists at most once; this is where they are created, found, shown
// and discarded, so the windows never hold each other by raw pointers that could dangle.
class Windows
{
  public:
    Windows(Environment &env, AppState &state);
    ~Windows();

    Environment &env() { return m_env; }
    AppState &state() { return m_state; }

    // Start-up: the launcher, created (its load step runs) and shown.
    void start();

    // The launcher, or nullptr while it is discarded.
    LauncherWindow *launcher() const;
    // Creates the launcher anew (its load step runs) and shows it.
    void showLauncher();
    // Closes and discards the launcher.
    void discardLauncher();

    // The settings window, or nullptr while it does not exist.
    SettingsWindow *settings() const;
    // The settings window, created and loaded hidden when it does not exist yet.
    SettingsWindow &ensureSettings();
    // Shows the settings window (creating and loading it first if needed).
    void showSettings();
    // Unloads the settings window (the record is kept).
    void discardSettings();

    // The communication settings dialog: opened without blocking, or brought to the front.
    void openComDialog();
    CommSettingsDialog *comDialog() const;

    // The serial port assignment dialog: opened without blocking, or brought to the front.
    void openPortAssignDialog();
    PortAssignDialog *portAssignDialog() const;
    // The system's serial devices (or the test's scripted ones).
    std::unique_ptr<SerialDeviceList> makeDeviceList() const;

    // The interval measurement window.
    void openIntervalWindow();
    IntervalWindow *intervalWindow() const;

    // The data viewer: opened without blocking, or brought to the front. A path opens that file;
    // without one a new viewer shows DL.dat of the program folder and an open one stays as it is.
    // False, after a message, when the viewer cannot be loaded (see viewerentry.h).
    bool openViewer(const QString &path = {});
    // The viewer's window (see viewerOf), or nullptr while it does not exist.
    QWidget *viewerWindow() const;

    // 「通信ログ」: opened without blocking, or brought to the front. Closed, it is only hidden, so
    // that it keeps listening to the line for the rest of the run.
    void openTrafficLog();
    TrafficLogWindow *trafficLog() const;

    // Ends the program at once, closing every window, dialogs and a hidden settings window too.
    void quit();

    // Shows a window of the program in front of the others.
    static void bringToFront(QWidget *window);

  private:
    Environment &m_env;
    AppState &m_state;
    QPointer<LauncherWindow> m_launcher;
    QPointer<SettingsWindow> m_settings;
    QPointer<CommSettingsDialog> m_com;
    QPointer<IntervalWindow> m_meas;
    QPointer<PortAssignDialog> m_ports;
    QPointer<QWidget> m_viewer;
    QPointer<TrafficLogWindow> m_trafficLog;
};
