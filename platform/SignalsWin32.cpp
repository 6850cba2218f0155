// Ctrl-C, Ctrl-Break and a closed console window arrive as console control events, on a thread of their
// own: no thread of the program is ever interrupted, so nothing needs holding back.
#include <windows.h>

#include <cstring>

#include "platform/SignalsSystem.h"

namespace zv {
namespace {

BOOL WINAPI OnControl(DWORD event) {
    StopRequest request = StopRequest::Terminate;
    if (event == CTRL_C_EVENT) request = StopRequest::Interrupt;
    if (event == CTRL_CLOSE_EVENT) request = StopRequest::HangUp;
    if (RecordStopRequest(request)) return TRUE;
    CleanUpNow();
    return FALSE;  // the system's own handling ends the program
}

}  // namespace

void HandleStops() {
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
}

void HoldStops() noexcept {}
void ReleaseStops() noexcept {}

// The paths are UTF-8.
void RemoveFileNow(const char* path) noexcept {
    wchar_t wide[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) > 0) DeleteFileW(wide);
}

void SayNow(const char* text) noexcept {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

void PauseBriefly() noexcept {
    Sleep(1);
}

// A closed pipe makes the write fail; there is no signal to ignore.
void IgnoreBrokenPipe() {}

}  // namespace zv
