#pragma once
// The forms without a toolkit: each form's frame (caption, place, client size, font), its controls
// (kind, pixel rectangle, caption, text colour, identifier, tab order) and the main window's menu (entry,
// parent, position, caption, message slot, command). The forms keep the layout of an earlier Windows
// program that technicians know: its form and control names, pixel rectangles, fonts, colour names and
// captions. Both faces create their controls and the menu from these tables, each control by its kind in
// one place of the face.

#include <cstdint>
#include <span>
#include <string_view>

#include "app/ProgZVFace.h"

namespace zv {

// A colour as red, green and blue; each face turns it into its toolkit's.
struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The colours the forms use, by the names the forms' layout gives them (clBlue, clAqua, ...); each face
// names them again in its toolkit's type.
namespace rgb {
inline constexpr Rgb ClBlue{0x00, 0x00, 0xFF};
inline constexpr Rgb ClRed{0xFF, 0x00, 0x00};
inline constexpr Rgb ClAqua{0x00, 0xFF, 0xFF};
inline constexpr Rgb ClBlack{0x00, 0x00, 0x00};
}  // namespace rgb

// What a label's TextColour is on the screen.
constexpr Rgb ColourOf(TextColour colour) {
    switch (colour) {
        case TextColour::Blue:
            return rgb::ClBlue;
        case TextColour::Red:
            return rgb::ClRed;
        case TextColour::Black:
            break;
    }
    return rgb::ClBlack;
}

struct PixelRect {
    int left;
    int top;
    int width;
    int height;
};

// A font by its face as the forms name it ("Arial", "MS Sans Serif"), its character height in pixels.
struct FormFont {
    std::string_view face;
    int pixels;
    bool bold;
};

// A form's own frame: its name, its caption at creation, where it stands, its client area (without the
// menu bar) and the font of its controls.
struct FormFrame {
    std::string_view name;
    std::string_view caption;
    int left;
    int top;
    int clientWidth;
    int clientHeight;
    FormFont font;
    bool centred;  // centred on the screen's work area each time it is shown, instead of at left, top
};

enum class ControlKind {
    Button,
    Label,           // text centred at the top of its rectangle, in its row's colour (the logic changes it)
    ClickableLabel,  // a Label whose clicks are reported
    TextLine,        // text from the left of its rectangle
    FittedLine,      // a TextLine the Qt face sizes to its text; the Win32 face keeps the rectangle
    WrappedText,     // text centred at the top, broken into lines within its rectangle
    Icon,            // the program's icon, drawn from the top left of its rectangle and cut where it ends
    Frame,           // a sunken frame around other controls
    List,            // a list of rows to choose one from, aqua with text in its row's colour
    OkButton,        // the form's default button, marked as OK
    CancelButton,    // a button marked as Cancel
};

// One row of a form's table; a row names what differs from the defaults.
struct FormControl {
    std::string_view name;
    ControlKind kind;
    PixelRect place;
    std::string_view caption = "";  // UTF-8
    TextColour colour = TextColour::Black;
    int id = 0;                      // the control's identifier within its form (the Win32 face's control ID)
    int tabOrder = 0;                // 1, 2, ... along the Tab key; 0 for a control Tab skips
    const FormFont* font = nullptr;  // nullptr: the form's font
};

// The main window ProgZVF's controls' identifiers. Button2 is the form's cancel button, so Esc presses it:
// it has the system's cancel identifier, 2.
namespace MainFormId {
enum : int { BtnCfg = 201, BtnVysli = 202, Button2 = 2, TxtMeno = 204, TxtStav = 205, TxtL = 206 };
// The menu's commands, whose identifiers the Win32 face's WM_COMMAND shares with the controls'.
enum : int { Natiahni1 = 101, Preloz1 = 102, Jazyk1 = 103, Info1 = 104 };
}  // namespace MainFormId

const FormFrame& MainFormFrame();
// In the order they are created, which is also their tab order.
std::span<const FormControl> MainFormControls();
// The row of the control with `id`; nullptr for none.
const FormControl* MainFormControl(int id);
// The row of a label the logic writes.
const FormControl& MainFormLabel(FormLabel label);

class TProgZVF;

// One entry of the main window's menu: a menu of its own on the menu bar, or a command, at `position`
// under its parent (FormItem::ProgZVF: the menu bar). Its caption is the one it is created with; the
// window logic gives it the caption of message `slot` of the chosen language.
struct FormMenuItem {
    FormItem item;
    std::string_view name;
    FormItem parent;
    int position;
    std::string_view caption;  // UTF-8, "&" before the letter Alt chooses it by
    int slot;
    int id = 0;                             // a command's identifier; 0 for a menu of its own
    void (TProgZVF::*command)() = nullptr;  // what choosing the command does; nullptr for a menu
};

// In the order they are created: each menu before its entries, entries in the order of their positions.
std::span<const FormMenuItem> MainMenuItems();
// The row of `item`; nullptr for one that is not in the menu.
const FormMenuItem* MainMenuItem(FormItem item);
// The row of the command with `id`; nullptr for none.
const FormMenuItem* MainMenuCommand(int id);

// The about box InfoF's controls' identifiers. Button1 closes it, so it has the system's cancel
// identifier, 2; the fixed lines Label1 to Label14 have Label1 + 0 to 13.
namespace AboutFormId {
enum : int { Image1 = 501, Nazov = 502, Autor = 503, Koment = 504, Verzia = 505, Datum = 506 };
enum : int { Label1 = 510, Button1 = 2 };
}  // namespace AboutFormId

const FormFrame& AboutFormFrame();
// In the order they are created, which is also their tab order.
std::span<const FormControl> AboutFormControls();

// The port chooser SetPortDlg's controls' identifiers: OKBtn and BitBtn1 have the system's OK and cancel
// identifiers, 1 and 2, so that Enter and Esc press them.
namespace SetPortFormId {
enum : int { Bevel1 = 301, LB = 302, OKBtn = 1, BitBtn1 = 2 };
}  // namespace SetPortFormId

// Its caption at creation is DefaultPortChooserTitle; the window logic gives the one to show.
const FormFrame& SetPortFormFrame();
std::span<const FormControl> SetPortFormControls();

// The list chooser WFile's controls' identifiers: BtnZrus has the system's cancel identifier, 2.
namespace WFileFormId {
enum : int { Zoznam = 401, BtnOk = 402, BtnZrus = 2 };
}  // namespace WFileFormId

// Its caption and its buttons' captions come from the window logic each time it is shown.
const FormFrame& WFileFormFrame();
std::span<const FormControl> WFileFormControls();

}  // namespace zv
