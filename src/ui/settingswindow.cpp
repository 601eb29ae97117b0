/*
 * The settings window: it builds its button bar, panel and menus from the SettingsLayout tables,
 * shows the settings record m_state.cond in the panel, and reads it back. Every button and most
 * menu entries go through commandClicked, which enforces the busy flags, and then runCommand.
 * runCommand hands the work to InstrumentLink, DataExport or the cfg file functions. The link and
 * the export exist only when the environment provides a serial factory and a file dialog factory;
 * without them, each operation returns a failure Outcome. The flags lineBusy and recordBusy are
 * shared through the application state because waits inside operations process events and can
 * deliver another click meanwhile. The value dialogs exist once per kind and write back through
 * storeItem and showRecord.
 */
#include "settingswindow.h"

#include "archive/archive.h"
#include "core/appstate.h"
#include "core/blanks.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/filedialog.h"
#include "core/lineguard.h"
#include "core/prompts.h"
#include "export/dataexport.h"
#include "files/cfgfile.h"
#include "link/instrumentlink.h"
#include "link/serialcontrol.h"
#include "look.h"
#include "ui/formuladialog.h"
#include "ui/labelstatusline.h"
#include "ui/onevaluedialog.h"
#include "ui/optionsdialog.h"
#include "ui/settingslayout.h"
#include "ui/threevaluedialog.h"
#include "ui/twovaluedialog.h"
#include "ui/windows.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include <optional>
#include <vector>

using namespace SettingsLayout;

namespace {

// Given to readCfgFile as its message, and put in front of saveCfgFile's error number.
const QString kOpenError = QStringLiteral("設定ファイル　オープンエラー. ");
const QString kPanelFont = QStringLiteral("ＭＳ Ｐゴシック");

QFont panelFont()
{
    return designFont(kPanelFont, 9);
}

} // namespace

