#include "app/win32/DisplayDpi.h"

namespace zv::win32 {
namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SetDialogDpiChangeBehaviorFn = BOOL(WINAPI*)(HWND, int, int);

// DDC_DISABLE_ALL: neither resize the dialog nor lay out or refont its controls.
constexpr int DialogDpiChangeDisableAll = 0x0001;

// The user32 functions newer than Windows 7, or nullptr where the system lacks them.
struct DpiFunctions {
    GetDpiForWindowFn getDpiForWindow = nullptr;
    AdjustWindowRectExForDpiFn adjustWindowRectExForDpi = nullptr;
    SetDialogDpiChangeBehaviorFn setDialogDpiChangeBehavior = nullptr;
};

// FARPROC goes through the generic function pointer type, which converts to any other without a warning.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const DpiFunctions& Functions() {
    static const DpiFunctions functions = [] {
        DpiFunctions found;
        // user32 is loaded in every window program; the handle needs no release.
        if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
            found.getDpiForWindow = Lookup<GetDpiForWindowFn>(user32, "GetDpiForWindow");
            found.adjustWindowRectExForDpi =
                Lookup<AdjustWindowRectExForDpiFn>(user32, "AdjustWindowRectExForDpi");
            found.setDialogDpiChangeBehavior =
                Lookup<SetDialogDpiChangeBehaviorFn>(user32, "SetDialogDpiChangeBehavior");
        }
        return found;
    }();
    return functions;
}

UINT ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

}  // namespace

UINT WindowDpi(HWND window) {
    if (const auto getDpiForWindow = Functions().getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    return ScreenDpi();
}

int Scaled(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(DesignDpi));
}

void AdjustWindowRectForDpi(RECT& rect, DWORD style, bool menu, DWORD exStyle, UINT dpi) {
    if (const auto adjust = Functions().adjustWindowRectExForDpi) {
        if (adjust(&rect, style, menu, exStyle, dpi)) return;
    }
    AdjustWindowRectEx(&rect, style, menu, exStyle);
}

void LeaveDpiChangesToDialog(HWND dialog) {
    if (const auto setBehaviour = Functions().setDialogDpiChangeBehavior)
        setBehaviour(dialog, DialogDpiChangeDisableAll, DialogDpiChangeDisableAll);
}

}  // namespace zv::win32
