// start-as console|prompt|desktop PROGRAM [ARG...]: runs a Windows program as a user starts it, and prints
// what it showed there, then "exit N" with its exit code.
//   console  a console program typed at a command prompt: the console's standard handles;
//   prompt   a window program typed at a command prompt: a console, but no standard handles;
//   desktop  a program started from the desktop: neither a console nor standard handles.
// The console is one without a window, which needs no display; what it shows is printed row by row,
// the text a user reads whatever bytes the program wrote.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

void Print(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

// The rest of this program's command line after its first `skip` arguments, as the system gave it.
std::wstring CommandLineAfter(int skip) {
    const wchar_t* line = GetCommandLineW();
    for (int i = 0; i < skip; ++i) {
        bool quoted = false;
        while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
            if (*line == L'"') quoted = !quoted;
            ++line;
        }
        while (*line == L' ' || *line == L'\t')
            ++line;
    }
    return line;
}

int Wait(const PROCESS_INFORMATION& process) {
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 255);
        Print("start-as: no end within 60 s\n");
        code = 255;
    } else {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// This program again, in a new console without a window; its output on this one's.
int InNewConsole() {
    SetEnvironmentVariableW(L"ZV_START_AS_CONSOLE", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = GetCommandLineW();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        Print("start-as: cannot start itself in a console\n");
        return 2;
    }
    return Wait(process);
}

// A program started from the desktop: no console of this program's to attach to, none given to it.
int AsFromDesktop(std::wstring command) {
    FreeConsole();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
        Print("start-as: cannot start " + Utf8(command) + "\n");
        return 2;
    }
    Print("exit " + std::to_string(Wait(process)) + "\n");
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring mode = count > 1 ? argv[1] : L"";
    LocalFree(argv);
    if (count < 3 || (mode != L"console" && mode != L"prompt" && mode != L"desktop")) {
        Print("usage: start-as console|prompt|desktop PROGRAM [ARG...]\n");
        return 2;
    }
    if (mode == L"desktop") return AsFromDesktop(CommandLineAfter(2));
    if (std::getenv("ZV_START_AS_CONSOLE") == nullptr) return InNewConsole();
    const bool noHandles = mode == L"prompt";

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                    OPEN_EXISTING, 0, nullptr);
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                    OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        Print("start-as: no console\n");
        return 2;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (!noHandles) {
        startup.hStdInput = input;
        startup.hStdOutput = console;
        startup.hStdError = console;
    }
    std::wstring command = CommandLineAfter(2);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, !noHandles, 0, nullptr, nullptr, &startup,
                        &process)) {
        Print("start-as: cannot start " + Utf8(command) + "\n");
        return 2;
    }
    const int code = Wait(process);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(console, &info);
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
        std::wstring shown = row.substr(0, read);
        shown.erase(shown.find_last_not_of(L' ') + 1);
        Print(Utf8(shown) + "\n");
    }
    Print("exit " + std::to_string(code) + "\n");
    return 0;
}