SettingsWindow::SettingsWindow(Windows &windows, QWidget *parent)
    : QMainWindow(parent), m_windows(windows), m_env(windows.env()), m_state(windows.state())
{
    setObjectName(QStringLiteral("Frm_set"));
    setWindowTitle(QStringLiteral("Tevra3 Setting"));
    QPalette grey = palette();
    grey.setColor(QPalette::Window, rgb(224, 224, 224));
    setPalette(grey);

    // A fixed client size in twips lets the tables' designed coordinates map directly onto the
    // window.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twipsSize(8640, 7470));
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    buildButtonBar(client);
    buildPanel(client);

    statusLabel = new QLabel(QStringLiteral("Ready"), client);
    statusLabel->setObjectName(QStringLiteral("Label11"));
    statusLabel->setGeometry(twipsRect(960, 6840, 5895, 345));
    statusLabel->setFrameStyle(QFrame::Box | QFrame::Plain);
    statusLabel->setFont(designFont(kPanelFont, 11.25));
    statusLabel->setAutoFillBackground(true);
    QPalette status = statusLabel->palette();
    status.setColor(QPalette::Window, rgb(192, 192, 255));
    statusLabel->setPalette(status);
    // The link and the export report through m_status, so it is created before them below.
    m_status = std::make_unique<LabelStatusLine>(*statusLabel, m_env.clock);

    // The picture at the lower right has no function; it carries the program's name.
    auto *picture = new QLabel(QStringLiteral("Tevra3"), client);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(twipsRect(6960, 6750, 1530, 465));
    picture->setAlignment(Qt::AlignCenter);
    picture->setFont(designFont(QStringLiteral("Impact"), 14));
    QPalette green = picture->palette();
    green.setColor(QPalette::WindowText, rgb(0, 90, 50));
    picture->setPalette(green);

    buildMenus();

    // Either factory may be missing; m_link or m_export then stay null, and the commands that need
    // them return failures.
    if (m_env.makeSerial)
        m_comm = m_env.makeSerial();
    if (m_env.makeFileDialog)
        m_dialog = m_env.makeFileDialog();
    if (m_comm) {
        // The date and time boxes are captured as pointers so the link can read them without
        // knowing the panel. They are children of this window, which owns the link.
        QLineEdit *date = findChild<QLineEdit *>(QStringLiteral("Text1"));
        QLineEdit *time = findChild<QLineEdit *>(QStringLiteral("Text2"));
        // The link gets showRecord and takeRecord so it can show a received record and collect the
        // panel before sending.
        m_link = std::make_unique<InstrumentLink>(
            m_env, m_state, *m_status, *m_comm,
            PanelAccess{[this] { showRecord(); }, [this] { takeRecord(); },
                        [date] { return date->text(); }, [time] { return time->text(); }});
    }
    if (m_dialog)
        m_export = std::make_unique<DataExport>(m_env, m_state, *m_status, *m_dialog);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::buildButtonBar(QWidget *client)
{
    auto *bar = new QFrame(client);
    bar->setObjectName(QStringLiteral("Frame2"));
    bar->setFrameStyle(QFrame::NoFrame);
    bar->setGeometry(twipsRect(0, 0, 855, 7335));
    const QFont font = designFont(QStringLiteral("Impact"), 9);
    // Button i runs Command i, so the cast relies on kButtons being in Command's order.
    for (int i = 0; i < kCommandCount; ++i) {
        auto *button = new WrapButton(QString::fromUtf8(kButtons[i].caption), bar);
        button->setObjectName(QStringLiteral("Command1(%1)").arg(i));
        button->setGeometry(twipsRect(120, kButtons[i].top, 615, 495));
        button->setFont(font);
        const auto command = static_cast<Command>(i);
        connect(button, &QPushButton::clicked, this, [this, command] { commandClicked(command); });
        m_buttons[i] = button;
    }
}

void SettingsWindow::buildPanel(QWidget *client)
{
    const QFont captionFont = designFont(kPanelFont, 9.75, false, true);
    const QFont font = panelFont();
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, rgb(0, 0, 255));

    for (const FrameRow &row : panelFrames()) {
        auto *frame = new FrameBox(row.index, row.caption, client);
        frame->setObjectName(QStringLiteral("Frame1(%1)").arg(row.index));
        frame->setGeometry(twipsRect(row.left, row.top, row.width, row.height));
        frame->setFont(captionFont);
        connect(frame, &FrameBox::doubleClicked, this, &SettingsWindow::frameDoubleClicked);
        // Hidden frames are disabled as well, so none of their controls take input.
        if (row.hidden) {
            frame->hide();
            frame->setEnabled(false);
        }

        // Boxes are right-aligned and 330 twips high. Flags start as "OFF" and carry the object
        // name the tables look up, while plain labels get no name.
        for (const Cell &cell : row.cells) {
            if (cell.kind == Cell::Box) {
                auto *box = new QLineEdit(frame);
                box->setObjectName(cell.text);
                box->setGeometry(twipsRect(cell.left, cell.top, cell.width, 330));
                box->setAlignment(Qt::AlignRight);
                box->setFont(font);
                continue;
            }
            const bool flag = cell.kind == Cell::Flag;
            auto *label = new QLabel(flag ? QStringLiteral("OFF") : cell.text, frame);
            label->setGeometry(twipsRect(cell.left, cell.top, cell.width, 255));
            if (flag) {
                label->setObjectName(cell.text);
                label->setFont(designFont(kPanelFont, 9, true));
                label->setPalette(blue);
            } else {
                label->setFont(font);
            }
        }
    }

    // Set after every frame exists, since findChild searches the whole window by name.
    for (const InitialText &initial : kInitialTexts)
        findChild<QLineEdit *>(QString::fromUtf8(initial.control))
            ->setText(QString::fromUtf8(initial.text));

    // A name finds either a line edit or a flag label, never both, because plain labels have no
    // name. showRecord and takeRecord use whichever slot is set, and the assert catches a table
    // name without a control.
    for (int i = 0; i < 36; ++i) {
        const QString name = QString::fromUtf8(kPanelFields[i].control);
        m_panel[i].box = findChild<QLineEdit *>(name);
        m_panel[i].flag = findChild<QLabel *>(name);
        Q_ASSERT(m_panel[i].box || m_panel[i].flag);
    }
}

