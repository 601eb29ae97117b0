#pragma once

#include <QString>

#include <functional>

class AppState;
class MSComm1;
class QLabel;
struct Environment;

// What the instrument operations need of the settings window besides the state and the seams.
struct PanelAccess
{
    std::function<void()> dspSet;
    std::function<void()> dspGet;
    // The date and time boxes (Text1, Text2) as the user sees them.
    std::function<QString()> dateBoxText;
    std::function<QString()> timeBoxText;
};

// Every operation on the instrument, as the settings window offers them to its callers. The logic
// lives here, apart from the window, so it is tested against a scripted serial control.
class InstrumentLink
{
  public:
    InstrumentLink(Environment &env, AppState &state, QLabel &label11, MSComm1 &comm,
                   PanelAccess panel);
    ~InstrumentLink();

    void Comm_open();
    void Comm_close();
    void meas_start();
    void Dat_clear();
    void ms_offset();
    void init_settings();
    void Get_condition();
    void Set_condition();
    void Adj_time();
    void Dat_DownLoad();

  private:
    Environment &m_env;
    AppState &m_state;
    QLabel &m_label;
    MSComm1 &m_comm;
    PanelAccess m_panel;
};
