// progzv.exe: loads a firmware package and sends it to the Dorvat over a COM port; builds packages for the
// maker where the HEX files are. progzv.exe [LANGUAGE] [--port=COMn]; -h, --help and --version.

#include <windows.h>
// windows.h first: the headers below need its types
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/StartOptions.h"
#include "app/win32/AnswerBox.h"
#include "app/win32/ExecutableVersion.h"
#include "app/win32/FormLayout.h"
#include "app/win32/ProgZV1.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/StandardDescriptors.h"
#include "platform/Win32Text.h"

namespace {

// The text at the width of the console it goes to, or of a console of 80 columns for a pipe or a file.
std::string Wrapped(const std::string& text, HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::optional<int> columns;
    if (console != nullptr && GetConsoleScreenBufferInfo(console, &info))
        columns = info.srWindow.Right - info.srWindow.Left + 1;
    return zv::WrapText(text, zv::HelpTextWidth(columns));
}

bool WriteToConsole(HANDLE console, const std::string& text) {
    const std::wstring wide = zv::Widen(Wrapped(text, console));
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

// Writes to the standard handle the program was given: a pipe, a file, or a console, which gets UTF-16.
bool WriteToStandardHandle(DWORD which, const std::string& text) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) return WriteToConsole(handle, text);
    const std::string lines = Wrapped(text, nullptr);
    DWORD written = 0;
    return WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) != 0 &&
           written == lines.size();
}

// A window program started from a command prompt gets no standard handles, but it may write to the
// prompt's console. Wine gives it that console already, and then it cannot attach again.
bool WriteToParentConsole(const std::string& text) {
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached && GetLastError() != ERROR_ACCESS_DENIED) return false;
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    const bool written = console != INVALID_HANDLE_VALUE && WriteToConsole(console, text);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    if (attached) FreeConsole();
    return written;
}

// Help, the version and a usage error go where the program was started from, with the texts of the
// Linux face: to its standard output (or error) when that leads somewhere (a pipe, a file, a console), to
// the console of the command prompt it was started from, and into a box when it has neither (started
// from the desktop). Each is broken between words at the width of its console, or of a console of 80
// columns. The window is not opened.
int Answer(const zv::StartCommand& command) {
    const bool usage = command.action == zv::StartAction::Usage;
    if (!WriteToStandardHandle(usage ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, command.text) &&
        !WriteToParentConsole(command.text)) {
        zv::win32::ShowAnswerBox(zv::WrapText(command.text, zv::HelpTextWidth(std::nullopt)), usage);
    }
    return usage ? 2 : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show) {
    if (!zv::KeepStandardDescriptorsTaken()) return 1;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The taskbar's progress is a COM object of the window's thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(zv::win32::Utf8(argv[i]));
    LocalFree(argv);
    const zv::StartCommand command = zv::ParseStartCommand(arguments, zv::ExecutablePath(nullptr));
    if (command.action != zv::StartAction::Run) return Answer(command);
    const zv::StartOptions& options = command.options;

    const zv::win32::ExecutableVersion version(options.executable);
    zv::WindowSetting setting;
    setting.version = version.Resource();
    zv::win32::Win32ProgZVF window(instance, options, std::move(setting));
    if (window.Handle() == nullptr) return 1;
    ShowWindow(window.Handle(), show);

    MSG message;
    int exitCode = 0;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window.Handle(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (message.message == WM_QUIT) exitCode = static_cast<int>(message.wParam);
    // Closing the window ends the program at once, also while an upload runs; nothing waits for it.
    if (window.Logic().UploadRunning()) ExitProcess(static_cast<UINT>(exitCode));
    if (SUCCEEDED(com)) CoUninitialize();
    return exitCode;
}