QAction *SettingsWindow::addEntry(QMenu *menu, const char *name, const QString &caption,
                                  std::function<void()> handler, bool hidden)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromUtf8(name));
    // A null handler leaves the entry unconnected.
    if (handler)
        connect(action, &QAction::triggered, this, std::move(handler));
    // A hidden entry is disabled too, not just invisible.
    if (hidden) {
        action->setVisible(false);
        action->setEnabled(false);
    }
    return action;
}

QAction *SettingsWindow::addLine(QMenu *menu, const char *name, bool hidden)
{
    QAction *line = menu->addSeparator();
    line->setObjectName(QString::fromUtf8(name));
    if (hidden) {
        line->setVisible(false);
        line->setEnabled(false);
    }
    return line;
}

void SettingsWindow::buildMenus()
{
    // Menu entries go through commandClicked just as the bar's buttons do, so they meet the same
    // busy checks. noticeMs is how long the no-data notice stays, 1000 ms for the export entries.
    auto button = [this](Command command, int noticeMs = 500) {
        return [this, command, noticeMs] { commandClicked(command, noticeMs); };
    };
    auto item = [this](int code) { return [this, code] { openItemDialog(code); }; };

    QMenu *port = menuBar()->addMenu(QStringLiteral("ポート"));
    port->setObjectName(QStringLiteral("port"));
    addEntry(port, "port_open", QStringLiteral("回線を開く"), button(Command::PortOpen));
    // 「開じる」, not 「閉じる」: the caption users know; odd on purpose.
    addEntry(port, "port_close", QStringLiteral("回線を開じる"), button(Command::PortClose));
    addLine(port, "line1");
    addEntry(port, "get_cfg", QStringLiteral("測定器設定の受信"), button(Command::GetCfg));
    addEntry(port, "put_cfg", QStringLiteral("測定器設定の送信"), button(Command::PutCfg));
    addLine(port, "Line4");
    addEntry(port, "set_adjtime", QStringLiteral("測定器時刻合わせ"), button(Command::SetTime));
    addEntry(port, "meas_offset", QStringLiteral("オフセット測定"), button(Command::OffsetSet));
    addEntry(port, "set_number", QStringLiteral("装置番号の送信"), nullptr);
    addLine(port, "line3");
    addEntry(port, "menu_end", QStringLiteral("起動画面を表示"), [this] { menuEnd(); });
    addLine(port, "Line2");
    addEntry(port, "program_end", QStringLiteral("終了"), button(Command::QuitAll));

    m_runMenu = menuBar()->addMenu(QStringLiteral("実行"));
    m_runMenu->setObjectName(QStringLiteral("exec"));
    addEntry(m_runMenu, "measure", QStringLiteral("計測スタート"), button(Command::Measure));
    addLine(m_runMenu, "Line5");
    addEntry(m_runMenu, "get_data", QStringLiteral("計測データの受信"), button(Command::GetData));
    QMenu *dataSave = m_runMenu->addMenu(QStringLiteral("計測データの保存"));
    dataSave->setObjectName(QStringLiteral("data_save"));
    dataSave->menuAction()->setObjectName(QStringLiteral("data_save"));
    addEntry(dataSave, "text_save", QStringLiteral("テキスト形式で出力"),
             button(Command::TextSave, 1000));
    addEntry(dataSave, "csv_save", QStringLiteral("CSV形式で出力"), button(Command::CsvSave, 1000));

    m_itemMenu = menuBar()->addMenu(QStringLiteral("設定"));
    m_itemMenu->setObjectName(QStringLiteral("datset"));
    addEntry(m_itemMenu, "load_cfg", QStringLiteral("環境設定ファイルの読み込み"),
             button(Command::LoadCfg));
    // Shorter than the load entry and the status text (「環境設定ファイル…」): odd on purpose.
    addEntry(m_itemMenu, "save_cfg", QStringLiteral("環境ファイルの保存"),
             button(Command::SaveCfg));
    addLine(m_itemMenu, "line6");
    // The names of the first two are swapped; their captions say what they do.
    addEntry(m_itemMenu, "set_time", QStringLiteral("日付の設定"), item(1));
    addEntry(m_itemMenu, "set_date", QStringLiteral("時刻の設定"), item(2));
    addEntry(m_itemMenu, "set_place", QStringLiteral("緯度経度の設定"), item(3));
    addLine(m_itemMenu, "line7", true);
    // All four hidden option entries open the same options dialog.
    static const char *const kOptions[4] = {"経時補正", "太陽位置計算", "自動露光モード",
                                            "平均値モード"};
    for (int i = 0; i < 4; ++i)
        addEntry(
            m_itemMenu, qPrintable(QStringLiteral("menu_op(%1)").arg(i)),
            QString::fromUtf8(kOptions[i]), [this] { openOptions(); }, true);
    addLine(m_itemMenu, "line8");
    addEntry(m_itemMenu, "set_g", QStringLiteral("演算式"), item(23));
    struct Par3
    {
        const char *caption;
        int code;
        bool hidden;
    };
    // Caption, edit item code and hidden state for each entry. The gain entries are hidden, like
    // their frames.
    static const Par3 kPar3[5] = {{"白色校正係数", 5, false},
                                  {"上側センサーオフセット", 6, false},
                                  {"上側センサーゲイン", 8, true},
                                  {"下側センサーオフセット", 7, false},
                                  {"下側センサーゲイン", 9, true}};
    for (int i = 0; i < 5; ++i)
        addEntry(m_itemMenu, qPrintable(QStringLiteral("set_par3(%1)").arg(i)),
                 QString::fromUtf8(kPar3[i].caption), item(kPar3[i].code), kPar3[i].hidden);
    addEntry(m_itemMenu, "set_avg", QStringLiteral("平均化回数"), item(10), true);
    addEntry(m_itemMenu, "set_rth", QStringLiteral("自動露光しきい値"), item(11), true);
    addEntry(m_itemMenu, "set_rlx", QStringLiteral("R値－照度変換乗数"), item(12), true);
    addEntry(m_itemMenu, "set_safe", QStringLiteral("安定化回数"), item(13), true);
    addEntry(m_itemMenu, "set_dlmt", QStringLiteral("測定下限レベル"), item(14), true);
    addEntry(m_itemMenu, "set_lowlmt", QStringLiteral("限界低照度"), item(15));
    addEntry(m_itemMenu, "set_altlmt", QStringLiteral("限界低高度"), item(16));
    addLine(m_itemMenu, "line9");
    addEntry(m_itemMenu, "set_power", QStringLiteral("自動パワーオフ時間"), item(19));
    addEntry(m_itemMenu, "set_bat", QStringLiteral("ローバッテリー警告"), item(20));
    addEntry(m_itemMenu, "set_cmode", QStringLiteral("連続モード設定"), item(21));
    addEntry(m_itemMenu, "set_num", QStringLiteral("製造番号"), item(22));

    m_eraseMenu = menuBar()->addMenu(QStringLiteral("消去"));
    // "erace" (sic) is the menu's designed object name, which tests address.
    m_eraseMenu->setObjectName(QStringLiteral("erace"));
    addEntry(m_eraseMenu, "clear", QStringLiteral("データクリア"), button(Command::ClearData));
    addEntry(m_eraseMenu, "init", QStringLiteral("測定器設定初期化"), [this] { initEntry(); });

    // Added at the right end, after the designed menus; neither port state disables it.
    QMenu *view = menuBar()->addMenu(QStringLiteral("表示"));
    view->setObjectName(QStringLiteral("view"));
    addEntry(view, "data_view", QStringLiteral("データ表示"), [this] { m_windows.openViewer(); });
    addEntry(view, "traffic_log", QStringLiteral("通信ログ"),
             [this] { m_windows.openTrafficLog(); });

    // The archive's own menu, after the view; the choice is the user's, kept between runs.
    QMenu *archive = menuBar()->addMenu(QStringLiteral("蓄積"));
    archive->setObjectName(QStringLiteral("archive"));
    m_archiveEntry =
        addEntry(archive, "archive_downloads", QStringLiteral("ダウンロードを蓄積する"), nullptr);
    m_archiveEntry->setCheckable(true);
    const QString store = m_state.programFile(QStringLiteral("tevra3.ini"));
    const QString key = QStringLiteral("archive/enabled");
    // Archiving is on when the key is missing; each toggle writes the new state at once.
    m_archiveEntry->setChecked(QSettings(store, QSettings::IniFormat).value(key, true).toBool());
    connect(m_archiveEntry, &QAction::toggled, this,
            [store, key](bool on) { QSettings(store, QSettings::IniFormat).setValue(key, on); });
}

