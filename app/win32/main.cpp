// progzv.exe: loads a firmware package and sends it to the Dorvat over a COM port; builds packages for the
// maker where the HEX files are. progzv.exe [LANGUAGE] [--port=COMn]; -h, --help and --version.

#include <windows.h>
// windows.h first: the headers below need its types
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/StartOptions.h"
#include "app/win32/ExecutableVersion.h"
#include "app/win32/FormLayout.h"
#include "app/win32/ProgZV1.h"
#include "platform/File.h"
#include "platform/StandardDescriptors.h"
#include "platform/Win32Text.h"

namespace {

// Help, the version and a usage error go where the program was started from when its output leads
// somewhere (a console that redirects it, a script), and into a box otherwise: a window program has no
// console of its own.
int Answer(const zv::StartCommand& command) {
    const bool usage = command.action == zv::StartAction::Usage;
    const HANDLE out = GetStdHandle(usage ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        !WriteFile(out, command.text.data(), static_cast<DWORD>(command.text.size()), &written, nullptr)) {
        const std::wstring text = zv::Widen(command.text);
        MessageBoxW(nullptr, text.c_str(), L"progzv", MB_OK | (usage ? MB_ICONERROR : MB_ICONINFORMATION));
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
