#include "app/win32/OwnedBox.h"

#include <algorithm>
#include <string_view>

namespace zv::win32 {
namespace {

// The box being shown on this thread: MessageBoxW creates and places it itself, so a hook of the thread
// moves it as it is activated, before it is first drawn.
struct PendingBox {
    HHOOK hook = nullptr;
    HWND owner = nullptr;
};
thread_local PendingBox pending;

bool IsDialogWindow(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring_view(name) == L"#32770";
}

LRESULT CALLBACK PlaceBox(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = pending.hook;
    if (code == HCBT_ACTIVATE && IsDialogWindow(reinterpret_cast<HWND>(wParam))) {
        const auto box = reinterpret_cast<HWND>(wParam);
        RECT owner{}, place{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetWindowRect(pending.owner, &owner) && GetWindowRect(box, &place) &&
            GetMonitorInfoW(MonitorFromWindow(pending.owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
            const POINT at =
                CentredOn(owner, {place.right - place.left, place.bottom - place.top}, monitor.rcWork);
            SetWindowPos(box, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        UnhookWindowsHookEx(hook);
        pending.hook = nullptr;
        return 0;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

POINT CentredOn(const RECT& owner, SIZE size, const RECT& work) {
    LONG x = owner.left + ((owner.right - owner.left) - size.cx) / 2;
    LONG y = owner.top + ((owner.bottom - owner.top) - size.cy) / 2;
    // The top left corner stays inside when the box is larger than the work area.
    x = std::max(std::min(x, work.right - size.cx), work.left);
    y = std::max(std::min(y, work.bottom - size.cy), work.top);
    return {x, y};
}

int ShowOwnedBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style) {
    if (owner != nullptr && IsWindow(owner)) {
        pending.owner = owner;
        pending.hook = SetWindowsHookExW(WH_CBT, &PlaceBox, nullptr, GetCurrentThreadId());
    }
    const int answer = MessageBoxW(owner, text.c_str(), caption.c_str(), style);
    // A box that never came up leaves the hook behind.
    if (pending.hook != nullptr) UnhookWindowsHookEx(pending.hook);
    pending = {};
    return answer;
}

}  // namespace zv::win32