void SettingsWindow::archiveDownload(const QDateTime &started, bool complete)
{
    // The port is recorded as "COM" followed by comm.PTN. meta.complete is false when the download
    // failed or the link reports that it ended short.
    DownloadMeta meta;
    meta.started = started;
    meta.port = QStringLiteral("COM") + m_state.comm.PTN;
    meta.serialHint = m_state.instrumentSerial;
    meta.complete = complete && !m_link->lastDownloadCount().endedShort;
    // The download has ended as it would have; the archive's failure is a message of its own.
    const Outcome outcome = archiveDownloadFile(Archive::defaultPath(m_state.programFolder()),
                                                m_state.downloadFile(), meta);
    if (!outcome.succeeded())
        m_env.prompts.message(outcome.text);
}

void SettingsWindow::load()
{
    // The closed-port pattern is set before the cfg file at cfgPath is read and shown.
    showPortState(PortState::Closed);
    m_status->show(QStringLiteral("環境設定ファイルの読み込み"));
    readCfgFile(m_state.cond, m_env.prompts, m_state.cfgPath, kOpenError);
    showRecord();
    showStatusPause(QStringLiteral("環境設定ファイルの読み込み...完了"));
}

void SettingsWindow::showStatusPause(const QString &done)
{
    // The finished text stays for 500 ms before "Ready" replaces it.
    m_status->showAndPause(done, 500);
    m_status->show(QStringLiteral("Ready"));
}

