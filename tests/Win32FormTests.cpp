// The Win32 face's forms at the display's DPI, as a technician sees them at any display scaling: every
// control of every form inside its form's client area, at its table rectangle × dpi / 96 within a pixel,
// in its font scaled alike, its text fitting it as that font measures it, and the icon drawn at the size
// of the DPI. tests/wine/FormsAtDpi.sh runs this under Wine at 96, 120, 144 and 192 dpi.

#include <windows.h>
// windows.h first: the headers below need its types
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/FormTable.h"
#include "app/win32/FormLayout.h"
#include "app/win32/ProgZV1.h"
#include "platform/Win32Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/WhenDialogShown.h"

namespace zv::test {
namespace {

// Pixels of the 96-dpi design at `dpi`, to the nearest.
int Scaled(int pixels, UINT dpi) {
    return static_cast<int>(std::lround(pixels * dpi / 96.0));
}

UINT DisplayDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

// A form and the table it is made from.
struct FormUnderTest {
    const char* name;
    const FormFrame& frame;
    std::span<const FormControl> controls;
};

const FormUnderTest MainForm{"ProgZVF", MainFormFrame(), MainFormControls()};
const FormUnderTest PortChooser{"SetPortDlg", SetPortFormFrame(), SetPortFormControls()};
const FormUnderTest LanguageChooser{"WFile", WFileFormFrame(), WFileFormControls()};
const FormUnderTest AboutBox{"InfoF", AboutFormFrame(), AboutFormControls()};

std::string Text(const RECT& rect) {
    std::ostringstream out;
    out << "(" << rect.left << ", " << rect.top << ")-(" << rect.right << ", " << rect.bottom << ")";
    return out.str();
}

// A child's rectangle in its form's client coordinates.
RECT PlaceInForm(HWND form, HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Each edge of `place` within a pixel of the table's edge × dpi / 96.
bool InProportion(const RECT& place, const PixelRect& table, UINT dpi) {
    const double scale = dpi / 96.0;
    auto close = [&](LONG edge, int designed) { return std::fabs(edge - designed * scale) <= 1.0; };
    return close(place.left, table.left) && close(place.top, table.top) &&
           close(place.right, table.left + table.width) && close(place.bottom, table.top + table.height);
}

// What a static control or a button shows of its caption: "&" underlines the next letter, "&&" is "&".
std::wstring Shown(const std::wstring& caption) {
    std::wstring shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == L'&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

// A text as the control's own font (WM_GETFONT) draws it: its width and height on one line, or within
// `wrapWidth` broken at words; never less than one line high.
SIZE Measure(HWND control, const std::wstring& text, int wrapWidth = 0) {
    HDC dc = GetDC(control);
    auto* font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    SIZE size{};
    if (wrapWidth > 0) {
        RECT rect{0, 0, wrapWidth, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        size = {rect.right - rect.left, rect.bottom - rect.top};
    } else {
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    }
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    size.cy = std::max(size.cy, metrics.tmHeight);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size;
}

// The faults of one control's text: its caption (or, while empty, a line of text), and a list's rows.
void CheckText(HWND item, const FormControl& control, UINT dpi, std::vector<std::string>& faults) {
    RECT client{};
    GetClientRect(item, &client);
    const std::wstring caption = Shown(win32::WindowText(item));
    const std::string name(control.name);
    auto fault = [&](const std::wstring& text, SIZE size, SIZE room) {
        std::ostringstream out;
        out << name << ": \"" << Narrow(text) << "\" needs " << size.cx << " x " << size.cy << " pixels, has "
            << room.cx << " x " << room.cy;
        faults.push_back(out.str());
    };
    switch (control.kind) {
        case ControlKind::Icon:
        case ControlKind::Frame:
            return;
        case ControlKind::List: {
            const int rows = static_cast<int>(SendMessageW(item, LB_GETCOUNT, 0, 0));
            const int rowHeight = static_cast<int>(SendMessageW(item, LB_GETITEMHEIGHT, 0, 0));
            for (int row = 0; row < rows; ++row) {
                std::wstring text(static_cast<std::size_t>(SendMessageW(item, LB_GETTEXTLEN, row, 0)) + 1,
                                  L'\0');
                text.resize(static_cast<std::size_t>(
                    SendMessageW(item, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text.data()))));
                const SIZE size = Measure(item, text);
                const SIZE room{client.right, rowHeight};
                if (size.cx > room.cx || size.cy > room.cy) fault(text, size, room);
            }
            if (std::abs(rowHeight - 16.0 * dpi / 96) > 1.0)
                faults.push_back(name + ": rows " + std::to_string(rowHeight) + " pixels high");
            return;
        }
        case ControlKind::Button:
        case ControlKind::OkButton:
        case ControlKind::CancelButton: {
            // Inside the button's raised edge, which is 2 pixels at 96 dpi, and a pixel of air.
            const int edge = Scaled(3, dpi);
            const SIZE size = Measure(item, caption);
            const SIZE room{client.right - 2 * edge, client.bottom - 2 * edge};
            if (size.cx > room.cx || size.cy > room.cy) fault(caption, size, room);
            return;
        }
        case ControlKind::WrappedText: {
            const SIZE size = Measure(item, caption, client.right);
            if (size.cx > client.right || size.cy > client.bottom)
                fault(caption, size, {client.right, client.bottom});
            return;
        }
        default: {
            const SIZE size = Measure(item, caption);
            if (size.cx > client.right || size.cy > client.bottom)
                fault(caption, size, {client.right, client.bottom});
            return;
        }
    }
}

// The faults of one control: where it lies, its font and its text.
void CheckControl(HWND form, const FormUnderTest& table, const FormControl& control, UINT dpi,
                  std::vector<std::string>& faults) {
    const std::string name(control.name);
    HWND item = GetDlgItem(form, control.id);
    if (item == nullptr) {
        faults.push_back(name + ": missing");
        return;
    }
    const RECT place = PlaceInForm(form, item);
    if (!InProportion(place, control.place, dpi)) {
        const double scale = dpi / 96.0;
        std::ostringstream out;
        out << name << ": at " << Text(place) << ", the table scaled by " << scale << " gives ("
            << control.place.left * scale << ", " << control.place.top * scale << ")-("
            << (control.place.left + control.place.width) * scale << ", "
            << (control.place.top + control.place.height) * scale << ")";
        faults.push_back(out.str());
    }
    // A frame and an icon show no text and keep no font.
    const bool textual = control.kind != ControlKind::Frame && control.kind != ControlKind::Icon;
    const FormFont& described = control.font != nullptr ? *control.font : table.frame.font;
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0)), sizeof font, &font);
    if (textual &&
        (font.lfHeight != -Scaled(described.pixels, dpi) || Narrow(font.lfFaceName) != described.face)) {
        faults.push_back(name + ": font " + Narrow(font.lfFaceName) + " " + std::to_string(-font.lfHeight) +
                         " pixels");
    }
    if (control.kind == ControlKind::Icon) {
        ICONINFO icon{};
        BITMAP picture{};
        if (GetIconInfo(reinterpret_cast<HICON>(SendMessageW(item, STM_GETICON, 0, 0)), &icon)) {
            GetObjectW(icon.hbmColor != nullptr ? icon.hbmColor : icon.hbmMask, sizeof picture, &picture);
            if (icon.hbmColor != nullptr) DeleteObject(icon.hbmColor);
            if (icon.hbmMask != nullptr) DeleteObject(icon.hbmMask);
        }
        if (picture.bmWidth != Scaled(32, dpi))
            faults.push_back(name + ": an icon " + std::to_string(picture.bmWidth) + " pixels wide");
    }
    CheckText(item, control, dpi, faults);
}

// What is wrong with `form` at `dpi`, one line per fault: a control outside the client area, not in the
// table, away from its rectangle × dpi / 96 or in an unscaled font, a text its control cannot hold, and,
// with `wholeFrame`, a client area of another size than the table's × dpi / 96 or a window off the work
// area.
std::vector<std::string> Faults(HWND form, const FormUnderTest& table, UINT dpi, bool wholeFrame) {
    std::vector<std::string> faults;
    // Without the whole frame, the client area the form has at `dpi`.
    RECT client{0, 0, Scaled(table.frame.clientWidth, dpi), Scaled(table.frame.clientHeight, dpi)};
    if (wholeFrame) {
        GetClientRect(form, &client);
        const double width = table.frame.clientWidth * dpi / 96.0;
        const double height = table.frame.clientHeight * dpi / 96.0;
        if (std::fabs(client.right - width) > 1.0 || std::fabs(client.bottom - height) > 1.0) {
            std::ostringstream out;
            out << "client area " << client.right << " x " << client.bottom << ", the table's is " << width
                << " x " << height;
            faults.push_back(out.str());
        }
        RECT outer{};
        GetWindowRect(form, &outer);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST), &monitor);
        if (!Inside(outer, monitor.rcWork))
            faults.push_back("window " + Text(outer) + " off the work area " + Text(monitor.rcWork));
    }
    for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(child);
        const auto row = std::find_if(table.controls.begin(), table.controls.end(),
                                      [&](const FormControl& control) { return control.id == id; });
        const std::string name =
            row != table.controls.end() ? std::string(row->name) : "control " + std::to_string(id);
        if (row == table.controls.end()) faults.push_back(name + ": not in the table");
        const RECT place = PlaceInForm(form, child);
        if (!Inside(place, client))
            faults.push_back(name + ": at " + Text(place) + " outside " + Text(client));
    }
    for (const FormControl& control : table.controls)
        CheckControl(form, table, control, dpi, faults);
    return faults;
}

