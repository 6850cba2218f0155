/*
 * Holds each form's layout as constexpr tables: a frame, its control rows and, for the main
 * window, its menu rows. Accessors hand them out as a reference to the frame or a span over the
 * static array, so the rows live for the whole program and callers neither own nor copy them.
 * Lookups by identifier or menu entry all go through RowWith, a linear search that returns the
 * first matching row or nullptr. MainMenuCommand narrows that search to rows that carry a command,
 * and MainFormLabel maps each label the logic writes onto its control row.
 */
#include "app/FormTable.h"

#include "app/ProgZV1.h"
#include "app/SetPort.h"
#include "i18n/MessageTable.h"

namespace zv {
namespace {

// The first row of a table whose `field` is `value`; nullptr for none.
template <typename Row, std::size_t Rows, typename Field>
const Row* RowWith(const Row (&rows)[Rows], Field Row::*field, const Field& value) {
    // The rows are scanned in table order, so if two rows share a value the earlier one wins. The
    // tables here hold at most 21 rows, so a linear scan is enough.
    for (const Row& row : rows) {
        if (row.*field == value) return &row;
    }
    return nullptr;
}

// One bold face serves every control of the main window; no row there names a font of its own.
constexpr FormFont MainFont{"Arial", 13, true};
// The positional fields follow FormFrame's order: left 594, top 295, a 271 by 128 client area, not
// centred. The controls fit inside it: the buttons' right edge is at 144 + 121 = 265, and the
// lowest button ends at 88 + 33 = 121.
constexpr FormFrame MainFrame{"ProgZVF", "Programovanie kotla", 594, 295, 271, 128, MainFont, false};

// clang-format off
constexpr FormControl MainControls[] = {
    {.name = "BtnCfg", .kind = ControlKind::Button, .place = {144, 8, 121, 33}, .caption = "COMX", .id = MainFormId::BtnCfg, .tabOrder = 1},
    {.name = "BtnVysli", .kind = ControlKind::Button, .place = {144, 48, 121, 33}, .caption = "Vyšli", .id = MainFormId::BtnVysli, .tabOrder = 2},
    {.name = "Button2", .kind = ControlKind::Button, .place = {144, 88, 121, 33}, .caption = "Koniec", .id = MainFormId::Button2, .tabOrder = 3},
    {.name = "TxtMeno", .kind = ControlKind::ClickableLabel, .place = {8, 8, 129, 16}, .colour = TextColour::Blue, .id = MainFormId::TxtMeno},
    {.name = "TxtStav", .kind = ControlKind::Label, .place = {8, 32, 129, 16}, .colour = TextColour::Red, .id = MainFormId::TxtStav},
    {.name = "TxtL", .kind = ControlKind::Label, .place = {8, 56, 129, 17}, .colour = TextColour::Blue, .id = MainFormId::TxtL},
};

// Sbor1 has neither id nor command, so it is a menu of its own, with its two commands at positions
// 0 and 1 under it. Jazyk1 and Info1 are commands placed straight on the menu bar at positions 1
// and 2.
constexpr FormMenuItem MainMenu[] = {
    {.item = FormItem::Sbor1, .name = "Sbor1", .parent = FormItem::ProgZVF, .position = 0, .caption = "&Súbor", .slot = MsgFileMenu},
    {.item = FormItem::Natiahni1, .name = "Natiahni1", .parent = FormItem::Sbor1, .position = 0, .caption = "Natiahni", .slot = MsgLoadItem, .id = MainFormId::Natiahni1, .command = &TProgZVF::Sbor1Click},
    {.item = FormItem::Preloz1, .name = "Preloz1", .parent = FormItem::Sbor1, .position = 1, .caption = "Prelož", .slot = MsgBuildItem, .id = MainFormId::Preloz1, .command = &TProgZVF::Preloz1Click},
    {.item = FormItem::Jazyk1, .name = "Jazyk1", .parent = FormItem::ProgZVF, .position = 1, .caption = "Jazyk", .slot = MsgLanguageMenu, .id = MainFormId::Jazyk1, .command = &TProgZVF::Jazyk1Click},
    {.item = FormItem::Info1, .name = "Info1", .parent = FormItem::ProgZVF, .position = 2, .caption = "Info", .slot = MsgInfoMenu, .id = MainFormId::Info1, .command = &TProgZVF::Info1Click},
};
// clang-format on

constexpr FormFont AboutBold{"Arial", 13, true};
// Only Koment uses this smaller bold face; other rows name AboutBold or fall back to the form's
// font.
constexpr FormFont AboutSmallBold{"Arial", 11, true};

// This plain face is AboutFrame's font, and so it is the font of every About row that names none.
constexpr FormFont AboutFont{"MS Sans Serif", 11, false};
// The client area is 295 by 280; Button1, the lowest row, spans 240 to 240 + 33 = 273.
constexpr FormFrame AboutFrame{"InfoF", "Informácia o programe", 435, 178, 295, 280, AboutFont, false};

// The word lines on the left end where the values begin, at 88, so that they cover none of them. The
// maker's company, address and contacts are placeholders until the maker gives the real ones.
// clang-format off
constexpr FormControl AboutControls[] = {
    {.name = "Image1", .kind = ControlKind::Icon, .place = {232, 8, 41, 25}, .id = AboutFormId::Image1},
    {.name = "Nazov", .kind = ControlKind::TextLine, .place = {88, 8, 137, 17}, .caption = "Nazov", .id = AboutFormId::Nazov, .font = &AboutBold},
    {.name = "Verzia", .kind = ControlKind::FittedLine, .place = {88, 32, 180, 14}, .caption = "Verzia", .id = AboutFormId::Verzia},
    {.name = "Datum", .kind = ControlKind::FittedLine, .place = {88, 48, 180, 14}, .caption = "Dátum", .id = AboutFormId::Datum},
    {.name = "Autor", .kind = ControlKind::TextLine, .place = {88, 64, 153, 17}, .caption = "Autor", .id = AboutFormId::Autor, .font = &AboutBold},
    {.name = "Koment", .kind = ControlKind::WrappedText, .place = {24, 96, 241, 25}, .caption = "Koment", .id = AboutFormId::Koment, .font = &AboutSmallBold},
    {.name = "Label1", .kind = ControlKind::FittedLine, .place = {24, 64, 60, 14}, .caption = "Autor:", .id = 510},
    {.name = "Label2", .kind = ControlKind::FittedLine, .place = {24, 8, 60, 14}, .caption = "Názov:", .id = 511},
    {.name = "Label3", .kind = ControlKind::FittedLine, .place = {24, 32, 60, 14}, .caption = "Verzia:", .id = 512},
    {.name = "Label4", .kind = ControlKind::FittedLine, .place = {24, 128, 60, 14}, .caption = "Adresa:", .id = 513},
    {.name = "Label5", .kind = ControlKind::FittedLine, .place = {88, 144, 200, 14}, .caption = "Ulica 1", .id = 514},
    {.name = "Label6", .kind = ControlKind::FittedLine, .place = {48, 160, 36, 14}, .caption = "000 00", .id = 515},
    {.name = "Label7", .kind = ControlKind::FittedLine, .place = {24, 184, 60, 14}, .caption = "tel.:", .id = 516},
    {.name = "Label8", .kind = ControlKind::FittedLine, .place = {88, 128, 200, 14}, .caption = "Výrobca kotlov ZV410k", .id = 517},
    {.name = "Label9", .kind = ControlKind::FittedLine, .place = {88, 160, 200, 14}, .caption = "Mesto", .id = 518},
    {.name = "Label10", .kind = ControlKind::FittedLine, .place = {88, 184, 200, 14}, .caption = "+421 00 000 00 00", .id = 519},
    {.name = "Label11", .kind = ControlKind::FittedLine, .place = {24, 200, 60, 14}, .caption = "fax:", .id = 520},
    {.name = "Label12", .kind = ControlKind::FittedLine, .place = {88, 200, 200, 14}, .caption = "+421 00 000 00 01", .id = 521},
    {.name = "Label13", .kind = ControlKind::FittedLine, .place = {24, 216, 60, 14}, .caption = "mail:", .id = 522},
    {.name = "Label14", .kind = ControlKind::FittedLine, .place = {88, 216, 200, 14}, .caption = "servis@example.com", .id = 523},
    {.name = "Button1", .kind = ControlKind::Button, .place = {64, 240, 185, 33}, .caption = "Koniec", .id = AboutFormId::Button1, .tabOrder = 1, .font = &AboutBold},
};
// clang-format on

constexpr FormFont PortFont{"Arial", 13, true};
// Left and top are 0 because centred is true, and a centred form is placed on the work area
// instead of at left, top.
constexpr FormFrame PortFrame{"SetPortDlg", DefaultPortChooserTitle, 0, 0, 356, 179, PortFont, true};

// clang-format off
constexpr FormControl PortControls[] = {
    {.name = "Bevel1", .kind = ControlKind::Frame, .place = {8, 8, 225, 161}, .id = SetPortFormId::Bevel1},
    {.name = "LB", .kind = ControlKind::List, .place = {24, 24, 193, 137}, .colour = TextColour::Blue, .id = SetPortFormId::LB, .tabOrder = 1},
    {.name = "OKBtn", .kind = ControlKind::OkButton, .place = {248, 8, 97, 33}, .caption = "OK", .id = SetPortFormId::OKBtn, .tabOrder = 2},
    {.name = "BitBtn1", .kind = ControlKind::CancelButton, .place = {248, 56, 97, 33}, .caption = "Cancel", .id = SetPortFormId::BitBtn1, .tabOrder = 3},
};
// clang-format on

constexpr FormFont WFileFont{"MS Sans Serif", 13, true};
// The client area is 241 by 453. The list fills 209 by 393 of it from 16, 16, and the two buttons
// sit below it from top 424 down to 449.
constexpr FormFrame WFileFrame{"WFile", "???????", 500, 114, 241, 453, WFileFont, false};

// clang-format off
constexpr FormControl WFileControls[] = {
    {.name = "Zoznam", .kind = ControlKind::List, .place = {16, 16, 209, 393}, .colour = TextColour::Blue, .id = WFileFormId::Zoznam, .tabOrder = 1},
    {.name = "BtnZrus", .kind = ControlKind::CancelButton, .place = {16, 424, 89, 25}, .caption = "&Cancel", .id = WFileFormId::BtnZrus, .tabOrder = 2},
    {.name = "BtnOk", .kind = ControlKind::OkButton, .place = {136, 424, 89, 25}, .caption = "&Yes", .id = WFileFormId::BtnOk, .tabOrder = 3},
};
// clang-format on

}  // namespace

// Each of these accessors returns the static constexpr table itself. A span's size is the array's
// row count, deduced from the array's type.
const FormFrame& WFileFormFrame() {
    return WFileFrame;
}

std::span<const FormControl> WFileFormControls() {
    return WFileControls;
}

const FormFrame& SetPortFormFrame() {
    return PortFrame;
}

std::span<const FormControl> SetPortFormControls() {
    return PortControls;
}

const FormFrame& AboutFormFrame() {
    return AboutFrame;
}

std::span<const FormControl> AboutFormControls() {
    return AboutControls;
}

const FormFrame& MainFormFrame() {
    return MainFrame;
}

std::span<const FormControl> MainFormControls() {
    return MainControls;
}

// Only control rows are searched, so menu command ids such as 101 to 104 give nullptr here.
const FormControl* MainFormControl(int id) {
    return RowWith(MainControls, &FormControl::id, id);
}

std::span<const FormMenuItem> MainMenuItems() {
    return MainMenu;
}

// A FormItem with no row of its own, such as the menu bar parent ProgZVF or a button like BtnCfg,
// gives nullptr.
const FormMenuItem* MainMenuItem(FormItem item) {
    return RowWith(MainMenu, &FormMenuItem::item, item);
}

const FormMenuItem* MainMenuCommand(int id) {
    // Sbor1 leaves id at its default 0 and has no command. So an id of 0 finds Sbor1's row, and
    // the check below turns it into nullptr.
    const FormMenuItem* entry = RowWith(MainMenu, &FormMenuItem::id, id);
    return entry != nullptr && entry->command != nullptr ? entry : nullptr;
}

// The result is dereferenced without a check; this holds because each of the three ids has a row
// in MainControls.
const FormControl& MainFormLabel(FormLabel label) {
    switch (label) {
        case FormLabel::TxtMeno:
            return *MainFormControl(MainFormId::TxtMeno);
        case FormLabel::TxtStav:
            return *MainFormControl(MainFormId::TxtStav);
        case FormLabel::TxtL:
            // TxtL breaks out to the shared return below, which also serves any value outside the
            // listed enumerators.
            break;
    }
    return *MainFormControl(MainFormId::TxtL);
}

}  // namespace zv