void SettingsWindow::showPortState(PortState state)
{
    const bool open = state == PortState::Open;
    // Buttons and the port entries follow their table flags. The run and erase menus are enabled
    // only with an open port, and the item menu always is.
    for (int i = 0; i < kCommandCount; ++i)
        m_buttons[i]->setEnabled(open ? kButtons[i].open : kButtons[i].closed);
    for (const PortEntry &entry : kPortEntries)
        findChild<QAction *>(QString::fromUtf8(entry.name))
            ->setEnabled(open ? entry.open : entry.closed);
    const std::pair<QMenu *, bool> menus[] = {
        {m_runMenu, open}, {m_itemMenu, true}, {m_eraseMenu, open}};
    for (const auto &[menu, enabled] : menus) {
        // Setting both the menu's action and the menu itself keeps the title and its entries in
        // step.
        menu->menuAction()->setEnabled(enabled);
        menu->setEnabled(enabled);
    }
}

void SettingsWindow::showRecord()
{
    for (int i = 0; i < 36; ++i) {
        const QString &value = m_state.cond.*kPanelFields[i].field;
        // A flag shows "ON" only for exactly "1"; any other value, empty included, shows "OFF".
        if (m_panel[i].flag)
            m_panel[i].flag->setText(value == QLatin1String("1") ? QStringLiteral("ON")
                                                                 : QStringLiteral("OFF"));
        else
            m_panel[i].box->setText(value);
    }
}

