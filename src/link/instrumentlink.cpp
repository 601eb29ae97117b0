#include "instrumentlink.h"

// The operations come with the instrument link; until then they leave everything as it is.

InstrumentLink::InstrumentLink(Environment &env, AppState &state, QLabel &label11, MSComm1 &comm,
                               PanelAccess panel)
    : m_env(env), m_state(state), m_label(label11), m_comm(comm), m_panel(std::move(panel))
{}

InstrumentLink::~InstrumentLink() = default;

void InstrumentLink::Comm_open() {}
void InstrumentLink::Comm_close() {}
void InstrumentLink::meas_start() {}
void InstrumentLink::Dat_clear() {}
void InstrumentLink::ms_offset() {}
void InstrumentLink::init_settings() {}
void InstrumentLink::Get_condition() {}
void InstrumentLink::Set_condition() {}
void InstrumentLink::Adj_time() {}
void InstrumentLink::Dat_DownLoad() {}
