#include "app/win32/Forms.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/win32/FormLayout.h"
#include "app/win32/resource.h"

namespace zv::win32 {
namespace {

// What a dialog procedure needs beside its window: set before the dialog is created.
struct DialogState {
    ScaledForm* form = nullptr;
    HBRUSH listBrush = nullptr;
    TSetPortDlg* setPortDlg = nullptr;
    TWFile* wFile = nullptr;
    const TInfoF* infoF = nullptr;
    const std::wstring* caption = nullptr;

    ~DialogState() {
        if (listBrush != nullptr) DeleteObject(listBrush);
    }
};

DialogState& State(HWND dialog) {
    return *reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Aqua rows in blue bold text: both choosers' list boxes.
INT_PTR ListColours(DialogState& state, WPARAM wParam) {
    auto* dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, ClBlue);
    SetBkColor(dc, ClAqua);
    return reinterpret_cast<INT_PTR>(state.listBrush);
}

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

INT_PTR CALLBACK SetPortDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogState& state = State(dialog);
        state.listBrush = CreateSolidBrush(ClAqua);
        state.form->Create(dialog);
        SetWindowTextW(dialog, state.caption->c_str());
        // FormActivate: the ports that are free just now.
        FillList(GetDlgItem(dialog, SetPortFormId::LB), state.setPortDlg->FormActivate(),
                 state.form->ListRowHeight());
        return TRUE;
    }
    if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) return FALSE;
    DialogState& state = State(dialog);
    if (state.form->DpiMessage(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
        case WM_CTLCOLORLISTBOX:
            return ListColours(state, wParam);
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // OKBtnXClick: OK, or a double click on a row.
            if (id == SetPortFormId::OKBtn || (id == SetPortFormId::LB && HIWORD(wParam) == LBN_DBLCLK)) {
                const bool ok =
                    state.setPortDlg->OKBtnXClick(SelectedRow(GetDlgItem(dialog, SetPortFormId::LB)));
                EndDialog(dialog, ok ? IDOK : IDCANCEL);
                return TRUE;
            }
            if (id == SetPortFormId::BitBtn1) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK WFileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogState& state = State(dialog);
        state.listBrush = CreateSolidBrush(ClAqua);
        // The outer size was given as 249 x 480, of which frame and title bar took 8 x 27: the window is
        // sized from its client area, since frames differ between systems and DPIs.
        state.form->Create(dialog);
        // FormActivate: the buttons' captions from the current language, the caller's title and rows.
        const TWFile::Shown shown = state.wFile->FormActivate();
        SetDlgItemTextW(dialog, WFileFormId::BtnOk, Wide(shown.okCaption).c_str());
        SetDlgItemTextW(dialog, WFileFormId::BtnZrus, Wide(shown.cancelCaption).c_str());
        SetWindowTextW(dialog, Wide(shown.caption).c_str());
        FillList(GetDlgItem(dialog, WFileFormId::Zoznam), shown.rows, state.form->ListRowHeight());
        return TRUE;
    }
    if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) return FALSE;
    DialogState& state = State(dialog);
    if (state.form->DpiMessage(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
        case WM_CTLCOLORLISTBOX:
            return ListColours(state, wParam);
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // BtnOkClick: BtnOk, or a double click on a row.
            if (id == WFileFormId::BtnOk || (id == WFileFormId::Zoznam && HIWORD(wParam) == LBN_DBLCLK)) {
                state.wFile->BtnOkClick(SelectedRow(GetDlgItem(dialog, WFileFormId::Zoznam)));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == WFileFormId::BtnZrus) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK InfoFProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogState& state = State(dialog);
        SetWindowTextW(dialog, Wide(AboutFormFrame().caption).c_str());
        state.form->Create(dialog);
        const TInfoF& texts = *state.infoF;
        SetDlgItemTextW(dialog, AboutFormId::Nazov, Wide(texts.Nazov).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Autor, Wide(texts.Autor).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Koment, Wide(texts.Koment).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Verzia, Wide(texts.Verzia).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Datum, texts.Datum ? MonthAndYear(*texts.Datum).c_str() : L"");
        return TRUE;
    }
    if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) return FALSE;
    if (State(dialog).form->DpiMessage(dialog, message, wParam, lParam)) return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == AboutFormId::Button1) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool ShowSetPortDlg(HINSTANCE instance, HWND owner, TSetPortDlg& dialog, const std::wstring& caption) {
    ScaledForm form(SetPortFormFrame(), SetPortFormControls());
    DialogState state;
    state.form = &form;
    state.setPortDlg = &dialog;
    state.caption = &caption;
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETPORTDLG), owner, &SetPortDlgProc,
                           reinterpret_cast<LPARAM>(&state)) == IDOK;
}

bool ShowWFile(HINSTANCE instance, HWND owner, TWFile& dialog) {
    ScaledForm form(WFileFormFrame(), WFileFormControls());
    DialogState state;
    state.form = &form;
    state.wFile = &dialog;
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_WFILE), owner, &WFileProc,
                           reinterpret_cast<LPARAM>(&state)) == IDOK;
}

void ShowInfoF(HINSTANCE instance, HWND owner, const TInfoF& texts) {
    ScaledForm form(AboutFormFrame(), AboutFormControls());
    DialogState state;
    state.form = &form;
    state.infoF = &texts;
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_INFOF), owner, &InfoFProc,
                    reinterpret_cast<LPARAM>(&state));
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