void SettingsWindow::takeRecord()
{
    for (int i = 0; i < 36; ++i) {
        QString &value = m_state.cond.*kPanelFields[i].field;
        // The reverse of showRecord: "ON" gives "1" and anything else "0", and boxes are stored
        // trimmed. A record value such as "2" therefore comes back as "0" after a round trip.
        if (m_panel[i].flag)
            value = m_panel[i].flag->text() == QLatin1String("ON") ? QStringLiteral("1")
                                                                   : QStringLiteral("0");
        else
            value = trimBlanks(m_panel[i].box->text());
    }
}

namespace {
// Each dialog kind exists once: opening it again brings it to the front, keeping what it shows
// and the item it was opened for; after it closed, it is created and loaded afresh.
template <class Dialog, class Create, class Setup>
void openOnce(QPointer<Dialog> &slot, Create create, Setup setup)
{
    // A closed dialog deletes itself and the QPointer becomes null, so the next open creates it
    // again. Connections and loading run only on creation, which means a dialog already open keeps
    // its item.
    if (!slot) {
        slot = create();
        slot->setAttribute(Qt::WA_DeleteOnClose);
        setup(slot.data());
    }
    Windows::bringToFront(slot);
}
} // namespace

void SettingsWindow::openItemDialog(int code)
{
    // The formula item has a dialog of its own, which loads from the state itself.
    if (code == 23) {
        openOnce(
            m_formula, [this] { return new FormulaDialog(m_state, this); },
            [this](FormulaDialog *dialog) {
                connect(dialog, &FormulaDialog::okClicked, this, &SettingsWindow::showRecord);
                dialog->load();
            });
        return;
    }
    const EditItemRow *item = findItem(code);
    if (!item)
        return;
    // A snapshot of the caption, the labels and the current field values, taken now; the dialog
    // shows this copy.
    ValueDialog::Item shown{QString::fromUtf8(item->caption), {}, {}};
    for (int i = 0; i < fieldCount(*item); ++i) {
        shown.labels << QString::fromUtf8(item->labels[i]);
        shown.values << m_state.cond.*item->fields[i];
    }

    // The dialog stores into the item it was opened for, whatever was opened since.
    auto store = [this, code](const QStringList &texts) {
        storeItem(code, texts);
        showRecord();
    };
    // The dialog class is deduced from the slot's QPointer type, so one lambda serves all three
    // kinds.
    auto open = [this, store, shown](auto &slot) {
        using Dialog = std::remove_pointer_t<decltype(slot.data())>;
        openOnce(
            slot, [this] { return new Dialog(this); },
            [this, store, shown](ValueDialog *dialog) {
                connect(dialog, &ValueDialog::okClicked, this, store);
                dialog->load(shown);
            });
    };
    switch (item->kind) {
    case DialogKind::One:
        open(m_one);
        break;
    case DialogKind::Two:
        open(m_two);
        break;
    case DialogKind::Three:
        open(m_three);
        break;
    }
}

void SettingsWindow::storeItem(int code, const QStringList &texts)
{
    const EditItemRow *item = findItem(code);
    if (!item)
        return;
    // Texts beyond the item's field count are ignored, and fields without a text keep their value.
    for (int i = 0; i < fieldCount(*item) && i < texts.size(); ++i)
        m_state.cond.*item->fields[i] = texts[i];
}

void SettingsWindow::openOptions()
{
    openOnce(
        m_option, [this] { return new OptionsDialog(m_state, this); },
        [this](OptionsDialog *dialog) {
            connect(dialog, &OptionsDialog::okClicked, this, &SettingsWindow::showRecord);
            dialog->load();
        });
}

// A frame edits the setting it shows: its index is the item's code.
void SettingsWindow::frameDoubleClicked(int index)
{
    // Frame 4, the measuring options, has no edit item, so it opens the options dialog.
    if (index == 4)
        openOptions();
    else
        openItemDialog(index);
}

void SettingsWindow::loadEnvironmentFile()
{
    // A cancelled or empty choice leaves both the record and cfgPath unchanged.
    if (!chooseEnvironmentFile(false))
        return;
    m_status->show(QStringLiteral("環境設定ファイルの読み込み"));
    readCfgFile(m_state.cond, m_env.prompts, m_state.cfgPath, kOpenError);
    showRecord();
    showStatusPause(QStringLiteral("環境設定ファイルの読み込み...完了"));
}

