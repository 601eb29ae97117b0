#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class AppState;
class CDialog1;
class DataExport;
class Frm_one;
class Frm_one_op;
class Frm_option;
class Frm_three;
class Frm_two;
class InstrumentLink;
class LabelStatusLine;
class MSComm1;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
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

    // 0 the closed-port pattern, 1 the open-port pattern; anything else changes nothing.
    void Disp(int state);
    void Dsp_set();
    void Dsp_get();
    void Inp_box();
    void end_proc();
    // 4 load, 5 save an environment file through the file dialog; anything else does nothing.
    void cfg_proc(int mode);

    // Operations used by the launcher and the interval window as well. They do not take the
    // line guard: the entry point that starts them does.
    void Comm_open();
    void Comm_close();
    void meas_start();
    void Dat_DownLoad();
    // Whether the last Dat_DownLoad failed, and why (empty when it showed its own box): for
    // callers that keep this window hidden.
    bool lastDownloadFailed() const;
    QString lastDownloadFailure() const;
    void save_file(const QString &typ);
    void Get_condition();
    void Set_condition();
    void Adj_time();
    void Dat_clear();
    void ms_offset();
    void init_settings();

    // The measurement options dialog, which the panel and the menu open without Inp_box.
    void openOptions();

    QLabel *Label11 = nullptr;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    // A row of the panel: its box, or for an option flag its label.
    struct PanelControl
    {
        QLineEdit *box = nullptr;
        QLabel *flag = nullptr;
    };

    void buildButtonBar(QWidget *client);
    void buildPanel(QWidget *client);
    void buildMenus();
    QAction *addEntry(QMenu *menu, const char *name, const QString &caption,
                      std::function<void()> handler, bool hidden = false);
    QAction *addLine(QMenu *menu, const char *name, bool hidden = false);

    // noticeMs: how long the export notice stays (the menu entries keep it longer).
    void buttonClicked(int index, int noticeMs = 500);
    void act(int index, int noticeMs);
    void exportOrNotice(const QString &typ, int noticeMs);
    void initEntry();
    void menuEnd();
    void editItem(int code);
    void frameDoubleClicked(int index);
    void showStatusPause(const QString &done);
    void storeItem(int code, const QStringList &texts);

    Windows &m_windows;
    Environment &m_env;
    AppState &m_state;
    std::unique_ptr<LabelStatusLine> m_status;
    std::unique_ptr<MSComm1> m_comm;
    std::unique_ptr<CDialog1> m_dialog;
    std::unique_ptr<InstrumentLink> m_link;
    std::unique_ptr<DataExport> m_export;

    std::array<QPushButton *, 14> m_buttons{};
    std::array<PanelControl, 36> m_panel{};
    QMenu *m_exec = nullptr;
    QMenu *m_datset = nullptr;
    QMenu *m_erace = nullptr;

    QPointer<Frm_one> m_one;
    QPointer<Frm_two> m_two;
    QPointer<Frm_three> m_three;
    QPointer<Frm_one_op> m_oneOp;
    QPointer<Frm_option> m_option;
};