// The program started in a folder of its own with the shipped languages and "Hex ZEO", so that the
// menu holds every item and the language chooser lists every language; no COM port opens.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& languageCode) : previous_(std::filesystem::current_path()) {
        const auto languages = std::filesystem::absolute(ZV_SOURCE_DIR "/data/Language");
        std::filesystem::copy(languages, dir_ / "Language");
        std::filesystem::create_directory(dir_ / "Hex ZEO");
        std::filesystem::current_path(dir_.Path());
        StartOptions options;
        options.languageCode = languageCode;
        options.portName = "COM9";
        options.executable = dir_ / "progzv.exe";
        WriteFile(options.executable, "x");
        window_.emplace(GetModuleHandleW(nullptr), options, WindowSetting{});
        ShowWindow(window_->Handle(), SW_SHOWNORMAL);
        UpdateWindow(window_->Handle());
    }
    ~RunningProgram() {
        window_.reset();
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    HWND Handle() const { return window_->Handle(); }
    TProgZVF& Logic() { return window_->Logic(); }

private:
    TempDir dir_;
    std::filesystem::path previous_;
    std::optional<win32::Win32ProgZVF> window_;
};

// Each dialog as the user opens it from the main window.
struct DialogCase {
    const FormUnderTest& form;
    std::function<void(TProgZVF&)> open;
};

