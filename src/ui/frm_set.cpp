/*
 * Runs the main settings window: a bar of 14 command buttons, a panel of framed boxes that mirrors
 * the fields of `m_state.cond`, a status label, and menus. `Dsp_set` copies the record into the
 * panel and `Dsp_get` reads it back. Buttons and most menu entries go through `buttonClicked`,
 * which takes the line and record guards, and then `act`, which passes the work to
 * `InstrumentLink` or `DataExport`. These two objects exist only when the environment supplies a
 * serial port or a file dialog. Values are edited through `EditItem` and one shared dialog of each
 * kind, and `Disp` switches the controls between the closed-port and open-port patterns.
 */
#include "frm_set.h"

#include "core/appstate.h"
#include "core/blanks.h"
#include "core/cdialog1.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/lineguard.h"
#include "core/prompts.h"
#include "export/dataexport.h"
#include "files/cfgfile.h"
#include "link/instrumentlink.h"
#include "link/mscomm1.h"
#include "look.h"
#include "ui/frm_one.h"
#include "ui/frm_one_op.h"
#include "ui/frm_option.h"
#include "ui/frm_three.h"
#include "ui/frm_two.h"
#include "ui/labelstatusline.h"
#include "ui/windows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <optional>
#include <vector>

namespace {

// `ReadCfgFile` gets this prefix for its errors, and a failed save appends the error number to it.
const QString kOpenError = QStringLiteral("設定ファイル　オープンエラー. ");
const QString kPanelFont = QStringLiteral("ＭＳ Ｐゴシック");

// A button's position in `kButtons` is its index everywhere: the object name `Command1(i)`, the
// argument of `buttonClicked`, and the case in `act`.
struct ButtonRow
{
    // The vertical position inside the button bar, in the bar's twips.
    int top;
    const char *caption;
    bool closed; // enabled in the closed-port pattern
    bool open;   // enabled in the open-port pattern
    // Uses the serial line or DL.dat, so it takes the line guard.
    bool line;
};

// For example, entry 4 (LOAD CFG) is enabled in both patterns and takes no line guard, while entry
// 13 (QUIT ALL) is enabled only while the port is closed.
const ButtonRow kButtons[14] = {
    {0, "PORT OPEN", true, false, true},
    {480, "PORT CLOSE", false, true, true},
    {1080, " GET           CFG", false, true, true},
    {1560, " PUT           CFG", false, true, true},
    {2040, " LOAD      CFG", true, true, false},
    {2520, " SAVE       CFG", true, true, false},
    {3120, "MEA SURE", false, true, true},
    {3720, " GET   DATA", false, true, true},
    {4200, " Text        SAVE", false, true, true},
    {4680, " CSV          SAVE", false, true, true},
    {5280, "Clear       Data", false, true, true},
    {5760, " OFF            SET", false, true, true},
    {6240, " SET          Time", false, true, true},
    {6840, " QUIT         ALL", true, false, false},
};

// Menu entries that Disp switches with the port state; the others keep what they were given.
struct PortEntry
{
    // Each name must be the object name of an action created in `buildMenus`, because `Disp` uses
    // the found action without checking it.
    const char *name;
    bool closed;
    bool open;
};

const PortEntry kPortEntries[] = {
    {"port_open", true, false},  {"port_close", false, true},  {"get_cfg", false, true},
    {"put_cfg", false, true},    {"set_adjtime", false, true}, {"meas_offset", false, true},
    {"set_number", false, true}, {"menu_end", true, false},    {"program_end", true, false},
};

// A box, a label or a flag label inside a frame, placed in the frame's twips.
struct Cell
{
    // For a Box or a Flag, `text` is the object name that `kPanelFields` and `kInitialTexts` look
    // up.
    enum Kind { Box, Label, Flag } kind;
    QString text; // a box's or flag's object name, a label's caption
    int left, top, width;
};

struct FrameRow
{
    // The frame's number is also the `EditItem` code that a double-click on the frame passes on.
    int index;
    QString caption;
    int left, top, width, height;
    bool hidden;
    std::vector<Cell> cells;
};

// Three rows, 480 twips apart (tops 360, 840 and 1320); the boxes are named after the group and
// channel, for example "Text15(1)".
std::vector<Cell> threeChannels(const QString &group)
{
    static const char *const kWaves[3] = {"550nm", "650nm", "880nm"};
    std::vector<Cell> cells;
    for (int i = 0; i < 3; ++i) {
        const int top = 360 + i * 480;
        cells.push_back({Cell::Label, QString::fromUtf8(kWaves[i]), 240, top + 30, 735});
        cells.push_back({Cell::Box, QStringLiteral("%1(%2)").arg(group).arg(i), 1080, top, 1215});
    }
    return cells;
}

// The unit label starts 90 twips right of the box: with width 1575 it sits at 240 + 1575 + 90 =
// 1905.
std::vector<Cell> oneBox(const QString &name, const QString &unit = {}, int width = 1575)
{
    std::vector<Cell> cells{{Cell::Box, name, 240, 360, width}};
    if (!unit.isEmpty())
        cells.push_back({Cell::Label, unit, 240 + width + 90, 390, 495});
    return cells;
}

std::vector<Cell> twoBoxes(const QString &label0, const QString &box0, const QString &unit0,
                           const QString &label1, const QString &box1, const QString &unit1,
                           int labelWidth)
{
    // With `labelWidth` 495, box 0 starts at 675 and unit 0 at 1935; box 1 starts at 3135 and unit
    // 1 at 4395.
    const int boxLeft = 120 + labelWidth + 60;
    return {{Cell::Label, label0, 120, 390, labelWidth},
            {Cell::Box, box0, boxLeft, 360, 1215},
            {Cell::Label, unit0, boxLeft + 1260, 390, 255},
            {Cell::Label, label1, 2580, 390, labelWidth},
            {Cell::Box, box1, 2580 + labelWidth + 60, 360, 1215},
            {Cell::Label, unit1, 2580 + labelWidth + 60 + 1260, 390, 255}};
}

// Four pairs, 360 twips apart; the flags are named `lbl_opt(0)` to `lbl_opt(3)`, and `buildPanel`
// gives them the text "OFF".
std::vector<Cell> optionFlags()
{
    static const char *const kNames[4] = {"経時補正", "太陽計算位置", "自動露光モード",
                                          "平均値モード"};
    std::vector<Cell> cells;
    for (int i = 0; i < 4; ++i) {
        const int top = 360 + i * 360;
        cells.push_back({Cell::Label, QString::fromUtf8(kNames[i]), 240, top, 1455});
        cells.push_back({Cell::Flag, QStringLiteral("lbl_opt(%1)").arg(i), 1800, top, 495});
    }
    return cells;
}

// The hidden frames lie outside the client area; nothing ever shows them, but their boxes pass
// the settings they hold through Dsp_get unchanged.
std::vector<FrameRow> panelFrames()
{
    // Most frame indices equal item codes in `kItems`, so a double-click opens the matching
    // dialog: frame 1 (日付) opens item 1. Frame 23 opens the formula dialog and frame 4 opens the
    // options dialog.
    return {
        {1, "日付", 960, 240, 2535, 855, false, oneBox("Text1", {}, 2055)},
        {2, "時刻", 3480, 240, 2535, 855, false, oneBox("Text2", {}, 2055)},
        {20, "ローバッテリー警告", 6000, 240, 2535, 855, false, oneBox("Text5", "mV")},
        {3, "緯度、経度", 960, 1200, 5055, 855, false,
         twoBoxes("北緯", "Text3", "°", "東経", "Text4", "°", 495)},
        {19, "自動パワーオフ", 6000, 1200, 2535, 855, false, oneBox("Text20", "分")},
        {7, "下側センサーオフセット", 960, 2400, 2535, 1815, false, threeChannels("Text11")},
        {6, "上側センサーオフセット", 3480, 2400, 2535, 1815, false, threeChannels("Text10")},
        {5, "白色校正係数", 6000, 2400, 2535, 1815, false, threeChannels("Text15")},
        {16, "限界低高度", 960, 4560, 2535, 855, false, oneBox("Text9", "°")},
        {15, "限界低照度", 3480, 4560, 2535, 855, false, oneBox("Text8", "Ｌｘ")},
        {23,
         "演算式",
         6000,
         4560,
         2535,
         855,
         false,
         {{Cell::Label, "No.", 240, 390, 495}, {Cell::Box, "Text23", 840, 360, 975}}},
        {21, "連続モード設定", 960, 5520, 5055, 855, false,
         twoBoxes("実行間隔", "Text12(0)", "秒", "実行回数", "Text12(1)", "回", 855)},
        {22, "装置番号", 6000, 5520, 2535, 855, false, oneBox("Text22", {}, 2055)},

        {4, "計測オプション", 8760, 240, 2535, 1815, true, optionFlags()},
        {8, "上側センサーゲイン", 8760, 2160, 2535, 1815, true, threeChannels("Text13")},
        {9, "下側センサーゲイン", 8760, 4080, 2535, 1815, true, threeChannels("Text14")},
        {10, "平均化回数", 8760, 6000, 2535, 855, true, oneBox("Text18", "回")},
        {11, "自動露光のしきい値", 8760, 6960, 2535, 855, true, oneBox("Text19", "Ｌｘ")},
        {12, "Ｒ値－照度変換乗数", 8760, 7920, 2535, 855, true, oneBox("Text21", {}, 2055)},
        {13, "安定化回数", 8760, 8880, 2535, 855, true, oneBox("Text7", "回")},
        {14, "測定下限レベル", 8760, 9840, 2535, 855, true, oneBox("Text6", "μV")},
    };
}

// The text each box shows until the load step's Dsp_set replaces it.
struct InitialText
{
    const char *control;
    const char *text;
};

// Every control named here must be a `QLineEdit`, because `buildPanel` uses the found box without
// checking it. "Text1" and "Text2" are not listed, so they start empty.
const InitialText kInitialTexts[] = {
    {"Text22", "xxxxxxxxxx-xx"},
    {"Text3", "35.000"},
    {"Text4", "139.000"},
    {"Text18", "1"},
    {"Text12(0)", "1"},
    {"Text12(1)", "500"},
    {"Text15(0)", "1.00000"},
    {"Text15(1)", "1.00000"},
    {"Text15(2)", "1.00000"},
    {"Text10(0)", "0.00000"},
    {"Text10(1)", "0.00000"},
    {"Text10(2)", "0.00000"},
    {"Text11(0)", "0.00000"},
    {"Text11(1)", "0.00000"},
    {"Text11(2)", "0.00000"},
    {"Text13(0)", "1.00000"},
    {"Text13(1)", "1.00000"},
    {"Text13(2)", "1.00000"},
    {"Text14(0)", "1.00000"},
    {"Text14(1)", "1.00000"},
    {"Text14(2)", "1.00000"},
    {"Text23", "c"},
    {"Text20", "30"},
    {"Text7", "30"},
    {"Text6", "10000"},
    {"Text19", "70000"},
    {"Text21", "1.00000"},
    {"Text8", "0"},
    {"Text9", "30"},
    {"Text5", "39300"},
};

// Record field and panel control, in the order Dsp_set and Dsp_get walk them.
struct PanelField
{
    // Pointer to the `Condition` member that the control mirrors.
    QString Condition::*field;
    // Found either as a `QLineEdit` or, for the `lbl_opt` names, as a `QLabel` flag.
    const char *control;
};

// Index i here is also index i of `m_panel`. The four `lbl_opt` entries are shown as ON/OFF, and
// the others as box text.
const PanelField kPanelFields[36] = {
    {&Condition::SN, "Text22"},     {&Condition::SD, "Text1"},      {&Condition::ST, "Text2"},
    {&Condition::SP1, "Text3"},     {&Condition::SP2, "Text4"},     {&Condition::RE, "lbl_opt(0)"},
    {&Condition::CS, "lbl_opt(1)"}, {&Condition::AI, "lbl_opt(2)"}, {&Condition::SM, "lbl_opt(3)"},
    {&Condition::AV, "Text18"},     {&Condition::CM1, "Text12(0)"}, {&Condition::CM2, "Text12(1)"},
    {&Condition::WT1, "Text15(0)"}, {&Condition::WT2, "Text15(1)"}, {&Condition::WT3, "Text15(2)"},
    {&Condition::DU1, "Text10(0)"}, {&Condition::DU2, "Text10(1)"}, {&Condition::DU3, "Text10(2)"},
    {&Condition::DD1, "Text11(0)"}, {&Condition::DD2, "Text11(1)"}, {&Condition::DD3, "Text11(2)"},
    {&Condition::GN1, "Text13(0)"}, {&Condition::GN2, "Text13(1)"}, {&Condition::GN3, "Text13(2)"},
    {&Condition::GN4, "Text14(0)"}, {&Condition::GN5, "Text14(1)"}, {&Condition::GN6, "Text14(2)"},
    {&Condition::AP, "Text20"},     {&Condition::LP, "Text7"},      {&Condition::LV, "Text6"},
    {&Condition::TH, "Text19"},     {&Condition::LX, "Text21"},     {&Condition::LL, "Text8"},
    {&Condition::LA, "Text9"},      {&Condition::LB, "Text5"},      {&Condition::CA, "Text23"},
};

// Selects `m_one`, `m_two` or `m_three` in `Inp_box`; each item of a kind has that many fields.
enum class DialogKind { One, Two, Three };

struct EditItemRow
{
    // The value of `EditItem` that opens this item.
    int code;
    DialogKind kind;
    const char *caption;
    std::array<const char *, 3> labels;
    // Unused slots are left null by aggregate initialisation, and `fieldCount` stops at the first
    // null.
    std::array<QString Condition::*, 3> fields;
};

// Codes not listed here (4 and 23 among them) have no row, so `findItem` returns null for them.
const EditItemRow kItems[] = {
    {1, DialogKind::One, "日付の設定", {"日付(yyyy/mm/dd)"}, {&Condition::SD}},
    {2, DialogKind::One, "時刻の設定", {"時刻(hh:mm:ss)"}, {&Condition::ST}},
    {3, DialogKind::Two, "緯度・経度の設定", {"緯度", "経度"}, {&Condition::SP1, &Condition::SP2}},
    {5,
     DialogKind::Three,
     "白色校正係数",
     {"550nm", "650nm", "880nm"},
     {&Condition::WT1, &Condition::WT2, &Condition::WT3}},
    {6,
     DialogKind::Three,
     "上側センサーオフセットの設定",
     {"550nm", "650nm", "880nm"},
     {&Condition::DU1, &Condition::DU2, &Condition::DU3}},
    {7,
     DialogKind::Three,
     "下側センサーオフセットの設定",
     {"550nm", "650nm", "880nm"},
     {&Condition::DD1, &Condition::DD2, &Condition::DD3}},
    {8,
     DialogKind::Three,
     "上側センサーゲインの設定",
     {"550nm", "650nm", "880nm"},
     {&Condition::GN1, &Condition::GN2, &Condition::GN3}},
    {9,
     DialogKind::Three,
     "下側センサーゲインの設定",
     {"550nm", "650nm", "880nm"},
     {&Condition::GN4, &Condition::GN5, &Condition::GN6}},
    {10, DialogKind::One, "平均化回数の設定", {"平均化回数(回)"}, {&Condition::AV}},
    {11, DialogKind::One, "自動露光しきい値の設定", {"しきい値(Lx)"}, {&Condition::TH}},
    {12, DialogKind::One, "Ｒ値－照度変換係数の設定", {"Ｒ値－照度変換係数"}, {&Condition::LX}},
    {13, DialogKind::One, "安定化回数の設定", {"安定化回数(回)"}, {&Condition::LP}},
    {14, DialogKind::One, "測定下限レベルの設定", {"測定下限レベル(uV)"}, {&Condition::LV}},
    {15, DialogKind::One, "限界低照度の設定", {"限界低照度(Lx)"}, {&Condition::LL}},
    {16, DialogKind::One, "限界低高度の設定", {"限界低高度(度)"}, {&Condition::LA}},
    {19,
     DialogKind::One,
     "自動パワーオフ時間の設定",
     {"パワーオフまでの時間(分)"},
     {&Condition::AP}},
    {20, DialogKind::One, "ローバッテリー警告の設定", {"ローバッテリー警告(mV)"}, {&Condition::LB}},
    {21,
     DialogKind::Two,
     "連続モードの設定",
     {"実行間隔(秒)", "実行回数(回)"},
     {&Condition::CM1, &Condition::CM2}},
    {22, DialogKind::One, "装置番号の設定", {"装置番号"}, {&Condition::SN}},
};

// A linear search; returns null for an unknown code.
const EditItemRow *findItem(int code)
{
    for (const EditItemRow &item : kItems) {
        if (item.code == code)
            return &item;
    }
    return nullptr;
}

int fieldCount(const EditItemRow &item)
{
    int n = 0;
    // Item 1 gives 1, item 3 gives 2, and item 5 gives 3.
    while (n < 3 && item.fields[n])
        ++n;
    return n;
}

// Shows the window, raises it and gives it focus, whether it was just created or already open.
void bringToFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

QFont panelFont()
{
    return designFont(kPanelFont, 9);
}

} // namespace

