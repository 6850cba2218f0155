// The Win32 face as a technician meets it: the port remembered from the last run opens at start, every
// box stands over the main window on its middle and speaks the system's language, and the answer box of
// progzv.exe shows its text as a console would. tests/wine/WindowUnderWine.sh runs this under Wine with a
// Wine COM port (ZV_SIM_PORT) leading to dorvat-sim.

#include <windows.h>
// windows.h first: the headers below need its types
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/AnswerBox.h"
#include "app/win32/FormLayout.h"
#include "app/win32/ProgZV1.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Win32Text.h"
#include "tests/support/SystemWords.h"
#include "tests/support/TempDir.h"
#include "tests/support/WhenDialogShown.h"

namespace zv::test {
namespace {

// The COM port that leads to the simulator, where the script made one.
std::optional<std::string> SimulatorPort() {
    const char* port = std::getenv("ZV_SIM_PORT");
    if (port == nullptr || *port == '\0') return std::nullopt;
    return std::string(port);
}

// progzv.exe started in a folder of its own, the user's settings in a folder of the test's too.
class RunningProgram {
public:
    explicit RunningProgram(std::optional<std::string> port, bool hexZeo = false)
        : previous_(std::filesystem::current_path()) {
        wchar_t appData[32768] = {};
        if (GetEnvironmentVariableW(L"APPDATA", appData, 32768) > 0) previousAppData_ = appData;
        SetEnvironmentVariableW(L"APPDATA", (dir_ / "AppData").c_str());
        if (hexZeo) std::filesystem::create_directory(dir_ / "Hex ZEO");
        std::filesystem::current_path(dir_.Path());
        options_.portName = std::move(port);
        options_.executable = dir_ / "progzv.exe";
        WriteFile(options_.executable, "x");
    }
    ~RunningProgram() {
        window_.reset();
        SetEnvironmentVariableW(L"APPDATA", previousAppData_ ? previousAppData_->c_str() : nullptr);
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // The program's folder among the user's settings.
    std::filesystem::path SettingsFolder() const { return dir_ / "AppData" / "progzv"; }
    const std::filesystem::path& Folder() const { return dir_.Path(); }

    void Start() {
        window_.emplace(GetModuleHandleW(nullptr), options_, WindowSetting{});
        ShowWindow(window_->Handle(), SW_SHOWNORMAL);
        UpdateWindow(window_->Handle());
    }
    void Stop() { window_.reset(); }
    HWND Handle() const { return window_->Handle(); }
    TProgZVF& Logic() { return window_->Logic(); }
    std::string PortButton() const {
        return Narrow(win32::WindowText(GetDlgItem(window_->Handle(), MainFormId::BtnCfg)));
    }

private:
    TempDir dir_;
    std::filesystem::path previous_;
    std::optional<std::wstring> previousAppData_;
    StartOptions options_;
    std::optional<win32::Win32ProgZVF> window_;
};

// The port a technician chose in the last run opens at start without --port; what cannot be used leaves
// COM1, and a remembered port that is gone shows "COM ????".
TEST(Win32Window, OpensThePortConfirmedInTheLastRun) {
    const auto sim = SimulatorPort();
    if (!sim) GTEST_SKIP() << "ZV_SIM_PORT names no COM port leading to dorvat-sim";
    struct Case {
        const char* name;
        std::string settingsFile;  // empty: none
        std::string portSettings;
        std::string button;
    };
    const std::vector<Case> cases = {
        {"nothing remembered", "", "COM1:115200,n,8,1", "COM ????"},
        {"the adapter chosen last time", "port=" + *sim + "\r\n", *sim + ":115200,n,8,1", *sim},
        {"a port that is gone", "port=COM29\r\n", "COM29:115200,n,8,1", "COM ????"},
        {"a damaged file", std::string("\xFF\xFEp\0o\0r\0t\0", 10), "COM1:115200,n,8,1", "COM ????"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningProgram program(std::nullopt);
        if (!c.settingsFile.empty()) {
            std::filesystem::create_directories(program.SettingsFolder());
            WriteFile(program.SettingsFolder() / "settings.ini", c.settingsFile);
        }
        program.Start();
        EXPECT_EQ(program.Logic().PortSettingsText(), c.portSettings);
        EXPECT_EQ(program.PortButton(), c.button);
    }
}

// Confirmed in the port chooser, the port is written to %APPDATA%\progzv and opens at the next start.
TEST(Win32Window, RemembersThePortConfirmedInThePortChooser) {
    const auto sim = SimulatorPort();
    if (!sim) GTEST_SKIP() << "ZV_SIM_PORT names no COM port leading to dorvat-sim";
    RunningProgram program("COM29");
    program.Start();
    EXPECT_EQ(program.PortButton(), "COM ????");
    EXPECT_FALSE(std::filesystem::exists(program.SettingsFolder())) << "nothing is remembered from --port";
    WhenDialogShown shown(program.Handle(), [&](HWND chooser) {
        HWND list = GetDlgItem(chooser, SetPortFormId::LB);
        const auto row = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(Widen(*sim).c_str()));
        ASSERT_NE(row, LB_ERR) << *sim << " is listed";
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(SetPortFormId::OKBtn, BN_CLICKED), 0);
    });
    program.Logic().BtnCfgClick();
    ASSERT_TRUE(shown.Seen());
    EXPECT_EQ(program.PortButton(), *sim);
    program.Stop();
    const auto bytes = ReadFile(program.SettingsFolder() / "settings.ini");
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("\nport=" + *sim + "\n"), std::string::npos);
    RunningProgram next(std::nullopt);
    std::filesystem::create_directories(next.SettingsFolder());
    std::filesystem::copy_file(program.SettingsFolder() / "settings.ini",
                               next.SettingsFolder() / "settings.ini");
    next.Start();
    EXPECT_EQ(next.PortButton(), *sim);
    EXPECT_TRUE(next.Logic().PortReady);
}

// A refusal box is owned by the main window: the window takes no input while it is up, and the box
// stands on the window's middle, never partly behind it. Its reason is the system's own words.
TEST(Win32Window, BoxesStandOnTheMiddleOfTheMainWindow) {
    RunningProgram program("COM29", true);
    program.Start();
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT outer{};
    GetWindowRect(program.Handle(), &outer);
    // Off the work area's middle, where a box stands that no one placed, and away from its edges, where
    // the box would be moved back onto the screen.
    SetWindowPos(program.Handle(), nullptr,
                 work.left + (work.right - work.left) / 3 - (outer.right - outer.left) / 2,
                 work.top + (work.bottom - work.top) / 3 - (outer.bottom - outer.top) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(program.Handle(), &outer);
    std::string text;
    WhenDialogShown shown(program.Handle(), [&](HWND box) {
        EXPECT_EQ(GetWindow(box, GW_OWNER), program.Handle());
        EXPECT_FALSE(IsWindowEnabled(program.Handle())) << "modal to the main window";
        RECT place{};
        GetWindowRect(box, &place);
        const LONG dx = (place.left + place.right) / 2 - (outer.left + outer.right) / 2;
        const LONG dy = (place.top + place.bottom) / 2 - (outer.top + outer.bottom) / 2;
        EXPECT_LE(std::abs(dx) + std::abs(dy), 2)
            << "the box's middle is " << dx << ", " << dy << " from the window's";
        // The box's text is its static control with text (the other holds the icon).
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[16] = {};
            GetClassNameW(child, className, 16);
            const std::string shownText = Narrow(win32::WindowText(child));
            if (std::wstring(className) == L"Static" && shownText.size() > text.size()) text = shownText;
        }
    });
    program.Logic().Preloz1Click();
    ASSERT_TRUE(shown.Seen());
    EXPECT_TRUE(IsWindowEnabled(program.Handle()));
    const std::string reason = Utf8Of(program.Folder() / "progzv.Ini") + ": " + NoSuchFileWords();
    EXPECT_NE(text.find("Konfiguráciu nemožno načítať, balík nebol vytvorený!\n" + reason), std::string::npos)
        << text;
}

// Runs the window's messages until `done` holds; false after a generous wait.
bool RunMessagesUntil(const std::function<bool()>& done) {
    const ULONGLONG limit = GetTickCount64() + 120000;
    while (!done()) {
        if (GetTickCount64() > limit) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// A Dorvat behind an FTDI adapter whose latency timer holds every reply past the 40 ms within which it
// must begin: the box says what happened, and what the adapter needs, in the chosen language (here the
// built-in Slovak texts).
TEST(Win32Window, AFailedUploadSaysWhatHappenedAndTheAdaptersFix) {
    const char* late = std::getenv("ZV_LATE_PORT");
    if (late == nullptr || *late == '\0') GTEST_SKIP() << "ZV_LATE_PORT names no late COM port";
    const std::string port = late;
    RunningProgram program(port);
    program.Start();
    ASSERT_TRUE(program.Logic().PortReady);
    std::string text;
    WhenDialogShown shown(program.Handle(), [&](HWND box) {
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            const std::string shownText = Narrow(win32::WindowText(child));
            if (shownText.size() > text.size()) text = shownText;
        }
    });
    program.Logic().BtnVysliClick();
    ASSERT_TRUE(RunMessagesUntil([&] { return shown.Seen() && !program.Logic().UploadRunning(); }));
    EXPECT_EQ(text,
              "Dorvat neodpoveda!!!\nPrvý koncový rámec: odpoveď začala neskôr ako po 40 ms (stav 0x98).\n"
              "Časovač oneskorenia USB adaptéra " +
                  port +
                  " je 64 ms, dlhší ako 40 ms.\n"
                  "Ako správca: zvtool port-latency " +
                  port + " 1, potom adaptér znova zapojte.");
}

// Help and a usage error shown where there is no console: every line as it was broken between words, none
// broken again by the box ("--" and "bogus" on two lines), none cut off.
TEST(Win32Window, AnswerBoxBreaksNoLineAgain) {
    const std::string usage = WrapText(
        "progzv: The following argument was not expected: --bogus\nRun 'progzv --help' for usage.\n"
        "  --port NAME                 Serial port instead of COM1: a device path or COMn, optionally with "
        ":SETTINGS (115200,n,8,1).\n",
        HelpTextWidth(std::nullopt));
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(usage.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u);
    bool seen = false;
    WhenDialogShown shown(nullptr, [&](HWND box) {
        seen = true;
        HWND field = GetDlgItem(box, win32::AnswerTextId);
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(SendMessageW(field, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(lines.size()));
        HDC dc = GetDC(field);
        const HGDIOBJ previous =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(field, WM_GETFONT, 0, 0)));
        RECT client{};
        GetClientRect(field, &client);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            wchar_t buffer[256] = {};
            buffer[0] = 255;
            const auto n = SendMessageW(field, EM_GETLINE, i, reinterpret_cast<LPARAM>(buffer));
            EXPECT_EQ(Narrow(std::wstring(buffer, static_cast<std::size_t>(n))), lines[i]);
            SIZE size{};
            GetTextExtentPoint32W(dc, buffer, static_cast<int>(n), &size);
            EXPECT_LE(size.cx, client.right) << "the line is cut off";
        }
        SelectObject(dc, previous);
        ReleaseDC(field, dc);
        RECT place{};
        GetWindowRect(box, &place);
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        EXPECT_TRUE(place.left >= work.left && place.right <= work.right && place.top >= work.top &&
                    place.bottom <= work.bottom);
    });
    win32::ShowAnswerBox(usage, true);
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zv::test