const std::vector<DialogCase>& Dialogs() {
    static const std::vector<DialogCase> dialogs = {
        {PortChooser, [](TProgZVF& logic) { logic.BtnCfgClick(); }},
        {LanguageChooser, [](TProgZVF& logic) { logic.Jazyk1Click(); }},
        {AboutBox, [](TProgZVF& logic) { logic.Info1Click(); }},
    };
    return dialogs;
}

const std::vector<std::string> NoFaults;

// FormsAtDpi.sh sets the display's DPI in the Wine prefix and names it in ZV_FORMS_DPI; a prefix that
// ignored it would test 96 dpi four times over.
TEST(Win32Forms, RunAtTheDpiTheDisplayIsSetTo) {
    const char* asked = std::getenv("ZV_FORMS_DPI");
    if (asked == nullptr) GTEST_SKIP() << "ZV_FORMS_DPI names no DPI";
    EXPECT_EQ(DisplayDpi(), static_cast<UINT>(std::atoi(asked)));
    RunningProgram program("");
    const auto getDpiForWindow = reinterpret_cast<UINT(WINAPI*)(HWND)>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    ASSERT_NE(getDpiForWindow, nullptr);
    EXPECT_EQ(getDpiForWindow(program.Handle()), DisplayDpi()) << "the program is aware of the DPI";
}

