// What the Windows backends add: device names for COM ports, what is not a port, UTF-16 file names
// found without regard to case, and the package replaced only when it is complete.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the headers below need its types
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileLookup.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"
#include "platform/UserSettings.h"
#include "platform/Win32Text.h"
#include "tests/support/SystemWords.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

TEST(PortNamesOnWindows, ComNamesTheDeviceNamespace) {
    struct Case {
        std::string_view name, device;
    };
    const Case cases[] = {
        {"COM1", "\\\\.\\COM1"},        {"com3", "\\\\.\\COM3"}, {"COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM7", "\\\\.\\COM7"}, {"COM0", "COM0"},        {"COM01", "COM01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevicePathOf(c.name), c.device);
    }
    const PortSpec split = SplitPortSettings("COM12:115200,n, 8, 1");
    EXPECT_EQ(split.device, "\\\\.\\COM12");
    EXPECT_EQ(split.name, "COM12");
    EXPECT_EQ(split.settings, "115200,n, 8, 1");
}

// Over a block that another program left with the modem lines down, handshakes and parity on: the
// settings decide rate, data and stop bits, DTR and RTS go up, and nothing throttles or changes a byte.
TEST(SerialPortOnWindows, SettingsBuildTheControlBlockWithDtrAndRtsRaised) {
    struct Case {
        const char* settings;
        DWORD baud;
        BYTE dataBits;
        BYTE stopBits;
    };
    const Case cases[] = {
        {"115200,n,8,1", 115200, 8, ONESTOPBIT},
        {"9600,e,7,2", 9600, 7, TWOSTOPBITS},
        {"baud=57600 parity=N data=8 stop=1", 57600, 8, ONESTOPBIT},
        {"19200,o, 8, 1.5", 19200, 8, TWOSTOPBITS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto line = ParseLineSettings(c.settings);
        ASSERT_TRUE(line);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = 1200;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = TRUE;
        dcb.fOutX = dcb.fInX = TRUE;
        dcb.fParity = TRUE;
        dcb.Parity = EVENPARITY;
        dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = TRUE;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        ASSERT_TRUE(BuildLineDcb(*line, dcb)) << GetLastError();
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.ByteSize, c.dataBits);
        EXPECT_EQ(dcb.StopBits, c.stopBits);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_FALSE(dcb.fParity);
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDsrSensitivity || dcb.fOutX || dcb.fInX);
        EXPECT_FALSE(dcb.fErrorChar || dcb.fNull || dcb.fAbortOnError);
        EXPECT_EQ(dcb.XonChar, 0x11);  // what the settings do not name stays the driver's
        EXPECT_EQ(dcb.XoffChar, 0x13);
    }
}

