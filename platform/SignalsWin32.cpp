// Ctrl-C, Ctrl-Break and a closed console window arrive as console control events, on a thread of their
// own.
#include <windows.h>

#include "platform/SignalsSystem.h"

namespace zv {
namespace {

// The paths are UTF-8.
void Delete(const char* path) noexcept {
    wchar_t wide[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) > 0) DeleteFileW(wide);
}

BOOL WINAPI OnControl(DWORD event) {
    const StopRequest request = event == CTRL_C_EVENT ? StopRequest::Interrupt : StopRequest::Terminate;
    if (RecordStopRequest(request)) return TRUE;
    RemoveTemporaryFilesNow(Delete);
    return FALSE;  // the system's own handling ends the program
}

}  // namespace

void HandleStops() {
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
}

// A closed pipe makes the write fail; there is no signal to ignore.
void IgnoreBrokenPipe() {}

}  // namespace zv
