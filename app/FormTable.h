#pragma once
// The forms as they are described, without a toolkit: each form's frame (caption, place, client size,
// font) and its controls (kind, pixel rectangle, caption, text colour, identifier, tab order). Both faces
// create their controls from these tables, as they place the about box's fixed lines from
// AboutFixedLines (app/Info.h).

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

// The colours the forms use, by the names the original gives them (clBlue, clAqua, ...); each face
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
};

enum class ControlKind {
    Button,
    Label,           // text centred at the top of its rectangle
    ClickableLabel,  // a Label whose clicks are reported
};

struct FormControl {
    std::string_view name;
    ControlKind kind;
    PixelRect place;
    std::string_view caption;  // UTF-8
    TextColour colour;
    int id;        // the control's identifier within its form (the Win32 face's control ID)
    int tabOrder;  // 1, 2, ... along the Tab key; 0 for a control Tab skips
};

// The main window ProgZVF's controls' identifiers. Button2 is the form's cancel button, so Esc presses it:
// it has the system's cancel identifier, 2.
namespace MainFormId {
inline constexpr int BtnCfg = 201;
inline constexpr int BtnVysli = 202;
inline constexpr int Button2 = 2;
inline constexpr int TxtMeno = 204;
inline constexpr int TxtStav = 205;
inline constexpr int TxtL = 206;
}  // namespace MainFormId

const FormFrame& MainFormFrame();
// In the order they are created, which is also their tab order.
std::span<const FormControl> MainFormControls();
// The row of the control with `id`; nullptr for none.
const FormControl* MainFormControl(int id);
// The row of a label the logic writes.
const FormControl& MainFormLabel(FormLabel label);

}  // namespace zv
