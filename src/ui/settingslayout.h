#pragma once

#include "core/records.h"

#include <QString>

#include <array>
#include <vector>

// The settings window as it was designed: its button bar, the menu entries that follow the port
// state, the panel's frames with their boxes and labels (in twips), the texts the boxes hold
// before the first load, the record field behind each control, and the edit items of the value
// dialogs. SettingsWindow builds itself from these tables and keeps only behaviour of its own.
namespace SettingsLayout {

// How a button's operation deals with the settings record while it runs.
enum class RecordUse {
    None,
    // Reads it from the instrument or sends it there, while events run: nothing may replace it.
    Transfer,
    // Replaces it, from a file (LOAD CFG) or from the panel (SAVE CFG copies the panel into it
    // before it writes): not while a transfer runs.
    Replace,
};

// The commands of the button bar, in its order: a command's number is the index of its button
// (Command1(0) to Command1(13)) and its row in kButtons.
enum class Command {
    PortOpen,
    PortClose,
    GetCfg,
    PutCfg,
    LoadCfg,
    SaveCfg,
    Measure,
    GetData,
    TextSave,
    CsvSave,
    ClearData,
    OffsetSet,
    SetTime,
    QuitAll,
};
constexpr int kCommandCount = 14;

struct ButtonRow
{
    int top;
    const char *caption;
    bool closed; // enabled in the closed-port pattern
    bool open;   // enabled in the open-port pattern
    // Uses the serial line or DL.dat, so it takes the line guard.
    bool line;
    RecordUse record = RecordUse::None;
};
extern const ButtonRow kButtons[kCommandCount];

inline const ButtonRow &buttonRow(Command command)
{
    return kButtons[static_cast<int>(command)];
}

// Menu entries that showPortState switches with the port state; the others keep what they were
// given.
struct PortEntry
{
    const char *name;
    bool closed;
    bool open;
};
extern const std::vector<PortEntry> kPortEntries;

// A box, a label or a flag label inside a frame, placed in the frame's twips.
struct Cell
{
    enum Kind { Box, Label, Flag } kind;
    QString text; // a box's or flag's object name, a label's caption
    int left, top, width;
};

struct FrameRow
{
    int index;
    QString caption;
    int left, top, width, height;
    bool hidden;
    std::vector<Cell> cells;
};

// Every frame of the panel, the hidden ones included.
std::vector<FrameRow> panelFrames();

// The text a box shows until the load step's showRecord replaces it.
struct InitialText
{
    const char *control;
    const char *text;
};
extern const std::vector<InitialText> kInitialTexts;

// Record field and panel control, in the order showRecord and takeRecord walk them.
struct PanelField
{
    QString Condition::*field;
    const char *control;
};
extern const PanelField kPanelFields[36];

enum class DialogKind { One, Two, Three };

// An edit item: the dialog that edits it, its caption and labels, and the fields it writes.
struct EditItemRow
{
    int code;
    DialogKind kind;
    const char *caption;
    std::array<const char *, 3> labels;
    std::array<QString Condition::*, 3> fields;
};

// The item of a code, or null.
const EditItemRow *findItem(int code);
// How many fields the item edits (1 to 3).
int fieldCount(const EditItemRow &item);

} // namespace SettingsLayout