Frm_set::Frm_set(Windows &windows, QWidget *parent)
    : QMainWindow(parent), m_windows(windows), m_env(windows.env()), m_state(windows.state())
{
    setObjectName(QStringLiteral("Frm_set"));
    setWindowTitle(QStringLiteral("Tevra3 Setting"));
    QPalette grey = palette();
    grey.setColor(QPalette::Window, rgb(224, 224, 224));
    setPalette(grey);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twipsSize(8640, 7470));
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    // The panel must exist before the date and time boxes are looked up further down.
    buildButtonBar(client);
    buildPanel(client);

    Label11 = new QLabel(QStringLiteral("Ready"), client);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setGeometry(twipsRect(960, 6840, 5895, 345));
    Label11->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label11->setFont(designFont(kPanelFont, 11.25));
    Label11->setAutoFillBackground(true);
    QPalette status = Label11->palette();
    status.setColor(QPalette::Window, rgb(192, 192, 255));
    Label11->setPalette(status);
    // All status messages from this window, the link and the export go through this object onto
    // `Label11`.
    m_status = std::make_unique<LabelStatusLine>(*Label11, m_env.clock);

    // The picture at the lower right has no function; it carries the program's name.
    auto *picture = new QLabel(QStringLiteral("Tevra3"), client);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(twipsRect(6960, 6750, 1530, 465));
    picture->setAlignment(Qt::AlignCenter);
    picture->setFont(designFont(QStringLiteral("Impact"), 14));
    QPalette green = picture->palette();
    green.setColor(QPalette::WindowText, rgb(0, 90, 50));
    picture->setPalette(green);

    // The menus must exist before `load` calls `Disp`, which looks their actions up by name.
    buildMenus();

    if (m_env.makeSerial)
        m_comm = m_env.makeSerial();
    if (m_env.makeFileDialog)
        m_dialog = m_env.makeFileDialog();
    // Without a port, `m_link` stays null and every link command below does nothing.
    if (m_comm) {
        // Both boxes are created by `buildPanel` from `panelFrames`, so these lookups find them.
        QLineEdit *date = findChild<QLineEdit *>(QStringLiteral("Text1"));
        QLineEdit *time = findChild<QLineEdit *>(QStringLiteral("Text2"));
        // The link refreshes and reads the panel through `Dsp_set` and `Dsp_get`, and reads the
        // date and time boxes at the moment it needs them.
        m_link = std::make_unique<InstrumentLink>(
            m_env, m_state, *m_status, *m_comm,
            PanelAccess{[this] { Dsp_set(); }, [this] { Dsp_get(); },
                        [date] { return date->text(); }, [time] { return time->text(); }});
    }
    // Without a file dialog, `m_export` stays null and `save_file` does nothing.
    if (m_dialog)
        m_export = std::make_unique<DataExport>(m_env, m_state, *m_status, *m_dialog);
}

