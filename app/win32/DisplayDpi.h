#pragma once
// The DPI a window is shown at. The forms are drawn in the pixels of a 96-dpi screen; at another DPI every
// rectangle and font is multiplied by dpi / 96. The functions that know a window's own DPI came with
// Windows 10 (1607 and 1703), after the oldest Windows the program runs on: they are looked up in user32
// at run time, and where they are missing the screen's DPI stands in for every window's.

#include <windows.h>

namespace zv::win32 {

// The DPI the forms' pixels are given for.
inline constexpr UINT DesignDpi = 96;

// WM_GETDPISCALEDSIZE (Windows 10 1703): asks for a window's outer size at the DPI in wParam.
inline constexpr UINT WmGetDpiScaledSize = 0x02E4;

// The DPI of the monitor `window` is on: GetDpiForWindow, or the screen's LOGPIXELSY without it.
UINT WindowDpi(HWND window);

// `pixels` of the 96-dpi design at `dpi`, rounded to the nearest.
int Scaled(int pixels, UINT dpi);

// AdjustWindowRectExForDpi, or AdjustWindowRectEx where the system has only that (then every window has
// the system's DPI, which is the one AdjustWindowRectEx measures the frame at).
void AdjustWindowRectForDpi(RECT& rect, DWORD style, bool menu, DWORD exStyle, UINT dpi);

// The dialog manager of Windows 10 1703 on rescales a dialog by its template when the dialog's DPI
// changes; the forms' dialogs have empty templates and lay their controls out themselves, so it is told
// to leave them alone. Nothing to do on older systems, which never did it.
void LeaveDpiChangesToDialog(HWND dialog);

}  // namespace zv::win32
