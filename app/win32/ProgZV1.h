#pragma once
// The main window ProgZVF in Win32: a dialog from its resource template (its frame) with the controls and
// the menu of its form table (app/FormTable.h), which forward their events to the window logic (TProgZVF
// in app/ProgZV1.h) and show what it asks; the upload's reports arrive as posted messages. The port
// chooser, the list chooser and the about box are modal dialogs of their own templates (Forms.h).

#include <windows.h>
// windows.h first: the header below needs its types
#include <shobjidl.h>

#include <optional>
#include <string>

#include "app/ProgZV1.h"
#include "app/win32/FormLayout.h"

namespace zv::win32 {

class Win32ProgZVF final : private ProgZVFace, private SystemDialogs {
public:
    // Creates the window from its template, then runs the start-up sequence through it.
    Win32ProgZVF(HINSTANCE instance, const StartOptions& options, WindowSetting setting);
    ~Win32ProgZVF() override;
    Win32ProgZVF(const Win32ProgZVF&) = delete;
    Win32ProgZVF& operator=(const Win32ProgZVF&) = delete;

    HWND Handle() const { return window_; }
    TProgZVF& Logic() { return *ProgZVF; }
    // The exit code the program ends with: 0, or what EndProgram asked for.
    int ExitCode() const { return exitCode_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Proc(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int code);
    // The menu bar, or the menu of its own that holds `entry`.
    HMENU MenuHolding(const FormMenuItem& entry) const;
    void SetMenuText(const FormMenuItem& entry, std::string_view text);

    // ProgZVFace
    SystemDialogs& Dialogs() override { return *this; }
    void SetCaption(FormItem item, std::string_view text) override;
    void SetEnabled(FormItem item, bool enabled) override;
    void SetLabel(FormLabel label, std::string_view text, TextColour colour) override;
    void ShowUploadShare(std::optional<int> percent) override;
    void RemoveBuildCommand() override;
    bool ShowPortChooser(TSetPortDlg& dialog, std::string_view title) override;
    bool ShowListChooser(TWFile& dialog) override;
    void ShowAbout(const TInfoF& texts) override;
    void CloseWindow() override;
    void Post(std::function<void()> task) override;

    // SystemDialogs
    std::optional<std::filesystem::path> OpenFile(const OpenFileRequest& request) override;
    void ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) override;
    void EndProgram(int exitCode) override;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HMENU MainMenu1 = nullptr;
    // The controls of the form's table, at the DPI of the monitor the window is on.
    ScaledForm form_{MainFormFrame(), MainFormControls()};
    UINT taskbarButtonCreated_ = 0;
    ITaskbarList3* taskbar_ = nullptr;
    int exitCode_ = 0;
    std::optional<TProgZVF> ProgZVF;
};

}  // namespace zv::win32
