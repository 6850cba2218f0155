#include "app/win32/AnswerBox.h"

#include <algorithm>
#include <vector>

#include "app/win32/DisplayDpi.h"
#include "app/win32/FormLayout.h"

namespace zv::win32 {
namespace {

struct AnswerState {
    std::wstring text;  // CR LF line ends, as the text field takes them
    bool error = false;
    HFONT textFont = nullptr;
    HFONT buttonFont = nullptr;
    HICON icon = nullptr;  // the system's own, shared: not destroyed

    ~AnswerState() {
        if (textFont != nullptr) DeleteObject(textFont);
        if (buttonFont != nullptr) DeleteObject(buttonFont);
    }
};

// A console's kind of font at `dpi`: fixed pitch, so that help's columns stay columns.
HFONT FixedPitchFont(UINT dpi) {
    return CreateFontW(-MulDiv(9, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       FIXED_PITCH | FF_MODERN, L"Consolas");
}

// The system's font of message boxes, at `dpi` rather than at the system's DPI it is given for.
HFONT MessageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    HDC screen = GetDC(nullptr);
    const int systemDpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The size `text` takes in `font`, its lines as they are.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    RECT rect{};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void LayOut(HWND dialog, AnswerState& state) {
    const UINT dpi = WindowDpi(dialog);
    state.textFont = FixedPitchFont(dpi);
    state.buttonFont = MessageFont(dpi);
    const int margin = Scaled(12, dpi);
    const int iconSize = Scaled(32, dpi);
    state.icon = static_cast<HICON>(LoadImageW(nullptr, state.error ? IDI_ERROR : IDI_INFORMATION, IMAGE_ICON,
                                               iconSize, iconSize, LR_SHARED));
    HWND icon =
        CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin, iconSize,
                        iconSize, dialog, reinterpret_cast<HMENU>(AnswerIconId), nullptr, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(state.icon), 0);

    // The text field's frame and a character of air on either side of the longest line.
    SIZE text = TextSize(dialog, state.textFont, state.text);
    const int frame = 2 * GetSystemMetrics(SM_CXEDGE) + Scaled(8, dpi);
    text.cx += frame;
    text.cy += 2 * GetSystemMetrics(SM_CYEDGE) + Scaled(4, dpi);
    // What the work area holds; the field scrolls beyond it.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int buttonWidth = Scaled(88, dpi), buttonHeight = Scaled(26, dpi);
    const int textLeft = margin + iconSize + margin;
    const int room = static_cast<int>(work.right - work.left) - textLeft - margin - Scaled(40, dpi);
    const int roomHigh =
        static_cast<int>(work.bottom - work.top) - buttonHeight - 3 * margin - Scaled(60, dpi);
    DWORD scroll = 0;
    if (text.cx > room) {
        text.cx = room;
        scroll |= WS_HSCROLL;
    }
    if (text.cy > roomHigh) {
        text.cy = roomHigh;
        scroll |= WS_VSCROLL;
    }
    HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", state.text.c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                                     ES_AUTOHSCROLL | ES_AUTOVSCROLL | scroll,
                                 textLeft, margin, text.cx, text.cy, dialog,
                                 reinterpret_cast<HMENU>(AnswerTextId), nullptr, nullptr);
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(state.textFont), FALSE);

    const int clientWidth = std::max<int>(textLeft + text.cx + margin, buttonWidth + 2 * margin);
    const int buttonTop = std::max<int>(margin + text.cy, margin + iconSize) + margin;
    HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              (clientWidth - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight, dialog,
                              reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
    SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(state.buttonFont), FALSE);

    RECT outer{0, 0, clientWidth, buttonTop + buttonHeight + margin};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    AdjustWindowRectForDpi(outer, style, false, exStyle, dpi);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER);
    SetFocus(ok);
}

INT_PTR CALLBACK AnswerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            LeaveDpiChangesToDialog(dialog);
            auto& state = *reinterpret_cast<AnswerState*>(lParam);
            SetWindowTextW(dialog, L"progzv");
            LayOut(dialog, state);
            // The focus is set: the OK button, so that Enter closes the box and the text is not selected.
            return FALSE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// A dialog template of the frame alone, its controls made by the procedure: DLGTEMPLATE, then an empty
// menu, the default class and an empty title, each a WORD, the whole DWORD-aligned.
std::vector<DWORD> EmptyTemplate() {
    std::vector<DWORD> block((sizeof(DLGTEMPLATE) + 3 * sizeof(WORD) + sizeof(DWORD) - 1) / sizeof(DWORD) + 1,
                             0);
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(block.data());
    dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
    dialog->cx = 100;
    dialog->cy = 50;
    return block;
}

}  // namespace

void ShowAnswerBox(const std::string& lines, bool error) {
    AnswerState state;
    state.error = error;
    std::wstring text = Wide(lines);
    // No empty line at the end, and CR LF between the lines.
    while (!text.empty() && text.back() == L'\n')
        text.pop_back();
    for (const wchar_t c : text) {
        if (c == L'\n') state.text += L'\r';
        state.text += c;
    }
    const std::vector<DWORD> block = EmptyTemplate();
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(block.data()),
                            nullptr, &AnswerProc, reinterpret_cast<LPARAM>(&state));
}

}  // namespace zv::win32
