#include "app/FormTable.h"

namespace zv {
namespace {

constexpr FormFrame MainFrame{"ProgZVF", "Programovanie kotla", 594, 295, 271, 128, {"Arial", 13, true}};

constexpr FormControl MainControls[] = {
    {"BtnCfg", ControlKind::Button, {144, 8, 121, 33}, "COMX", TextColour::Black, MainFormId::BtnCfg, 1},
    {"BtnVysli",
     ControlKind::Button,
     {144, 48, 121, 33},
     "Vyšli",
     TextColour::Black,
     MainFormId::BtnVysli,
     2},
    {"Button2", ControlKind::Button, {144, 88, 121, 33}, "Koniec", TextColour::Black, MainFormId::Button2, 3},
    {"TxtMeno", ControlKind::ClickableLabel, {8, 8, 129, 16}, "", TextColour::Blue, MainFormId::TxtMeno, 0},
    {"TxtStav", ControlKind::Label, {8, 32, 129, 16}, "", TextColour::Red, MainFormId::TxtStav, 0},
    {"TxtL", ControlKind::Label, {8, 56, 129, 17}, "", TextColour::Blue, MainFormId::TxtL, 0},
};

}  // namespace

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
