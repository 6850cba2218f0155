#include "app/FormTable.h"

#include "app/SetPort.h"

namespace zv {
namespace {

constexpr FormFont MainFont{"Arial", 13, true};
constexpr FormFrame MainFrame{"ProgZVF", "Programovanie kotla", 594, 295, 271, 128, MainFont, false};

constexpr FormControl MainControls[] = {
    {"BtnCfg",
     ControlKind::Button,
     {144, 8, 121, 33},
     "COMX",
     TextColour::Black,
     MainFormId::BtnCfg,
     1,
     nullptr},
    {"BtnVysli",
     ControlKind::Button,
     {144, 48, 121, 33},
     "Vyšli",
     TextColour::Black,
     MainFormId::BtnVysli,
     2,
     nullptr},
    {"Button2",
     ControlKind::Button,
     {144, 88, 121, 33},
     "Koniec",
     TextColour::Black,
     MainFormId::Button2,
     3,
     nullptr},
    {"TxtMeno",
     ControlKind::ClickableLabel,
     {8, 8, 129, 16},
     "",
     TextColour::Blue,
     MainFormId::TxtMeno,
     0,
     nullptr},
    {"TxtStav", ControlKind::Label, {8, 32, 129, 16}, "", TextColour::Red, MainFormId::TxtStav, 0, nullptr},
    {"TxtL", ControlKind::Label, {8, 56, 129, 17}, "", TextColour::Blue, MainFormId::TxtL, 0, nullptr},
};

constexpr FormFont AboutBold{"Arial", 13, true};
constexpr FormFont AboutSmallBold{"Arial", 11, true};

constexpr FormFont AboutFont{"MS Sans Serif", 11, false};
constexpr FormFrame AboutFrame{"InfoF", "Informácia o programe", 435, 178, 295, 280, AboutFont, false};

// The word lines on the left end where the values begin, at 88, so that they cover none of them. The
// maker's company, address and contacts are placeholders until the maker gives the real ones.
constexpr FormControl AboutControls[] = {
    {"Image1", ControlKind::Icon, {232, 8, 41, 25}, "", TextColour::Black, AboutFormId::Image1, 0, nullptr},
    {"Nazov",
     ControlKind::TextLine,
     {88, 8, 137, 17},
     "Nazov",
     TextColour::Black,
     AboutFormId::Nazov,
     0,
     &AboutBold},
    {"Verzia",
     ControlKind::FittedLine,
     {88, 32, 180, 14},
     "Verzia",
     TextColour::Black,
     AboutFormId::Verzia,
     0,
     nullptr},
    {"Datum",
     ControlKind::FittedLine,
     {88, 48, 180, 14},
     "Dátum",
     TextColour::Black,
     AboutFormId::Datum,
     0,
     nullptr},
    {"Autor",
     ControlKind::TextLine,
     {88, 64, 153, 17},
     "Autor",
     TextColour::Black,
     AboutFormId::Autor,
     0,
     &AboutBold},
    {"Koment",
     ControlKind::WrappedText,
     {24, 96, 241, 25},
     "Koment",
     TextColour::Black,
     AboutFormId::Koment,
     0,
     &AboutSmallBold},
    {"Label1", ControlKind::FittedLine, {24, 64, 60, 14}, "Autor:", TextColour::Black, 510, 0, nullptr},
    {"Label2", ControlKind::FittedLine, {24, 8, 60, 14}, "Názov:", TextColour::Black, 511, 0, nullptr},
    {"Label3", ControlKind::FittedLine, {24, 32, 60, 14}, "Verzia:", TextColour::Black, 512, 0, nullptr},
    {"Label4", ControlKind::FittedLine, {24, 128, 60, 14}, "Adresa:", TextColour::Black, 513, 0, nullptr},
    {"Label5", ControlKind::FittedLine, {88, 144, 200, 14}, "Ulica 1", TextColour::Black, 514, 0, nullptr},
    {"Label6", ControlKind::FittedLine, {48, 160, 36, 14}, "000 00", TextColour::Black, 515, 0, nullptr},
    {"Label7", ControlKind::FittedLine, {24, 184, 60, 14}, "tel.:", TextColour::Black, 516, 0, nullptr},
    {"Label8",
     ControlKind::FittedLine,
     {88, 128, 200, 14},
     "Výrobca kotlov ZV410k",
     TextColour::Black,
     517,
     0,
     nullptr},
    {"Label9", ControlKind::FittedLine, {88, 160, 200, 14}, "Mesto", TextColour::Black, 518, 0, nullptr},
    {"Label10",
     ControlKind::FittedLine,
     {88, 184, 200, 14},
     "+421 00 000 00 00",
     TextColour::Black,
     519,
     0,
     nullptr},
    {"Label11", ControlKind::FittedLine, {24, 200, 60, 14}, "fax:", TextColour::Black, 520, 0, nullptr},
    {"Label12",
     ControlKind::FittedLine,
     {88, 200, 200, 14},
     "+421 00 000 00 01",
     TextColour::Black,
     521,
     0,
     nullptr},
    {"Label13", ControlKind::FittedLine, {24, 216, 60, 14}, "mail:", TextColour::Black, 522, 0, nullptr},
    {"Label14",
     ControlKind::FittedLine,
     {88, 216, 200, 14},
     "servis@example.com",
     TextColour::Black,
     523,
     0,
     nullptr},
    {"Button1",
     ControlKind::Button,
     {64, 240, 185, 33},
     "Koniec",
     TextColour::Black,
     AboutFormId::Button1,
     1,
     &AboutBold},
};

constexpr FormFont PortFont{"Arial", 13, true};
constexpr FormFrame PortFrame{"SetPortDlg", DefaultPortChooserTitle, 0, 0, 356, 179, PortFont, true};

constexpr FormControl PortControls[] = {
    {"Bevel1",
     ControlKind::Frame,
     {8, 8, 225, 161},
     "",
     TextColour::Black,
     SetPortFormId::Bevel1,
     0,
     nullptr},
    {"LB", ControlKind::List, {24, 24, 193, 137}, "", TextColour::Blue, SetPortFormId::LB, 1, nullptr},
    {"OKBtn",
     ControlKind::OkButton,
     {248, 8, 97, 33},
     "OK",
     TextColour::Black,
     SetPortFormId::OKBtn,
     2,
     nullptr},
    {"BitBtn1",
     ControlKind::CancelButton,
     {248, 56, 97, 33},
     "Cancel",
     TextColour::Black,
     SetPortFormId::BitBtn1,
     3,
     nullptr},
};

constexpr FormFont WFileFont{"MS Sans Serif", 13, true};
constexpr FormFrame WFileFrame{"WFile", "???????", 500, 114, 241, 453, WFileFont, false};

constexpr FormControl WFileControls[] = {
    {"Zoznam", ControlKind::List, {16, 16, 209, 393}, "", TextColour::Blue, WFileFormId::Zoznam, 1, nullptr},
    {"BtnZrus",
     ControlKind::CancelButton,
     {16, 424, 89, 25},
     "&Cancel",
     TextColour::Black,
     WFileFormId::BtnZrus,
     2,
     nullptr},
    {"BtnOk",
     ControlKind::OkButton,
     {136, 424, 89, 25},
     "&Yes",
     TextColour::Black,
     WFileFormId::BtnOk,
     3,
     nullptr},
};

}  // namespace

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

const FormControl* MainFormControl(int id) {
    for (const FormControl& control : MainControls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

const FormControl& MainFormLabel(FormLabel label) {
    switch (label) {
        case FormLabel::TxtMeno:
            return *MainFormControl(MainFormId::TxtMeno);
        case FormLabel::TxtStav:
            return *MainFormControl(MainFormId::TxtStav);
        case FormLabel::TxtL:
            break;
    }
    return *MainFormControl(MainFormId::TxtL);
}

}  // namespace zv