void SettingsWindow::saveEnvironmentFile()
{
    if (!chooseEnvironmentFile(true))
        return;
    m_status->show(QStringLiteral("環境設定ファイルの保存"));
    // The panel is what gets saved: read back once the file is open, before it is written.
    const int error =
        saveCfgFile(m_state.cfgPath, m_state.comm, m_state.cond, [this] { takeRecord(); });
    // A non-zero error is shown after kOpenError. The completion text follows in either case.
    if (error != 0)
        m_env.prompts.message(kOpenError + QString::number(error));
    showStatusPause(QStringLiteral("環境設定ファイルの保存...完了"));
}

bool SettingsWindow::chooseEnvironmentFile(bool save)
{
    if (!m_dialog)
        return false;
    // The dialog object is shared with DataExport, so every property is set again on each use.
    FileDialog &dialog = *m_dialog;
    dialog.setCancelError(true);
    dialog.setFlags(save ? FileDialog::HideReadOnly | FileDialog::OverwritePrompt
                         : FileDialog::HideReadOnly);
    dialog.setFilter(QStringLiteral("すべてのファイル (*.*)|*.*|環境設定ファイル (*.CFG)|*.cfg|"));
    // Index 2 selects the cfg pair. The "*.cfg" name in the program folder opens the dialog there,
    // or wherever DialogFolders redirects it, with the wildcard as the filter.
    dialog.setFilterIndex(2);
    dialog.setFileName(m_state.programFile(QStringLiteral("*.cfg")));
    if (!(save ? dialog.showSave() : dialog.showOpen()))
        return false;
    if (dialog.fileName().isEmpty())
        return false;
    m_state.cfgPath = dialog.fileName();
    return true;
}

// Waits process window events, so a click can come while an operation still waits for the
// instrument: whatever uses the line or DL.dat is refused then, before even the short pause.
void SettingsWindow::commandClicked(Command command, int noticeMs)
{
    // A load in the middle of PUT CFG would send a mix of two records, and one in the middle of
    // GET CFG would be overwritten field by field.
    const RecordUse record = buttonRow(command).record;
    // Only Replace commands check recordBusy here; a Transfer command sets it below for its whole
    // run.
    if (record == RecordUse::Replace && m_state.recordBusy)
        return;
    if (buttonRow(command).line) {
        // A click arriving while the line is held is dropped. Both guards release when this scope
        // ends, the transfer guard first.
        LineGuard guard(m_state.lineBusy);
        if (!guard.acquired())
            return;
        std::optional<LineGuard> transfer;
        if (record == RecordUse::Transfer)
            transfer.emplace(m_state.recordBusy);
        // Every command waits 10 ms before it runs, whether or not it uses the line.
        m_env.clock.sleep(10);
        runCommand(command, noticeMs);
        return;
    }
    // QUIT ALL takes no guard but is refused while the line is busy, as confirmQuit also checks.
    if (command == Command::QuitAll && m_state.lineBusy)
        return;
    m_env.clock.sleep(10);
    runCommand(command, noticeMs);
}

void SettingsWindow::runCommand(Command command, int noticeMs)
{
    switch (command) {
    case Command::PortOpen:
        // The open pattern follows even a failed open: the failure has been reported already.
        openPort();
        showPortState(PortState::Open);
        break;
    case Command::PortClose:
        closePort();
        showPortState(PortState::Closed);
        break;
    case Command::GetCfg:
        readSettings();
        break;
    case Command::PutCfg:
        writeSettings();
        break;
    case Command::LoadCfg:
        loadEnvironmentFile();
        break;
    case Command::SaveCfg:
        saveEnvironmentFile();
        break;
    case Command::Measure:
        startMeasurement();
        break;
    case Command::GetData:
        download();
        break;
    case Command::TextSave:
        exportOrNotice(QStringLiteral("txt"), noticeMs);
        break;
    case Command::CsvSave:
        exportOrNotice(QStringLiteral("csv"), noticeMs);
        break;
    case Command::ClearData:
        clearData();
        break;
    case Command::OffsetSet:
        measureOffset();
        break;
    case Command::SetTime:
        setClock();
        break;
    case Command::QuitAll:
        confirmQuit();
        break;
    }
}