Frm_set::~Frm_set() = default;

void Frm_set::buildButtonBar(QWidget *client)
{
    auto *bar = new QFrame(client);
    bar->setObjectName(QStringLiteral("Frame2"));
    bar->setFrameStyle(QFrame::NoFrame);
    bar->setGeometry(twipsRect(0, 0, 855, 7335));
    const QFont font = designFont(QStringLiteral("Impact"), 9);
    for (int i = 0; i < 14; ++i) {
        auto *button = new WrapButton(QString::fromUtf8(kButtons[i].caption), bar);
        button->setObjectName(QStringLiteral("Command1(%1)").arg(i));
        button->setGeometry(twipsRect(120, kButtons[i].top, 615, 495));
        button->setFont(font);
        // `i` is captured by value, so each button passes its own index.
        connect(button, &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
        m_buttons[i] = button;
    }
}

void Frm_set::buildPanel(QWidget *client)
{
    const QFont captionFont = designFont(kPanelFont, 9.75, false, true);
    const QFont font = panelFont();
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, rgb(0, 0, 255));

    // `panelFrames` builds the rows anew each time; it is called once here.
    for (const FrameRow &row : panelFrames()) {
        auto *frame = new FrameBox(row.index, row.caption, client);
        frame->setObjectName(QStringLiteral("Frame1(%1)").arg(row.index));
        frame->setGeometry(twipsRect(row.left, row.top, row.width, row.height));
        frame->setFont(captionFont);
        connect(frame, &FrameBox::doubleClicked, this, &Frm_set::frameDoubleClicked);
        if (row.hidden) {
            frame->hide();
            frame->setEnabled(false);
        }

        for (const Cell &cell : row.cells) {
            if (cell.kind == Cell::Box) {
                auto *box = new QLineEdit(frame);
                box->setObjectName(cell.text);
                // Boxes have a fixed height of 330 twips and labels one of 255.
                box->setGeometry(twipsRect(cell.left, cell.top, cell.width, 330));
                box->setAlignment(Qt::AlignRight);
                box->setFont(font);
                continue;
            }
            // Only flag labels get an object name, so plain labels cannot be found by `findChild`.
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

    // This runs after every frame is built, so each named box already exists.
    for (const InitialText &initial : kInitialTexts)
        findChild<QLineEdit *>(QString::fromUtf8(initial.control))
            ->setText(QString::fromUtf8(initial.text));

    // Each control name resolves to either a box or a flag. `Q_ASSERT` checks this only in debug
    // builds.
    for (int i = 0; i < 36; ++i) {
        const QString name = QString::fromUtf8(kPanelFields[i].control);
        m_panel[i].box = findChild<QLineEdit *>(name);
        m_panel[i].flag = findChild<QLabel *>(name);
        Q_ASSERT(m_panel[i].box || m_panel[i].flag);
    }
}

QAction *Frm_set::addEntry(QMenu *menu, const char *name, const QString &caption,
                           std::function<void()> handler, bool hidden)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromUtf8(name));
    // With a null handler the entry is not connected and does nothing when chosen; `set_number` is
    // built this way.
    if (handler)
        connect(action, &QAction::triggered, this, std::move(handler));
    // Hidden entries are also disabled, so a shortcut cannot trigger them.
    if (hidden) {
        action->setVisible(false);
        action->setEnabled(false);
    }
    return action;
}

