#pragma once
// Windows tests of modal dialogs: what a dialog shows is looked at from inside its own modal loop, on the
// thread that shows it.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

namespace zv::test {

// Runs `inspect` on the next dialog this thread shows, from inside the dialog's modal loop, then closes it
// as Esc does. The dialog is found as a visible dialog window of this thread other than `owner`.
class WhenDialogShown {
public:
    WhenDialogShown(HWND owner, std::function<void(HWND)> inspect)
        : owner_(owner), inspect_(std::move(inspect)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 20, &Tick);
    }
    ~WhenDialogShown() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    WhenDialogShown(const WhenDialogShown&) = delete;
    WhenDialogShown& operator=(const WhenDialogShown&) = delete;

    bool Seen() const { return seen_; }

private:
    static BOOL CALLBACK Find(HWND window, LPARAM found) {
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        if (window == current_->owner_ || !IsWindowVisible(window) || std::wstring(className) != L"#32770")
            return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ == nullptr || current_->seen_) return;
        HWND dialog = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &Find, reinterpret_cast<LPARAM>(&dialog));
        if (dialog == nullptr) return;
        current_->seen_ = true;
        KillTimer(nullptr, current_->timer_);
        current_->inspect_(dialog);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

    static inline WhenDialogShown* current_ = nullptr;
    HWND owner_;
    std::function<void(HWND)> inspect_;
    UINT_PTR timer_ = 0;
    bool seen_ = false;
};

}  // namespace zv::test
