#pragma once
// The program's message boxes on Windows: owned by the window they concern, modal to it and centred on it.

#include <windows.h>

#include <string>

namespace zv::win32 {

// MessageBoxW over `owner`: the owner is disabled while the box is up, and the box stands on the middle
// of the owner (inside the work area of the owner's monitor) rather than on the middle of the screen,
// where it could open partly behind the owner. Returns what MessageBoxW returns.
int ShowOwnedBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style);

// Where a window of `size` stands on the middle of `owner`, moved into `work` where it would stick out.
POINT CentredOn(const RECT& owner, SIZE size, const RECT& work);

}  // namespace zv::win32