QAction *Frm_set::addLine(QMenu *menu, const char *name, bool hidden)
{
    QAction *line = menu->addSeparator();
    line->setObjectName(QString::fromUtf8(name));
    if (hidden) {
        line->setVisible(false);
        line->setEnabled(false);
    }
    return line;
}

// Menu entries reuse the button indices, so they pass through the same guards in `buttonClicked`.
// They pass a notice time of 500 ms, except the two data-save entries, which pass 1000.
void Frm_set::buildMenus()
{
    auto button = [this](int index, int noticeMs = 500) {
        return [this, index, noticeMs] { buttonClicked(index, noticeMs); };
    };
    auto item = [this](int code) { return [this, code] { editItem(code); }; };

    QMenu *port = menuBar()->addMenu(QStringLiteral("ポート"));
    port->setObjectName(QStringLiteral("port"));
    addEntry(port, "port_open", QStringLiteral("回線を開く"), button(0));
    addEntry(port, "port_close", QStringLiteral("回線を開じる"), button(1));
    addLine(port, "line1");
    addEntry(port, "get_cfg", QStringLiteral("測定器設定の受信"), button(2));
    addEntry(port, "put_cfg", QStringLiteral("測定器設定の送信"), button(3));
    addLine(port, "Line4");
    addEntry(port, "set_adjtime", QStringLiteral("測定器時刻合わせ"), button(12));
    addEntry(port, "meas_offset", QStringLiteral("オフセット測定"), button(11));
    addEntry(port, "set_number", QStringLiteral("装置番号の送信"), nullptr);
    addLine(port, "line3");
    // This goes to `menuEnd` directly, and `menuEnd` checks the line itself.
    addEntry(port, "menu_end", QStringLiteral("起動画面を表示"), [this] { menuEnd(); });
    addLine(port, "Line2");
    addEntry(port, "program_end", QStringLiteral("終了"), button(13));

    m_exec = menuBar()->addMenu(QStringLiteral("実行"));
    m_exec->setObjectName(QStringLiteral("exec"));
    addEntry(m_exec, "measure", QStringLiteral("計測スタート"), button(6));
    addLine(m_exec, "Line5");
    addEntry(m_exec, "get_data", QStringLiteral("計測データの受信"), button(7));
    QMenu *dataSave = m_exec->addMenu(QStringLiteral("計測データの保存"));
    dataSave->setObjectName(QStringLiteral("data_save"));
    // The object name is set on both the submenu and its action, so a lookup of either type finds
    // it.
    dataSave->menuAction()->setObjectName(QStringLiteral("data_save"));
    addEntry(dataSave, "text_save", QStringLiteral("テキスト形式で出力"), button(8, 1000));
    addEntry(dataSave, "csv_save", QStringLiteral("CSV形式で出力"), button(9, 1000));

    m_datset = menuBar()->addMenu(QStringLiteral("設定"));
    m_datset->setObjectName(QStringLiteral("datset"));
    addEntry(m_datset, "load_cfg", QStringLiteral("環境設定ファイルの読み込み"), button(4));
    addEntry(m_datset, "save_cfg", QStringLiteral("環境ファイルの保存"), button(5));
    addLine(m_datset, "line6");
    // The names of the first two are swapped; their captions say what they do.
    addEntry(m_datset, "set_time", QStringLiteral("日付の設定"), item(1));
    addEntry(m_datset, "set_date", QStringLiteral("時刻の設定"), item(2));
    addEntry(m_datset, "set_place", QStringLiteral("緯度経度の設定"), item(3));
    addLine(m_datset, "line7", true);
    static const char *const kOptions[4] = {"経時補正", "太陽位置計算", "自動露光モード",
                                            "平均値モード"};
    // All four hidden entries do the same thing: they set `EditItem` to 4 and open the options
    // dialog.
    for (int i = 0; i < 4; ++i)
        addEntry(
            m_datset, qPrintable(QStringLiteral("menu_op(%1)").arg(i)),
            QString::fromUtf8(kOptions[i]),
            [this] {
                m_state.EditItem = 4;
                openOptions();
            },
            true);
    addLine(m_datset, "line8");
    addEntry(m_datset, "set_g", QStringLiteral("演算式"), item(23));
    struct Par3
    {
        const char *caption;
        int code;
        bool hidden;
    };
    // The entries are numbered in menu order, not code order: `set_par3(2)` opens code 8 and
    // `set_par3(3)` opens code 7.
    static const Par3 kPar3[5] = {{"白色校正係数", 5, false},
                                  {"上側センサーオフセット", 6, false},
                                  {"上側センサーゲイン", 8, true},
                                  {"下側センサーオフセット", 7, false},
                                  {"下側センサーゲイン", 9, true}};
    for (int i = 0; i < 5; ++i)
        addEntry(m_datset, qPrintable(QStringLiteral("set_par3(%1)").arg(i)),
                 QString::fromUtf8(kPar3[i].caption), item(kPar3[i].code), kPar3[i].hidden);
    addEntry(m_datset, "set_avg", QStringLiteral("平均化回数"), item(10), true);
    addEntry(m_datset, "set_rth", QStringLiteral("自動露光しきい値"), item(11), true);
    addEntry(m_datset, "set_rlx", QStringLiteral("R値－照度変換乗数"), item(12), true);
    addEntry(m_datset, "set_safe", QStringLiteral("安定化回数"), item(13), true);
    addEntry(m_datset, "set_dlmt", QStringLiteral("測定下限レベル"), item(14), true);
    addEntry(m_datset, "set_lowlmt", QStringLiteral("限界低照度"), item(15));
    addEntry(m_datset, "set_altlmt", QStringLiteral("限界低高度"), item(16));
    addLine(m_datset, "line9");
    addEntry(m_datset, "set_power", QStringLiteral("自動パワーオフ時間"), item(19));
    addEntry(m_datset, "set_bat", QStringLiteral("ローバッテリー警告"), item(20));
    addEntry(m_datset, "set_cmode", QStringLiteral("連続モード設定"), item(21));
    // The caption is 製造番号, but the entry opens item 22, whose dialog is titled 装置番号の設定.
    addEntry(m_datset, "set_num", QStringLiteral("製造番号"), item(22));

    m_erace = menuBar()->addMenu(QStringLiteral("消去"));
    m_erace->setObjectName(QStringLiteral("erace"));
    addEntry(m_erace, "clear", QStringLiteral("データクリア"), button(10));
    addEntry(m_erace, "init", QStringLiteral("測定器設定初期化"), [this] { initEntry(); });
}

