#pragma once

#include "settingslayout.h"

#include "core/outcome.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class AppState;
class QDateTime;
class FileDialog;
class DataExport;
class OneValueDialog;
class FormulaDialog;
class OptionsDialog;
class ThreeValueDialog;
class TwoValueDialog;
class InstrumentLink;
class LabelStatusLine;
class SerialControl;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class Windows;
struct Environment;

// The settings window: button bar, panel, status label, menus. It carries the serial control
// and the file dialog, and offers every instrument, file and export operation to its callers.
class SettingsWindow : public QMainWindow
{
    Q_OBJECT

  public:
    SettingsWindow(Windows &windows, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    // The load step, run once per creation before the window is shown: the closed-port pattern, the
    // environment file at cfgPath, showRecord, the status texts.
    void load();

    enum class PortState { Closed, Open };
    // The enable pattern of the buttons, menus and menu entries for that port state.
    void showPortState(PortState state);
    void showRecord();
    void takeRecord();
    // The value dialog of an edit item (23: the formula), or nothing for another code.
    void openItemDialog(int code);
    void confirmQuit();
    // LOAD CFG and SAVE CFG: an environment file chosen in the file dialog.
    void loadEnvironmentFile();
    void saveEnvironmentFile();

    // Operations used by the launcher and the interval window as well. They do not take the
    // line guard: the entry point that starts them does.
    // Each returns how it ended; without a serial control, the port operations fail with
    // PortFailed and no text.
    Outcome openPort();
    Outcome closePort();
    Outcome startMeasurement();
    Outcome download();
    Outcome exportFile(const QString &typ);
    Outcome readSettings();
    Outcome writeSettings();
    Outcome setClock();
    Outcome clearData();
    Outcome measureOffset();
    Outcome resetSettings();

    // The measurement options dialog, which the panel and the menu open without openItemDialog.
    void openOptions();

    QLabel *statusLabel = nullptr;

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
    void commandClicked(SettingsLayout::Command command, int noticeMs = 500);
    void runCommand(SettingsLayout::Command command, int noticeMs);
    void archiveDownload(const QDateTime &started, bool complete);
    // Asks for the file and makes it cfgPath; false on cancel or an empty name.
    bool chooseEnvironmentFile(bool save);
    void exportOrNotice(const QString &typ, int noticeMs);
    void initEntry();
    void menuEnd();
    void frameDoubleClicked(int index);
    void showStatusPause(const QString &done);
    void storeItem(int code, const QStringList &texts);

    Windows &m_windows;
    Environment &m_env;
    AppState &m_state;
    std::unique_ptr<LabelStatusLine> m_status;
    std::unique_ptr<SerialControl> m_comm;
    std::unique_ptr<FileDialog> m_dialog;
    std::unique_ptr<InstrumentLink> m_link;
    std::unique_ptr<DataExport> m_export;

    std::array<QPushButton *, SettingsLayout::kCommandCount> m_buttons{};
    std::array<PanelControl, 36> m_panel{};
    QMenu *m_runMenu = nullptr;
    QMenu *m_itemMenu = nullptr;
    QMenu *m_eraseMenu = nullptr;
    QAction *m_archiveEntry = nullptr;

    QPointer<OneValueDialog> m_one;
    QPointer<TwoValueDialog> m_two;
    QPointer<ThreeValueDialog> m_three;
    QPointer<FormulaDialog> m_formula;
    QPointer<OptionsDialog> m_option;
};
