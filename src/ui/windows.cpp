#include "windows.h"

#include "ui/commsettingsdialog.h"
#include "ui/intervalwindow.h"
#include "ui/launcherwindow.h"
#include "ui/portassigndialog.h"
#include "ui/settingswindow.h"
#include "ui/trafficlogwindow.h"
#include "ui/viewerentry.h"

#include "core/appstate.h"
#include "core/environment.h"
#include "core/prompts.h"
#include "link/serialdevices.h"

#include <QCoreApplication>

namespace {
// Hides first and deletes later: hiding is not a close, so Qt's "quit when the last window
// closes" cannot end the program between discarding one window and showing the next, and a
// handler of the discarded window that is still running finishes before the object goes.
void discard(QWidget *window)
{
    if (!window)
        return;
    window->hide();
    window->deleteLater();
}

// Each window exists once: created and loaded on first use, deleted when it closes. True when it
// was created just now.
template <class Window> bool ensure(QPointer<Window> &slot, Windows &windows)
{
    if (slot)
        return false;
    slot = new Window(windows);
    slot->setAttribute(Qt::WA_DeleteOnClose);
    return true;
}
} // namespace

Windows::Windows(Environment &env, AppState &state) : m_env(env), m_state(state) {}

void Windows::bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

Windows::~Windows()
{
    delete m_trafficLog.data();
    delete m_viewer.data();
    delete m_meas.data();
    delete m_ports.data();
    delete m_com.data();
    delete m_settings.data();
    delete m_launcher.data();
}

LauncherWindow *Windows::launcher() const
{
    return m_launcher;
}

SettingsWindow *Windows::settings() const
{
    return m_settings;
}

CommSettingsDialog *Windows::comDialog() const
{
    return m_com;
}

IntervalWindow *Windows::intervalWindow() const
{
    return m_meas;
}

void Windows::start()
{
    showLauncher();
}

void Windows::showLauncher()
{
    if (ensure(m_launcher, *this))
        m_launcher->load();
    bringToFront(m_launcher);
}

void Windows::discardLauncher()
{
    discard(m_launcher);
    m_launcher = nullptr;
}

SettingsWindow &Windows::ensureSettings()
{
    if (ensure(m_settings, *this))
        m_settings->load();
    return *m_settings;
}

void Windows::showSettings()
{
    bringToFront(&ensureSettings());
}

void Windows::discardSettings()
{
    discard(m_settings);
    m_settings = nullptr;
}

void Windows::openComDialog()
{
    if (ensure(m_com, *this))
        m_com->load();
    bringToFront(m_com);
}

void Windows::openPortAssignDialog()
{
    if (ensure(m_ports, *this)) {
        // The communication settings dialog names the device its chosen port leads to.
        QObject::connect(m_ports, &PortAssignDialog::changed, m_ports, [this] {
            if (m_com)
                m_com->showPortDevice();
        });
    }
    bringToFront(m_ports);
}

PortAssignDialog *Windows::portAssignDialog() const
{
    return m_ports;
}

std::unique_ptr<SerialDeviceList> Windows::makeDeviceList() const
{
    return m_env.makeDeviceList ? m_env.makeDeviceList() : makeSystemDeviceList();
}

void Windows::openIntervalWindow()
{
    if (ensure(m_meas, *this))
        m_meas->load();
    // The interval window comes first and the launcher goes after it.
    bringToFront(m_meas);
    discardLauncher();
}

bool Windows::openViewer(const QString &path)
{
    QString why;
    const OpenViewerFunction open = viewerEntry(&why);
    if (!open) {
        m_env.prompts.message(QStringLiteral("データ表示を開けません。\n") + why);
        return false;
    }
    m_viewer = open(*this, m_viewer, path);
    return true;
}

QWidget *Windows::viewerWindow() const
{
    return m_viewer;
}

void Windows::openTrafficLog()
{
    if (!m_trafficLog)
        m_trafficLog = new TrafficLogWindow(*this);
    bringToFront(m_trafficLog);
}

TrafficLogWindow *Windows::trafficLog() const
{
    return m_trafficLog;
}

void Windows::quit()
{
    discard(m_trafficLog);
    m_trafficLog = nullptr;
    discard(m_viewer);
    m_viewer = nullptr;
    discard(m_meas);
    discard(m_ports);
    discard(m_com);
    discard(m_settings);
    discard(m_launcher);
    m_meas = nullptr;
    m_ports = nullptr;
    m_com = nullptr;
    m_settings = nullptr;
    m_launcher = nullptr;
    QCoreApplication::quit();
}