void Frm_set::load()
{
    // The controls start in the closed-port pattern before anything is read.
    Disp(0);
    m_status->show(QStringLiteral("環境設定ファイルの読み込み"));
    // The file at `m_state.CfgPath` fills the record, and the panel then shows it.
    ReadCfgFile(m_state.cond, m_env.prompts, m_state.CfgPath, kOpenError);
    Dsp_set();
    showStatusPause(QStringLiteral("環境設定ファイルの読み込み...完了"));
}

void Frm_set::showStatusPause(const QString &done)
{
    // The done message stays for 500 ms, and then the status returns to "Ready".
    m_status->showAndPause(done, 500);
    m_status->show(QStringLiteral("Ready"));
}

void Frm_set::Disp(int state)
{
    // Only 0 (closed) and 1 (open) are accepted; any other value changes nothing.
    if (state != 0 && state != 1)
        return;
    const bool open = state == 1;
    // With `Disp(1)`, PORT OPEN and QUIT ALL are disabled and every other button is enabled.
    for (int i = 0; i < 14; ++i)
        m_buttons[i]->setEnabled(open ? kButtons[i].open : kButtons[i].closed);
    for (const PortEntry &entry : kPortEntries)
        findChild<QAction *>(QString::fromUtf8(entry.name))
            ->setEnabled(open ? entry.open : entry.closed);
    // The settings menu is enabled in both patterns, while the run and erase menus are enabled
    // only when the port is open. Both the menu and its title action are set.
    const std::pair<QMenu *, bool> menus[] = {{m_exec, open}, {m_datset, true}, {m_erace, open}};
    for (const auto &[menu, enabled] : menus) {
        menu->menuAction()->setEnabled(enabled);
        menu->setEnabled(enabled);
    }
}