TEST(SerialPortOnWindows, WhatIsNoPortSaysSo) {
    test::TempDir dir;
    test::WriteFile(dir / "file.bin", "not a port");
    struct Case {
        std::string name;
        std::string text;
    };
    const Case cases[] = {
        {Utf8Of(dir / "file.bin"), ": not a serial port"},
        {Utf8Of(dir.Path()), ": not a serial port"},
        {"COM999", "COM999: "},
        {Utf8Of(dir / "missing"), "missing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortOpen opened = OpenSerialPort(DevicePathOf(c.name), "115200,n,8,1");
        EXPECT_FALSE(opened.Ok());
        EXPECT_EQ(opened.port, nullptr);
        EXPECT_EQ(opened.error, PortError::NoSuchDevice) << opened.message;
        EXPECT_NE(opened.message.find(c.text), std::string::npos) << opened.message;
    }
}

TEST(FileLookupOnWindows, FindsNamesBeyondAsciiAsTheyAreStored) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Hex ZEO");
    test::WriteFile(dir.Path() / "Hex ZEO" / PathFromUtf8("Žltý Kôň.HEX"), "x");
    const auto found = FindIgnoringCase(dir.Path(), PathFromUtf8("hex zeo/žltý kôň.hex"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(Utf8Of(found->filename()), "Žltý Kôň.HEX");
    EXPECT_EQ(Utf8Of(found->parent_path().filename()), "Hex ZEO");
    EXPECT_FALSE(FindIgnoringCase(dir.Path(), "hex zeo/*.hex").has_value());
}

TEST(FilesOnWindows, ReplacementTakesThePlaceOfTheOldFileOnlyWhenCommitted) {
    test::TempDir dir;
    const auto target = dir.Path() / PathFromUtf8("Fw_Zv410k č.bin");
    test::WriteFile(target, "previous");
    const auto bytes = std::as_bytes(std::span(std::string_view("new package")));
    {
        ReplacementFile abandoned;
        ASSERT_TRUE(abandoned.Open(target)) << abandoned.Error();
        ASSERT_TRUE(abandoned.Write(bytes));
    }
    const auto previous = test::ReadFile(target);
    EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous");
    ReplacementFile file;
    ASSERT_TRUE(file.Open(target)) << file.Error();
    ASSERT_TRUE(file.Write(bytes));
    ASSERT_TRUE(file.Commit()) << file.Error();
    const auto now = test::ReadFile(target);
    EXPECT_EQ(std::string(now.begin(), now.end()), "new package");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
    // The folder is what fails, and the message says so.
    ReplacementFile nowhere;
    EXPECT_FALSE(nowhere.Open(dir / "no" / "x.bin"));
    EXPECT_EQ(nowhere.Error(), Utf8Of(dir / "no" / "x.bin") +
                                   ": the temporary file beside it cannot be created in " +
                                   Utf8Of(dir / "no") + ": " + test::NoSuchFolderWords());
}

// A reason is the system's own text (FormatMessageW, in the language Windows is installed in), never the C
// library's English: an errno the program meets stands for the Windows error of the same meaning.
TEST(FilesOnWindows, GiveTheSystemsOwnReasons) {
    struct Case {
        int error;
        DWORD windows;
    };
    for (const Case& c :
         {Case{ENOENT, ERROR_FILE_NOT_FOUND}, Case{EACCES, ERROR_ACCESS_DENIED},
          Case{EEXIST, ERROR_FILE_EXISTS}, Case{ENOSPC, ERROR_DISK_FULL}, Case{EROFS, ERROR_WRITE_PROTECT}}) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ErrnoReason(c.error), test::WindowsWords(c.windows));
    }
    test::TempDir dir;
    InputFile in;
    EXPECT_FALSE(in.Open(dir / "missing.bin"));
    EXPECT_EQ(in.Error(), Utf8Of(dir / "missing.bin") + ": " + test::NoSuchFileWords());
    EXPECT_FALSE(in.Open(dir / "no" / "missing.bin"));
    EXPECT_EQ(in.Error(), Utf8Of(dir / "no" / "missing.bin") + ": " + test::NoSuchFolderWords());
    // A file another program holds open without sharing it.
    test::WriteFile(dir / "held.bin", "x");
    const HANDLE held = CreateFileW((dir / "held.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(in.Open(dir / "held.bin"));
    EXPECT_EQ(in.Error(), Utf8Of(dir / "held.bin") + ": " + test::WindowsWords(ERROR_SHARING_VIOLATION));
    CloseHandle(held);
    // A code the system has no text for is named by its number.
    EXPECT_EQ(SystemErrorText(0x2EFFFF), "system error " + std::to_string(0x2EFFFF));
}

// The remembered port lies in the user's roaming application data: %APPDATA% as the program's environment
// names it, else where the system says that folder is.
TEST(UserSettingsOnWindows, AreInTheRoamingApplicationData) {
    wchar_t saved[32768] = {};
    const bool had = GetEnvironmentVariableW(L"APPDATA", saved, 32768) > 0;
    SetEnvironmentVariableW(L"APPDATA", L"D:\\Profiles\\tech\\Roaming");
    EXPECT_EQ(UserSettingsFolder(), std::filesystem::path(L"D:\\Profiles\\tech\\Roaming\\progzv"));
    SetEnvironmentVariableW(L"APPDATA", nullptr);
    wchar_t* known = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)));
    const std::filesystem::path roaming(known);
    CoTaskMemFree(known);
    EXPECT_EQ(UserSettingsFolder(), roaming / L"progzv");
    SetEnvironmentVariableW(L"APPDATA", had ? saved : nullptr);
}

TEST(FilesOnWindows, ReadsOnlyRegularFiles) {
    test::TempDir dir;
    InputFile in;
    EXPECT_FALSE(in.Open(dir.Path()));
    EXPECT_EQ(in.Error(), Utf8Of(dir.Path()) + ": " + test::FolderWords());
    EXPECT_FALSE(in.Open("NUL"));
    EXPECT_NE(in.Error().find("not a regular file"), std::string::npos) << in.Error();
    test::WriteFile(dir.Path() / PathFromUtf8("súbor.bin"), "abc");
    ASSERT_TRUE(in.Open(dir.Path() / PathFromUtf8("súbor.bin"))) << in.Error();
    EXPECT_EQ(in.Size(), 3u);
}

// A console of the test's own: a program run by the tests has none (under Wine, nor on a build machine),
// and one made with AllocConsole wants a display for its window. The test runs again in a new process
// with a console without a window, its report on this process's output, and passes when that run
// passes. True in that run, where the test's body goes on.
bool InOwnConsole() {
    if (std::getenv("ZV_TEST_IN_CONSOLE") != nullptr) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_brief=1 --gtest_filter=" +
                           Widen(test->test_suite_name()) + L"." + Widen(test->name());
    SetEnvironmentVariableW(L"ZV_TEST_IN_CONSOLE", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"ZV_TEST_IN_CONSOLE", nullptr);
    EXPECT_TRUE(started) << SystemErrorText(GetLastError());
    if (!started) return false;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u) << "the run in a console of its own failed";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return false;
}

