#include "windows.h"

#include "ui/frm_com.h"
#include "ui/frm_main.h"
#include "ui/frm_meas.h"
#include "ui/frm_set.h"
#include "ui/portassigndialog.h"

#include "core/environment.h"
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

void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

Windows::Windows(Environment &env, AppState &state) : m_env(env), m_state(state) {}

Windows::~Windows()
{
    delete m_meas.data();
    delete m_ports.data();
    delete m_com.data();
    delete m_settings.data();
    delete m_launcher.data();
}

Frm_main *Windows::launcher() const
{
    return m_launcher;
}

Frm_set *Windows::settings() const
{
    return m_settings;
}

Frm_com *Windows::comDialog() const
{
    return m_com;
}

Frm_meas *Windows::intervalWindow() const
{
    return m_meas;
}

void Windows::start()
{
    showLauncher();
}

void Windows::showLauncher()
{
    if (!m_launcher) {
        m_launcher = new Frm_main(*this);
        m_launcher->setAttribute(Qt::WA_DeleteOnClose);
        m_launcher->load();
    }
    bringToFront(m_launcher);
}

void Windows::discardLauncher()
{
    discard(m_launcher);
    m_launcher = nullptr;
}

Frm_set &Windows::ensureSettings()
{
    if (!m_settings) {
        m_settings = new Frm_set(*this);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        m_settings->load();
    }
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
    if (!m_com) {
        m_com = new Frm_com(*this);
        m_com->setAttribute(Qt::WA_DeleteOnClose);
        m_com->load();
    }
    bringToFront(m_com);
}

void Windows::openPortAssignDialog()
{
    if (!m_ports) {
        m_ports = new PortAssignDialog(*this);
        m_ports->setAttribute(Qt::WA_DeleteOnClose);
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
    if (!m_meas) {
        m_meas = new Frm_meas(*this);
        m_meas->setAttribute(Qt::WA_DeleteOnClose);
        m_meas->load();
    }
    // The interval window comes first and the launcher goes after it.
    bringToFront(m_meas);
    discardLauncher();
}

void Windows::quit()
{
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