void SettingsWindow::exportOrNotice(const QString &typ, int noticeMs)
{
    // typ is "txt" or "csv". Without acquired data, only a notice is shown.
    if (m_state.dataAcquired) {
        exportFile(typ);
        return;
    }
    // The wording (「獲得されていません」) is the designed one: odd on purpose.
    m_status->show(QStringLiteral("まだデータを獲得されていません。"));
    // Processing events lets the label repaint before the pause holds the notice.
    m_env.clock.doEvents();
    m_status->pause(noticeMs);
    m_status->show(QStringLiteral("Ready"));
}

void SettingsWindow::initEntry()
{
    // This entry bypasses commandClicked, so it takes the line guard itself.
    LineGuard guard(m_state.lineBusy);
    if (!guard.acquired())
        return;
    resetSettings();
}

void SettingsWindow::menuEnd()
{
    // Refused while an operation holds the line, since the window is discarded here.
    if (m_state.lineBusy)
        return;
    m_windows.discardSettings();
    m_windows.showLauncher();
}

void SettingsWindow::confirmQuit()
{
    if (m_state.lineBusy)
        return;
    if (m_env.prompts.confirm(QStringLiteral("プログラムを終了しますか？")))
        m_windows.quit();
}

// A running operation still uses this window (its label, its port); it goes only when that ends.
void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open until the operation releases lineBusy.
    if (m_state.lineBusy) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

namespace {
// A failure with an empty text, used when there is no serial control.
const Outcome kNoSerialControl = Outcome::failure(Outcome::Kind::PortFailed, QString());
} // namespace

Outcome SettingsWindow::openPort()
{
    return m_link ? m_link->openPort() : kNoSerialControl;
}

Outcome SettingsWindow::closePort()
{
    return m_link ? m_link->closePort() : kNoSerialControl;
}

Outcome SettingsWindow::startMeasurement()
{
    return m_link ? m_link->startMeasurement() : kNoSerialControl;
}

Outcome SettingsWindow::download()
{
    if (!m_link)
        return kNoSerialControl;
    // Taken before the download so the archive records when it began.
    const QDateTime started = m_env.clock.now();
    const Outcome outcome = m_link->download();
    // What DL.dat now holds is this download's (all of it, or its complete lines).
    if (m_link->lastDownloadCount().replaced && m_archiveEntry->isChecked())
        archiveDownload(started, outcome.succeeded());
    return outcome;
}

Outcome SettingsWindow::readSettings()
{
    if (!m_link)
        return kNoSerialControl;
    const Outcome outcome = m_link->readSettings();
    // The instrument has named itself: its downloads of this run are archived under that name
    // when their preamble names none.
    if (outcome.succeeded())
        m_state.instrumentSerial = m_state.cond.SN;
    return outcome;
}

Outcome SettingsWindow::writeSettings()
{
    return m_link ? m_link->writeSettings() : kNoSerialControl;
}

Outcome SettingsWindow::setClock()
{
    return m_link ? m_link->setClock() : kNoSerialControl;
}

Outcome SettingsWindow::clearData()
{
    return m_link ? m_link->clearData() : kNoSerialControl;
}

Outcome SettingsWindow::measureOffset()
{
    return m_link ? m_link->measureOffset() : kNoSerialControl;
}

Outcome SettingsWindow::resetSettings()
{
    return m_link ? m_link->resetSettings() : kNoSerialControl;
}

Outcome SettingsWindow::exportFile(const QString &typ)
{
    // Without a file dialog, exporting fails with FileFailed and an empty text.
    return m_export ? m_export->exportFile(typ)
                    : Outcome::failure(Outcome::Kind::FileFailed, QString());
}
