#pragma once
// The modal dialogs of the Win32 face, each from its resource template: the port chooser SetPortDlg, the
// list chooser WFile and the about box InfoF. What they list, keep and show is the window logic's.

#include <windows.h>

#include <string>

#include "app/Info.h"
#include "app/SetPort.h"
#include "app/WFileForm.h"

namespace zv::win32 {

// True when the dialog closed with OK.
bool ShowSetPortDlg(HINSTANCE instance, HWND owner, TSetPortDlg& dialog, const std::wstring& caption);
bool ShowWFile(HINSTANCE instance, HWND owner, TWFile& dialog);
void ShowInfoF(HINSTANCE instance, HWND owner, const TInfoF& texts);

// The month as the system's regional settings name it, and the year: "mmmm yyyy".
std::wstring MonthAndYear(const FileDate& date);

}  // namespace zv::win32
