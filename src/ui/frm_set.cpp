#include "frm_set.h"

#include "core/appstate.h"
#include "core/cdialog1.h"
#include "core/environment.h"
#include "core/windows.h"
#include "export/dataexport.h"
#include "link/instrumentlink.h"
#include "link/mscomm1.h"

#include <QLabel>

Frm_set::Frm_set(Windows &windows, QWidget *parent)
    : QMainWindow(parent), m_windows(windows), m_env(windows.env()), m_state(windows.state())
{
    setObjectName(QStringLiteral("Frm_set"));
    Label11 = new QLabel(QStringLiteral("Ready"), this);
    Label11->setObjectName(QStringLiteral("Label11"));
    if (m_env.makeSerial)
        m_comm = m_env.makeSerial();
    if (m_env.makeFileDialog)
        m_dialog = m_env.makeFileDialog();
    if (m_comm)
        m_link = std::make_unique<InstrumentLink>(
            m_env, m_state, *Label11, *m_comm,
            PanelAccess{[this] { Dsp_set(); }, [this] { Dsp_get(); }, [] { return QString(); },
                        [] { return QString(); }});
    if (m_dialog)
        m_export = std::make_unique<DataExport>(m_env, m_state, *Label11, *m_dialog);
}

Frm_set::~Frm_set() = default;

void Frm_set::load() {}
void Frm_set::Disp(int) {}
void Frm_set::Dsp_set() {}
void Frm_set::Dsp_get() {}
void Frm_set::Inp_box() {}
void Frm_set::end_proc() {}
void Frm_set::cfg_proc(int) {}

void Frm_set::Comm_open()
{
    if (m_link)
        m_link->Comm_open();
}

void Frm_set::Comm_close()
{
    if (m_link)
        m_link->Comm_close();
}

void Frm_set::meas_start()
{
    if (m_link)
        m_link->meas_start();
}

void Frm_set::Dat_DownLoad()
{
    if (m_link)
        m_link->Dat_DownLoad();
}

void Frm_set::save_file(const QString &typ)
{
    if (m_export)
        m_export->save_file(typ);
}
