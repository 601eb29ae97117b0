#include "dataexport.h"

#include "core/appstate.h"

DataExport::DataExport(Environment &env, AppState &state, QLabel &label11, CDialog1 &dialog)
    : m_env(env), m_state(state), m_label(label11), m_dialog(dialog)
{}

void DataExport::save_file(const QString &)
{
    // The conversions come with the exports; an export always ends with nothing to export.
    m_state.DataAcquired = false;
}