// A screen buffer of the console, standard error while it lives.
class ConsoleScreen {
public:
    ConsoleScreen()
        : screen_(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr)),
          previous_(GetStdHandle(STD_ERROR_HANDLE)) {
        SetStdHandle(STD_ERROR_HANDLE, screen_);
    }
    ~ConsoleScreen() {
        SetStdHandle(STD_ERROR_HANDLE, previous_);
        CloseHandle(screen_);
    }
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    bool Valid() const { return screen_ != INVALID_HANDLE_VALUE; }
    SHORT Width() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen_, &info);
        return info.dwSize.X;
    }
    // The characters of a row, without the spaces at its end.
    std::string Row(SHORT row) const {
        std::wstring cells(static_cast<std::size_t>(Width()), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen_, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, row},
                                    &read);
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        return Narrow(cells);
    }
    COORD Cursor() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen_, &info);
        return info.dwCursorPosition;
    }

private:
    HANDLE screen_;
    HANDLE previous_;
};

TEST(ConsoleOnWindows, PipesKeepTheBytes) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, write);
    EXPECT_EQ(ConsoleBufferFor(StandardStream::Output), nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
    CloseHandle(read);
    CloseHandle(write);
}

// What the C runtime garbles on a console (its bytes taken in the console's code page) arrives whole,
// however the program's writes cut the letters.
TEST(ConsoleOnWindows, SlovakLettersReachTheConsoleWhole) {
    if (!InOwnConsole()) return;
    const std::string slovak = "ČERPADLO wrote Fw_Žilina.bin, chýba ďalší kôň";
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::string shown;
    };
    std::vector<std::string> bytes;
    for (char c : slovak)
        bytes.emplace_back(1, c);
    // A letter across the end of the stream's buffer.
    const std::string longLine = std::string(1023, 'a') + "Ž" + std::string(20, 'b');
    const Case cases[] = {
        {"at once", {slovak}, slovak},
        {"a byte at a time", bytes, slovak},
        {"across the stream's buffer", {longLine}, longLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleScreen screen;
        ASSERT_TRUE(screen.Valid()) << SystemErrorText(GetLastError());
        const auto buffer = ConsoleBufferFor(StandardStream::Error);
        ASSERT_NE(buffer, nullptr);
        std::ostream err(buffer.get());
        for (const std::string& write : c.writes)
            err << write << std::flush;
        std::string shown;
        const std::size_t width = static_cast<std::size_t>(screen.Width());
        for (SHORT row = 0; shown.size() < c.shown.size() && row < 40; ++row) {
            std::string line = screen.Row(row);
            // A full row continues on the next one.
            shown += line;
            if (Widen(line).size() < width) break;
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(err.good());
    }
}

// zvtool send's bar: drawn again shorter, nothing of the longer one stays, nor any escape sequence; a bar
// longer than the console's width is taken back from both rows; a line written after a Clear takes the
// bar's place.
TEST(ConsoleOnWindows, StatusLineRedrawsInPlace) {
    if (!InOwnConsole()) return;
    ConsoleScreen screen;
    ASSERT_TRUE(screen.Valid()) << SystemErrorText(GetLastError());
    const auto buffer = ConsoleBufferFor(StandardStream::Error);
    ASSERT_NE(buffer, nullptr);
    std::ostream err(buffer.get());
    const std::size_t width = static_cast<std::size_t>(screen.Width());
    err << "zvtool: začiatok\n";
    StatusLine line(err);
    const std::string longBar = "COM7:  [##########..........]  50% Žilina " + std::string(width, '=');
    line.Show(longBar);
    EXPECT_EQ(screen.Row(1), longBar.substr(0, longBar.find('=')) + std::string(width - 42, '='));
    line.Show("[#...]  5% Čerpadlo");
    EXPECT_EQ(screen.Row(1), "[#...]  5% Čerpadlo");
    EXPECT_EQ(screen.Row(2), "");
    line.Show("[##..] 10% Čerpadlo");
    EXPECT_EQ(screen.Row(1), "[##..] 10% Čerpadlo");
    line.Clear();
    err << "COM7: sent 99 frames\n" << std::flush;
    line.Show("[###.] 15% Kôň");
    EXPECT_EQ(screen.Row(0), "zvtool: začiatok");
    EXPECT_EQ(screen.Row(1), "COM7: sent 99 frames");
    EXPECT_EQ(screen.Row(2), "[###.] 15% Kôň");
    EXPECT_EQ(screen.Cursor().Y, 2);
    line.Show("");
    EXPECT_EQ(screen.Row(2), "");
    EXPECT_EQ(screen.Cursor().X, 0);
}

}  // namespace
}  // namespace zv