TEST(Win32Forms, AreWholeAndInProportionAtTheDisplaysDpi) {
    const UINT dpi = DisplayDpi();
    // The built-in Slovak texts and each shipped language's.
    for (const std::string language : {"", "sk", "cs", "en", "de"}) {
        SCOPED_TRACE("language '" + language + "'");
        RunningProgram program(language);
        {
            SCOPED_TRACE(MainForm.name);
            EXPECT_EQ(Faults(program.Handle(), MainForm, dpi, true), NoFaults);
        }
        for (const DialogCase& dialog : Dialogs()) {
            SCOPED_TRACE(dialog.form.name);
            WhenDialogShown shown(program.Handle(), [&](HWND form) {
                EXPECT_EQ(Faults(form, dialog.form, dpi, true), NoFaults);
            });
            dialog.open(program.Logic());
            EXPECT_TRUE(shown.Seen());
        }
    }
}

// The menu as the technician meets it: each menu's entries under it in order, a command with its
// identifier, in the language's captions; the Win32 face builds it from the menu's table at start-up.
std::string MenuListing(HMENU menu, const std::string& indent = "") {
    std::string listing;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[80] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 80, MF_BYPOSITION);
        listing += indent + Narrow(caption);
        if (HMENU entries = GetSubMenu(menu, i)) {
            listing += "\n" + MenuListing(entries, indent + "  ");
        } else {
            listing += " #" + std::to_string(GetMenuItemID(menu, i)) + "\n";
        }
    }
    return listing;
}

TEST(Win32Forms, TheMenuHoldsItsEntriesInTheLanguagesCaptions) {
    struct Case {
        std::string language;
        std::string menu;
    };
    const Case cases[] = {
        {"", "&Súbor\n  Natiahni #101\n  Prelož #102\nJazyk #103\nInfo #104\n"},
        {"en", "&File\n  Load #101\n  Build #102\nLanguage #103\nInfo #104\n"},
        {"de", "&Datei\n  Laden #101\n  Übersetzen #102\nSprache #103\nInfo #104\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("language '" + c.language + "'");
        RunningProgram program(c.language);
        EXPECT_EQ(MenuListing(GetMenu(program.Handle())), c.menu);
    }
}

// A form moved to a monitor of another DPI gets WM_DPICHANGED with that DPI and the rectangle the system
// suggests; Wine has one DPI for all, so the message is sent here as the system sends it. Its frame is
// drawn at the display's DPI still, so only what lies inside is checked.
TEST(Win32Forms, FollowTheirWindowToAMonitorOfAnotherDpi) {
    const UINT dpi = DisplayDpi();
    const UINT other = dpi == 96 ? 144 : 96;
    RunningProgram program("en");
    auto move = [&](HWND form) {
        RECT outer{};
        GetWindowRect(form, &outer);
        const auto width = static_cast<LONG>((outer.right - outer.left) * other / dpi);
        const auto height = static_cast<LONG>((outer.bottom - outer.top) * other / dpi);
        RECT suggested{outer.left + 10, outer.top + 20, outer.left + 10 + width, outer.top + 20 + height};
        SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&suggested));
        RECT moved{};
        GetWindowRect(form, &moved);
        EXPECT_EQ(moved.left, suggested.left);
        EXPECT_EQ(moved.top, suggested.top);
    };
    {
        SCOPED_TRACE(MainForm.name);
        move(program.Handle());
        EXPECT_EQ(Faults(program.Handle(), MainForm, other, false), NoFaults);
        // and back, as when it returns to the monitor it came from
        RECT back{0, 0, 0, 0};
        SendMessageW(program.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&back));
        EXPECT_EQ(Faults(program.Handle(), MainForm, dpi, false), NoFaults);
    }
    for (const DialogCase& dialog : Dialogs()) {
        SCOPED_TRACE(dialog.form.name);
        WhenDialogShown shown(program.Handle(), [&](HWND form) {
            move(form);
            EXPECT_EQ(Faults(form, dialog.form, other, false), NoFaults);
        });
        dialog.open(program.Logic());
        EXPECT_TRUE(shown.Seen());
    }
}

}  // namespace
}  // namespace zv::test
