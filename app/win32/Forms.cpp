#include "app/win32/Forms.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/win32/FormLayout.h"
#include "app/win32/resource.h"

namespace zv::win32 {
namespace {

// What a dialog procedure needs beside its window: set before the dialog is created.
struct DialogState {
    HFONT font = nullptr;
    HBRUSH listBrush = nullptr;
    TSetPortDlg* setPortDlg = nullptr;
    TWFile* wFile = nullptr;
    const TInfoF* infoF = nullptr;
    const std::wstring* caption = nullptr;
    // The fonts made for controls that have one of their own, by their description in the form table.
    std::vector<std::pair<const FormFont*, HFONT>> fonts;

    ~DialogState() {
        if (font != nullptr) DeleteObject(font);
        for (const auto& [description, f] : fonts)
            DeleteObject(f);
        if (listBrush != nullptr) DeleteObject(listBrush);
    }
};

DialogState& State(HWND dialog) {
    return *reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Aqua rows in blue bold text, 16 pixels high: both choosers' list boxes.
INT_PTR ListColours(DialogState& state, WPARAM wParam) {
    auto* dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, ClBlue);
    SetBkColor(dc, ClAqua);
    return reinterpret_cast<INT_PTR>(state.listBrush);
}

void FillList(HWND list, const std::vector<std::string>& rows) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& row : rows)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row).c_str()));
    SendMessageW(list, LB_SETITEMHEIGHT, 0, 16);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

int SelectedRow(HWND list) {
    const auto row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    return row == LB_ERR ? -1 : static_cast<int>(row);
}

// Creates a form's controls from its table at their pixel rectangles, each in its own font or the form's.
void CreateControls(HWND dialog, std::span<const FormControl> controls, HFONT formFont, DialogState& state) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    for (const FormControl& control : controls) {
        const wchar_t* className = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = WS_EX_NOPARENTNOTIFY;
        switch (control.kind) {
            case ControlKind::Button:
            case ControlKind::CancelButton:
                className = L"BUTTON";
                style |= BS_PUSHBUTTON;
                break;
            case ControlKind::OkButton:
                className = L"BUTTON";
                style |= BS_DEFPUSHBUTTON;
                break;
            case ControlKind::Frame:
                style |= SS_ETCHEDFRAME;
                break;
            case ControlKind::List:
                className = L"LISTBOX";
                // A bordered control in a dialog has the sunken edge, as the dialog manager gives it.
                style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
                exStyle |= WS_EX_CLIENTEDGE;
                break;
            case ControlKind::Icon:
                style |= SS_ICON;
                break;
            case ControlKind::Label:
            case ControlKind::ClickableLabel:
            case ControlKind::WrappedText:
                style |= SS_CENTER | WS_GROUP;
                if (control.kind == ControlKind::ClickableLabel) style |= SS_NOTIFY;
                break;
            case ControlKind::TextLine:
            case ControlKind::FittedLine:
                style |= SS_LEFT | WS_GROUP;
                break;
        }
        if (control.tabOrder > 0) style |= WS_TABSTOP;
        HWND created =
            CreateWindowExW(exStyle, className, Wide(control.caption).c_str(), style, control.place.left,
                            control.place.top, control.place.width, control.place.height, dialog,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
        if (created == nullptr) continue;
        if (control.kind == ControlKind::Icon) {
            // Taking the icon sizes the control to it; the rectangle then cuts it as it always did.
            SendMessageW(created, STM_SETICON,
                         reinterpret_cast<WPARAM>(LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGZV))), 0);
            SetWindowPos(created, nullptr, control.place.left, control.place.top, control.place.width,
                         control.place.height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        HFONT font = formFont;
        if (control.font != nullptr) {
            const auto made = std::find_if(state.fonts.begin(), state.fonts.end(),
                                           [&](const auto& entry) { return entry.first == control.font; });
            if (made != state.fonts.end()) {
                font = made->second;
            } else {
                font = MakeFont(*control.font);
                state.fonts.emplace_back(control.font, font);
            }
        }
        SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

INT_PTR CALLBACK SetPortDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogState& state = State(dialog);
        const FormFrame& frame = SetPortFormFrame();
        state.font = MakeFont(frame.font);
        state.listBrush = CreateSolidBrush(ClAqua);
        CreateControls(dialog, SetPortFormControls(), state.font, state);
        PlaceWindow(dialog, frame.left, frame.top, frame.clientWidth, frame.clientHeight, frame.centred);
        SetWindowTextW(dialog, state.caption->c_str());
        // FormActivate: the ports that are free just now.
        FillList(GetDlgItem(dialog, SetPortFormId::LB), state.setPortDlg->FormActivate());
        return TRUE;
    }
    if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) return FALSE;
    DialogState& state = State(dialog);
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
        const FormFrame& frame = WFileFormFrame();
        state.font = MakeFont(frame.font);
        state.listBrush = CreateSolidBrush(ClAqua);
        CreateControls(dialog, WFileFormControls(), state.font, state);
        // The outer size is given, 249 x 480: the client area and 8 x 27 of frame and title bar.
        SetWindowPos(dialog, nullptr, frame.left, frame.top, frame.clientWidth + 8, frame.clientHeight + 27,
                     SWP_NOZORDER);
        // FormActivate: the buttons' captions from the current language, the caller's title and rows.
        const TWFile::Shown shown = state.wFile->FormActivate();
        SetDlgItemTextW(dialog, WFileFormId::BtnOk, Wide(shown.okCaption).c_str());
        SetDlgItemTextW(dialog, WFileFormId::BtnZrus, Wide(shown.cancelCaption).c_str());
        SetWindowTextW(dialog, Wide(shown.caption).c_str());
        FillList(GetDlgItem(dialog, WFileFormId::Zoznam), shown.rows);
        return TRUE;
    }
    if (GetWindowLongPtrW(dialog, DWLP_USER) == 0) return FALSE;
    DialogState& state = State(dialog);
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
        const FormFrame& frame = AboutFormFrame();
        SetWindowTextW(dialog, Wide(frame.caption).c_str());
        state.font = MakeFont(frame.font);
        CreateControls(dialog, AboutFormControls(), state.font, state);
        PlaceWindow(dialog, frame.left, frame.top, frame.clientWidth, frame.clientHeight);
        const TInfoF& texts = *state.infoF;
        SetDlgItemTextW(dialog, AboutFormId::Nazov, Wide(texts.Nazov).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Autor, Wide(texts.Autor).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Koment, Wide(texts.Koment).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Verzia, Wide(texts.Verzia).c_str());
        SetDlgItemTextW(dialog, AboutFormId::Datum, texts.Datum ? MonthAndYear(*texts.Datum).c_str() : L"");
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == AboutFormId::Button1) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool ShowSetPortDlg(HINSTANCE instance, HWND owner, TSetPortDlg& dialog, const std::wstring& caption) {
    DialogState state;
    state.setPortDlg = &dialog;
    state.caption = &caption;
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETPORTDLG), owner, &SetPortDlgProc,
                           reinterpret_cast<LPARAM>(&state)) == IDOK;
}

bool ShowWFile(HINSTANCE instance, HWND owner, TWFile& dialog) {
    DialogState state;
    state.wFile = &dialog;
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_WFILE), owner, &WFileProc,
                           reinterpret_cast<LPARAM>(&state)) == IDOK;
}

void ShowInfoF(HINSTANCE instance, HWND owner, const TInfoF& texts) {
    DialogState state;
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
