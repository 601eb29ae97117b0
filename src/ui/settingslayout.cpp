/*
 * Defines the settings window's tables: the button bar, the port-dependent menu entries, the
 * frames with their cells, the boxes' initial texts, the record field behind each control, and the
 * edit items of the value dialogs. Helpers in the unnamed namespace produce the cell patterns that
 * repeat across frames. Frames are placed in client twips and cells in their frame's twips. Object
 * names tie the tables together: kInitialTexts and kPanelFields name controls that panelFrames
 * creates, and the window finds them by those names, so renaming a cell means renaming it in every
 * table.
 */
#include "settingslayout.h"

namespace SettingsLayout {

// Rows follow Command's order. Tops step 480 within a group and 600 between groups (480 to 1080,
// 2520 to 3120), which leaves gaps in the bar. Only LOAD CFG, SAVE CFG and QUIT ALL are marked as
// not using the line.
const ButtonRow kButtons[kCommandCount] = {
    {0, "PORT OPEN", true, false, true},
    {480, "PORT CLOSE", false, true, true},
    {1080, " GET           CFG", false, true, true, RecordUse::Transfer},
    {1560, " PUT           CFG", false, true, true, RecordUse::Transfer},
    {2040, " LOAD      CFG", true, true, false, RecordUse::Replace},
    {2520, " SAVE       CFG", true, true, false, RecordUse::Replace},
    {3120, "MEA SURE", false, true, true},
    {3720, " GET   DATA", false, true, true},
    {4200, " Text        SAVE", false, true, true},
    {4680, " CSV          SAVE", false, true, true},
    {5280, "Clear       Data", false, true, true},
    {5760, " OFF            SET", false, true, true},
    {6240, " SET          Time", false, true, true},
    {6840, " QUIT         ALL", true, false, false},
};

// Each name must be the object name of an action created in buildMenus, because showPortState
// looks each one up and uses it directly.
const std::vector<PortEntry> kPortEntries = {
    {"port_open", true, false},  {"port_close", false, true},  {"get_cfg", false, true},
    {"put_cfg", false, true},    {"set_adjtime", false, true}, {"meas_offset", false, true},
    {"set_number", false, true}, {"menu_end", true, false},    {"program_end", true, false},
};

namespace {

// Rows start at 360 and lie 480 twips apart (tops 360, 840 and 1320), with each label 30 twips
// below its box. Boxes are numbered from 0: "Text11" gives "Text11(0)" to "Text11(2)", the names
// kPanelFields uses.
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

// The unit label starts 90 twips after the box, so the default width of 1575 puts it at 1905. An
// empty unit adds no label.
std::vector<Cell> oneBox(const QString &name, const QString &unit = {}, int width = 1575)
{
    std::vector<Cell> cells{{Cell::Box, name, 240, 360, width}};
    if (!unit.isEmpty())
        cells.push_back({Cell::Label, unit, 240 + width + 90, 390, 495});
    return cells;
}

// Two label, box and unit triples, the second starting at 2580. With a labelWidth of 495, the
// first box sits at 675 and its unit at 1935, and the second box at 3135 with its unit at 4395,
// inside a 5055-wide frame.
std::vector<Cell> twoBoxes(const QString &label0, const QString &box0, const QString &unit0,
                           const QString &label1, const QString &box1, const QString &unit1,
                           int labelWidth)
{
    const int boxLeft = 120 + labelWidth + 60;
    return {{Cell::Label, label0, 120, 390, labelWidth},
            {Cell::Box, box0, boxLeft, 360, 1215},
            {Cell::Label, unit0, boxLeft + 1260, 390, 255},
            {Cell::Label, label1, 2580, 390, labelWidth},
            {Cell::Box, box1, 2580 + labelWidth + 60, 360, 1215},
            {Cell::Label, unit1, 2580 + labelWidth + 60 + 1260, 390, 255}};
}

// Four rows 360 apart, with flag labels named lbl_opt(0) to lbl_opt(3) that kPanelFields ties to
// the option fields.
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

} // namespace

// The hidden frames lie outside the client area; nothing ever shows them, but their boxes pass
// the settings they hold through takeRecord unchanged.
std::vector<FrameRow> panelFrames()
{
    // A frame's index is the code of the edit item that a double click opens. Index 4 opens the
    // options dialog instead, and 23 opens the formula dialog. The hidden frames start at 8760,
    // beyond the 8640-twip client width the window sets.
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

// Each name must belong to a box that panelFrames creates, because buildPanel calls setText on the
// lookup result.
const std::vector<InitialText> kInitialTexts = {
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

// One entry for each of the 36 controls. Flag controls (lbl_opt) stand for fields holding "1" or
// "0", and box controls for their text; the array's order is the order of the walk.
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

namespace {
// Codes match frame indexes. Labels and fields beyond the dialog's kind stay null, which
// fieldCount relies on. Codes 4 and 23 are absent because they have dialogs of their own.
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

} // namespace

// A linear search; callers do nothing when an unknown code returns null.
const EditItemRow *findItem(int code)
{
    for (const EditItemRow &item : kItems) {
        if (item.code == code)
            return &item;
    }
    return nullptr;
}

// Counts the leading non-null fields, up to three. The std::array slots that are not listed are
// value-initialised to null, so a One item gives 1 and a Three item gives 3.
int fieldCount(const EditItemRow &item)
{
    int n = 0;
    while (n < 3 && item.fields[n])
        ++n;
    return n;
}

} // namespace SettingsLayout
