#include "app/win32/Forms.h"

#include <array>
#include <string>

#include "app/win32/FormLayout.h"
#include "app/win32/resource.h"

namespace zv::win32 {
namespace {

// What a dialog procedure needs beside its window: set before the dialog is created.
struct DialogState {
    HFONT font = nullptr;
    HFONT boldFont = nullptr;
    HFONT smallBoldFont = nullptr;
    HBRUSH listBrush = nullptr;
    TSetPortDlg* setPortDlg = nullptr;
    TWFile* wFile = nullptr;
    const TInfoF* infoF = nullptr;
    const std::wstring* caption = nullptr;

    ~DialogState() {
        for (HFONT f : {font, boldFont, smallBoldFont}) {
            if (f != nullptr) DeleteObject(f);
        }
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

constexpr std::array SetPortPlaces{
    ControlPlace{IDC_BEVEL1, 8, 8, 225, 161},
    ControlPlace{IDC_LB, 24, 24, 193, 137},
    ControlPlace{IDOK, 248, 8, 97, 33},
    ControlPlace{IDCANCEL, 248, 56, 97, 33},
};

INT_PTR CALLBACK SetPortDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogState& state = State(dialog);
        state.font = MakeFont(L"Arial", 13, true);
        state.listBrush = CreateSolidBrush(ClAqua);
        PlaceControls(dialog, SetPortPlaces, state.font);
        PlaceWindow(dialog, 0, 0, 356, 179, true);
        SetWindowTextW(dialog, state.caption->c_str());
        // FormActivate: the ports that are free just now.
        FillList(GetDlgItem(dialog, IDC_LB), state.setPortDlg->FormActivate());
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
            if (id == IDOK || (id == IDC_LB && HIWORD(wParam) == LBN_DBLCLK)) {
                const bool ok = state.setPortDlg->OKBtnXClick(SelectedRow(GetDlgItem(dialog, IDC_LB)));
                EndDialog(dialog, ok ? IDOK : IDCANCEL);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

constexpr std::array WFilePlaces{
    ControlPlace{IDC_ZOZNAM, 16, 16, 209, 393},
    ControlPlace{IDCANCEL, 16, 424, 89, 25},
    ControlPlace{IDC_BTNOK, 136, 424, 89, 25},
};

INT_PTR CALLBACK WFileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogState& state = State(dialog);
        state.font = MakeFont(L"MS Sans Serif", 13, true);
        state.listBrush = CreateSolidBrush(ClAqua);
        PlaceControls(dialog, WFilePlaces, state.font);
        // The outer size is given, 249 x 480, at (500, 114).
        SetWindowPos(dialog, nullptr, 500, 114, 249, 480, SWP_NOZORDER);
        // FormActivate: the buttons' captions from the current language, the caller's title and rows.
        const TWFile::Shown shown = state.wFile->FormActivate();
        SetDlgItemTextW(dialog, IDC_BTNOK, Wide(shown.okCaption).c_str());
        SetDlgItemTextW(dialog, IDCANCEL, Wide(shown.cancelCaption).c_str());
        SetWindowTextW(dialog, Wide(shown.caption).c_str());
        FillList(GetDlgItem(dialog, IDC_ZOZNAM), shown.rows);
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
            if (id == IDC_BTNOK || (id == IDC_ZOZNAM && HIWORD(wParam) == LBN_DBLCLK)) {
                state.wFile->BtnOkClick(SelectedRow(GetDlgItem(dialog, IDC_ZOZNAM)));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

constexpr std::array InfoPlaces{
    ControlPlace{IDC_IMAGE1, 232, 8, 41, 25},  ControlPlace{IDC_NAZOV, 88, 8, 137, 17},
    ControlPlace{IDC_AUTOR, 88, 64, 153, 17},  ControlPlace{IDC_KOMENT, 24, 96, 241, 25},
    ControlPlace{IDC_VERZIA, 88, 32, 180, 14}, ControlPlace{IDC_DATUM, 88, 48, 180, 14},
    ControlPlace{IDCANCEL, 64, 240, 185, 33},
};

INT_PTR CALLBACK InfoFProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        DialogState& state = State(dialog);
        state.font = MakeFont(L"MS Sans Serif", 11, false);
        state.boldFont = MakeFont(L"Arial", 13, true);
        state.smallBoldFont = MakeFont(L"Arial", 11, true);
        PlaceControls(dialog, InfoPlaces, state.font);
        PlaceWindow(dialog, 435, 178, 295, 280);
        for (int id : {IDC_NAZOV, IDC_AUTOR, IDCANCEL})
            SendMessageW(GetDlgItem(dialog, id), WM_SETFONT, reinterpret_cast<WPARAM>(state.boldFont), FALSE);
        SendMessageW(GetDlgItem(dialog, IDC_KOMENT), WM_SETFONT,
                     reinterpret_cast<WPARAM>(state.smallBoldFont), FALSE);
        const TInfoF& texts = *state.infoF;
        SetDlgItemTextW(dialog, IDC_NAZOV, Wide(texts.Nazov).c_str());
        SetDlgItemTextW(dialog, IDC_AUTOR, Wide(texts.Autor).c_str());
        SetDlgItemTextW(dialog, IDC_KOMENT, Wide(texts.Koment).c_str());
        SetDlgItemTextW(dialog, IDC_VERZIA, Wide(texts.Verzia).c_str());
        SetDlgItemTextW(dialog, IDC_DATUM, texts.Datum ? MonthAndYear(*texts.Datum).c_str() : L"");
        for (const AboutLine& line : AboutFixedLines()) {
            // The words on the left end where the values begin, at 88, so that they cover none of them.
            const int width = line.left < 88 ? 88 - line.left - 4 : 200;
            const ControlPlace place{line.id, line.left, line.top, width, 14};
            PlaceControls(dialog, std::span(&place, 1), state.font);
            SetDlgItemTextW(dialog, place.id, Wide(line.text).c_str());
        }
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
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
