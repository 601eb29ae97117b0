#pragma once

#include <QMainWindow>

#include <memory>

class AppState;
class CDialog1;
class DataExport;
class InstrumentLink;
class MSComm1;
class QLabel;
class Windows;
struct Environment;

// The settings window: button bar, panel, status label, menus. It carries the serial control
// and the file dialog, and offers every instrument, file and export operation to its callers.
class Frm_set : public QMainWindow
{
    Q_OBJECT

  public:
    Frm_set(Windows &windows, QWidget *parent = nullptr);
    ~Frm_set() override;

    // The load step, run once per creation before the window is shown: Disp(0), the environment
    // file at CfgPath, Dsp_set, the status texts.
    void load();

    void Disp(int state);
    void Dsp_set();
    void Dsp_get();
    void Inp_box();
    void end_proc();
    void cfg_proc(int mode);

    // Operations used by the launcher and the interval window as well.
    void Comm_open();
    void Comm_close();
    void meas_start();
    void Dat_DownLoad();
    void save_file(const QString &typ);

    QLabel *Label11 = nullptr;

  private:
    Windows &m_windows;
    Environment &m_env;
    AppState &m_state;
    std::unique_ptr<MSComm1> m_comm;
    std::unique_ptr<CDialog1> m_dialog;
    std::unique_ptr<InstrumentLink> m_link;
    std::unique_ptr<DataExport> m_export;
};
