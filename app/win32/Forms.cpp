#include "app/win32/Forms.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/win32/FormLayout.h"
#include "app/win32/resource.h"

namespace zv::win32 {
namespace {

// What the dialog procedure needs beside its window: set before the dialog is created. `activate` gives
// the form what it shows once its controls exist; `command` answers a WM_COMMAND (true when it did).
struct DialogState {
    ScaledForm form;
    std::function<void(HWND)> activate;
    std::function<bool(HWND, int id, int code)> command;
};

// The rows in order; a row wider than the list can be scrolled to.
void FillList(HWND list, const std::vector<std::string>& rows, int rowHeight) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    HDC dc = GetDC(list);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    for (const std::string& row : rows) {
        const std::wstring text = Wide(row);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, previous);
    ReleaseDC(list, dc);
    // A little room after the text, as the list box leaves before it.
    SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 4), 0);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, rowHeight);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

int SelectedRow(HWND list) {
    const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    return row == LB_ERR ? -1 : static_cast<int>(row);
}

// The identifier of the first control of `kind` in a form's table.
int IdOfKind(std::span<const FormControl> controls, ControlKind kind) {
    for (const FormControl& control : controls) {
        if (control.kind == kind) return control.id;
    }
    return 0;
}

// The one procedure of the program's dialogs: the controls from the form's table at the form's DPI,
// following it to another DPI, in their colours; the rest is the dialog's own.
INT_PTR CALLBACK FormProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto& state = *reinterpret_cast<DialogState*>(lParam);
        state.form.Create(dialog);
        state.activate(dialog);
        return TRUE;
    }
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (state == nullptr) return FALSE;
    if (state->form.DpiMessage(dialog, message, wParam, lParam)) return TRUE;
    if (const INT_PTR brush = state->form.ColourMessage(message, wParam, lParam)) return brush;
    if (message == WM_COMMAND) return state->command(dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    return FALSE;
}

bool ShowForm(HINSTANCE instance, HWND owner, int templateId, DialogState& state) {
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, &FormProc,
                           reinterpret_cast<LPARAM>(&state)) == IDOK;
}

// A chooser: a list, an OK and a Cancel button in its table. `activate` gives it its texts and returns its
// rows; OK or a double click on a row passes the selected row to `choose`, whose answer closes it with OK
// or Cancel; Cancel and Esc cancel.
bool ShowListForm(HINSTANCE instance, HWND owner, int templateId, const FormFrame& frame,
                  std::span<const FormControl> controls,
                  std::function<std::vector<std::string>(HWND)> activate, std::function<bool(int)> choose) {
    const int list = IdOfKind(controls, ControlKind::List);
    const int ok = IdOfKind(controls, ControlKind::OkButton);
    const int cancel = IdOfKind(controls, ControlKind::CancelButton);
    DialogState state{ScaledForm(frame, controls), {}, {}};
    state.activate = [&](HWND dialog) {
        FillList(GetDlgItem(dialog, list), activate(dialog), state.form.ListRowHeight());
    };
    state.command = [&](HWND dialog, int id, int code) {
        if (id == ok || (id == list && code == LBN_DBLCLK)) {
            EndDialog(dialog, choose(SelectedRow(GetDlgItem(dialog, list))) ? IDOK : IDCANCEL);
            return true;
        }
        if (id == cancel) {
            EndDialog(dialog, IDCANCEL);
            return true;
        }
        return false;
    };
    return ShowForm(instance, owner, templateId, state);
}

}  // namespace

bool ShowSetPortDlg(HINSTANCE instance, HWND owner, TSetPortDlg& dialog, const std::wstring& caption) {
    return ShowListForm(
        instance, owner, IDD_SETPORTDLG, SetPortFormFrame(), SetPortFormControls(),
        // FormActivate: the ports that are free just now.
        [&](HWND form) {
            SetWindowTextW(form, caption.c_str());
            return dialog.FormActivate();
        },
        // OKBtnXClick
        [&](int row) { return dialog.OKBtnXClick(row); });
}

// The outer size was given as 249 x 480, of which frame and title bar took 8 x 27: the window is sized
// from its client area, since frames differ between systems and DPIs.
bool ShowWFile(HINSTANCE instance, HWND owner, TWFile& dialog) {
    return ShowListForm(
        instance, owner, IDD_WFILE, WFileFormFrame(), WFileFormControls(),
        // FormActivate: the buttons' captions from the current language, the caller's title and rows.
        [&](HWND form) {
            const TWFile::Shown shown = dialog.FormActivate();
            SetDlgItemTextW(form, WFileFormId::BtnOk, Wide(shown.okCaption).c_str());
            SetDlgItemTextW(form, WFileFormId::BtnZrus, Wide(shown.cancelCaption).c_str());
            SetWindowTextW(form, Wide(shown.caption).c_str());
            return shown.rows;
        },
        // BtnOkClick: the dialog closes with OK, whichever row is chosen.
        [&](int row) {
            dialog.BtnOkClick(row);
            return true;
        });
}

void ShowInfoF(HINSTANCE instance, HWND owner, const TInfoF& texts) {
    DialogState state{ScaledForm(AboutFormFrame(), AboutFormControls()), {}, {}};
    state.activate = [&](HWND form) {
        SetWindowTextW(form, Wide(AboutFormFrame().caption).c_str());
        SetDlgItemTextW(form, AboutFormId::Nazov, Wide(texts.Nazov).c_str());
        SetDlgItemTextW(form, AboutFormId::Autor, Wide(texts.Autor).c_str());
        SetDlgItemTextW(form, AboutFormId::Koment, Wide(texts.Koment).c_str());
        SetDlgItemTextW(form, AboutFormId::Verzia, Wide(texts.Verzia).c_str());
        SetDlgItemTextW(form, AboutFormId::Datum, texts.Datum ? MonthAndYear(*texts.Datum).c_str() : L"");
    };
    state.command = [](HWND form, int id, int) {
        if (id != AboutFormId::Button1) return false;
        EndDialog(form, IDCANCEL);
        return true;
    };
    ShowForm(instance, owner, IDD_INFOF, state);
}

std::wstring MonthAndYear(const FileDate& date) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(date.year);
    time.wMonth = static_cast<WORD>(date.month);
    time.wDay = static_cast<WORD>(date.day);
    wchar_t text[128] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, L"MMMM yyyy", text, 128) == 0) return {};
    return text;
}

}  // namespace zv::win32