void Frm_set::Dsp_set()
{
    for (int i = 0; i < 36; ++i) {
        const QString &value = m_state.cond.*kPanelFields[i].field;
        // A flag shows ON only for the exact value "1"; any other value, empty included, shows
        // OFF.
        if (m_panel[i].flag)
            m_panel[i].flag->setText(value == QLatin1String("1") ? QStringLiteral("ON")
                                                                 : QStringLiteral("OFF"));
        else
            m_panel[i].box->setText(value);
    }
}

void Frm_set::Dsp_get()
{
    for (int i = 0; i < 36; ++i) {
        QString &value = m_state.cond.*kPanelFields[i].field;
        // Flags are read back as "1" or "0", so a stored value such as "2" becomes "0" after a
        // `Dsp_set` followed by `Dsp_get`.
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
template <class Dialog, class Connect>
void openOnce(QPointer<Dialog> &slot, QWidget *owner, AppState &state, Connect connectOk)
{
    // The `QPointer` turns null once the dialog deletes itself on close, which is how a closed
    // dialog is detected.
    if (!slot) {
        slot = new Dialog(state, owner);
        slot->setAttribute(Qt::WA_DeleteOnClose);
        // The OK connection is made before `load`, and only for a newly created dialog.
        connectOk(slot.data());
        slot->load();
    }
    bringToFront(slot);
}
} // namespace

void Frm_set::Inp_box()
{
    const int code = m_state.EditItem;
    // Code 23 uses `Frm_one_op`; its OK only refreshes the panel from the record.
    if (code == 23) {
        openOnce(m_oneOp, this, m_state, [this](Frm_one_op *dialog) {
            connect(dialog, &Frm_one_op::okClicked, this, &Frm_set::Dsp_set);
        });
        return;
    }
    const EditItemRow *item = findItem(code);
    if (!item)
        return;
    m_state.DialogTitle = QString::fromUtf8(item->caption);
    // Only the first `fieldCount` slots are written; later slots of `DialogLabels` and
    // `DialogValues` keep whatever they held before.
    for (int i = 0; i < fieldCount(*item); ++i) {
        m_state.DialogLabels[i] = QString::fromUtf8(item->labels[i]);
        // These values reach an open dialog only when it is newly created, because `openOnce`
        // calls `load` only then.
        m_state.DialogValues[i] = m_state.cond.*item->fields[i];
    }

    // The dialog stores into the item it was opened for, whatever EditItem says by its OK.
    auto store = [this, code](const QStringList &texts) {
        storeItem(code, texts);
        Dsp_set();
    };
    // A generic lambda, so the one helper serves the `QPointer` of each dialog kind.
    auto open = [this, store](auto &slot) {
        openOnce(slot, this, m_state, [this, store](ValueDialog *dialog) {
            connect(dialog, &ValueDialog::okClicked, this, store);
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

void Frm_set::storeItem(int code, const QStringList &texts)
{
    const EditItemRow *item = findItem(code);
    if (!item)
        return;
    // Stores at most as many texts as the item has fields; extra texts are ignored, and missing
    // texts leave their fields unchanged.
    for (int i = 0; i < fieldCount(*item) && i < texts.size(); ++i)
        m_state.cond.*item->fields[i] = texts[i];
}

void Frm_set::openOptions()
{
    openOnce(m_option, this, m_state, [this](Frm_option *dialog) {
        connect(dialog, &Frm_option::okClicked, this, &Frm_set::Dsp_set);
    });
}

void Frm_set::editItem(int code)
{
    // The menu passes the item's code, which then selects the dialog in `Inp_box`.
    m_state.EditItem = static_cast<qint16>(code);
    Inp_box();
}

void Frm_set::frameDoubleClicked(int index)
{
    m_state.EditItem = static_cast<qint16>(index);
    // Frame 4 holds the option flags and has no row in `kItems`, so it goes to the options dialog.
    if (index == 4)
        openOptions();
    else
        Inp_box();
}

void Frm_set::cfg_proc(int mode)
{
    // Mode 4 loads and mode 5 saves, matching the button indices that call this; any other mode,
    // or a missing dialog, does nothing.
    if ((mode != 4 && mode != 5) || !m_dialog)
        return;
    const bool save = mode == 5;
    CDialog1 &dialog = *m_dialog;
    dialog.setCancelError(true);
    dialog.setFlags(save ? CDialog1::HideReadOnly | CDialog1::OverwritePrompt
                         : CDialog1::HideReadOnly);
    dialog.setFilter(QStringLiteral("すべてのファイル (*.*)|*.*|環境設定ファイル (*.CFG)|*.cfg|"));
    dialog.setFilterIndex(2);
    dialog.setFileName(m_state.programFile(QStringLiteral("*.cfg")));
    // A cancelled or failed dialog, or an empty file name, leaves `CfgPath` and the record as they
    // were.
    if (!(save ? dialog.ShowSave() : dialog.ShowOpen()))
        return;
    if (dialog.fileName().isEmpty())
        return;
    // `CfgPath` takes the chosen file before it is read or written, so it keeps that name even if
    // the file then fails.
    m_state.CfgPath = dialog.fileName();

    if (save) {
        m_status->show(QStringLiteral("環境設定ファイルの保存"));
        // The panel is what gets saved: read back once the file is open, before it is written.
        const int error =
            saveCfgFile(m_state.CfgPath, m_state.comm, m_state.cond, [this] { Dsp_get(); });
        // A nonzero result is reported, and the done message still follows.
        if (error != 0)
            m_env.prompts.message(kOpenError + QString::number(error));
        showStatusPause(QStringLiteral("環境設定ファイルの保存...完了"));
    } else {
        m_status->show(QStringLiteral("環境設定ファイルの読み込み"));
        // Loading replaces the record from the file and then shows it; the panel's earlier
        // contents are not read back.
        ReadCfgFile(m_state.cond, m_env.prompts, m_state.CfgPath, kOpenError);
        Dsp_set();
        showStatusPause(QStringLiteral("環境設定ファイルの読み込み...完了"));
    }
}

// Waits process window events, so a click can come while an operation still waits for the
// instrument: whatever uses the line or DL.dat is refused then, before even the short pause.
void Frm_set::buttonClicked(int index, int noticeMs)
{
    // A load in the middle of PUT CFG would send a mix of two records, and one in the middle of
    // GET CFG would be overwritten field by field.
    if (index == 4 && m_state.recordBusy)
        return;
    // If `lineBusy` is already taken, the click is dropped. GET CFG and PUT CFG also take
    // `recordBusy`, which makes a LOAD refuse during them. `record` is destroyed before `guard`,
    // so the record is released first.
    if (kButtons[index].line) {
        LineGuard guard(m_state.lineBusy);
        if (!guard.acquired())
            return;
        std::optional<LineGuard> record;
        if (index == 2 || index == 3)
            record.emplace(m_state.recordBusy);
        // Every accepted command waits 10 ms on the environment's clock before it runs.
        m_env.clock.sleep(10);
        act(index, noticeMs);
        return;
    }
    // QUIT takes no guard, but it is refused while another operation holds the line.
    if (index == 13 && m_state.lineBusy)
        return;
    m_env.clock.sleep(10);
    act(index, noticeMs);
}

void Frm_set::act(int index, int noticeMs)
{
    // The cases follow the order of `kButtons`; an index outside 0 to 13 does nothing.
    switch (index) {
    case 0:
        // The open pattern follows even a failed open: the failure has been reported already.
        Comm_open();
        Disp(1);
        break;
    case 1:
        // The closed pattern follows the close, whatever the link reports.
        Comm_close();
        Disp(0);
        break;
    case 2:
        Get_condition();
        break;
    case 3:
        Set_condition();
        break;
    case 4:
        cfg_proc(4);
        break;
    case 5:
        cfg_proc(5);
        break;
    case 6:
        meas_start();
        break;
    case 7:
        Dat_DownLoad();
        break;
    case 8:
        exportOrNotice(QStringLiteral("txt"), noticeMs);
        break;
    case 9:
        exportOrNotice(QStringLiteral("csv"), noticeMs);
        break;
    case 10:
        Dat_clear();
        break;
    case 11:
        ms_offset();
        break;
    case 12:
        Adj_time();
        break;
    case 13:
        end_proc();
        break;
    }
}

void Frm_set::exportOrNotice(const QString &typ, int noticeMs)
{
    // Export runs only after data has been acquired; otherwise the notice is shown for `noticeMs`.
    if (m_state.DataAcquired) {
        save_file(typ);
        return;
    }
    m_status->show(QStringLiteral("まだデータを獲得されていません。"));
    // Events are processed so the label repaints before the pause.
    m_env.clock.doEvents();
    m_status->pause(noticeMs);
    m_status->show(QStringLiteral("Ready"));
}

void Frm_set::initEntry()
{
    // Initialisation is not a button, so it takes the line guard here and skips the 10 ms wait.
    LineGuard guard(m_state.lineBusy);
    if (!guard.acquired())
        return;
    init_settings();
}

void Frm_set::menuEnd()
{
    // Leaving for the launcher is refused while an operation holds the line; otherwise the
    // settings are discarded and the launcher is shown.
    if (m_state.lineBusy)
        return;
    m_windows.discardSettings();
    m_windows.showLauncher();
}

void Frm_set::end_proc()
{
    if (m_state.lineBusy)
        return;
    // Quitting happens only after the user confirms.
    if (m_env.prompts.confirm(QStringLiteral("プログラムを終了しますか？")))
        m_windows.quit();
}

// A running operation still uses this window (its label, its port); it goes only when that ends.
void Frm_set::closeEvent(QCloseEvent *event)
{
    if (m_state.lineBusy) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Frm_set::Comm_open()
{
    // Each of these wrappers does nothing when no serial port was supplied and `m_link` is null.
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

QString Frm_set::lastDownloadFailure() const
{
    // Returns an empty string when there is no link.
    return m_link ? m_link->lastDownloadFailure() : QString();
}

void Frm_set::Get_condition()
{
    if (m_link)
        m_link->Get_condition();
}

void Frm_set::Set_condition()
{
    if (m_link)
        m_link->Set_condition();
}

void Frm_set::Adj_time()
{
    if (m_link)
        m_link->Adj_time();
}

void Frm_set::Dat_clear()
{
    if (m_link)
        m_link->Dat_clear();
}

void Frm_set::ms_offset()
{
    if (m_link)
        m_link->ms_offset();
}

void Frm_set::init_settings()
{
    if (m_link)
        m_link->init_settings();
}

void Frm_set::save_file(const QString &typ)
{
    // Does nothing when no file dialog was supplied and `m_export` is null.
    if (m_export)
        m_export->save_file(typ);
}
