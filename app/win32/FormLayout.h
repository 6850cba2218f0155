#pragma once
// Pixel geometry and looks of the Win32 forms, as the form tables give them: client areas, control
// rectangles, fonts and colours. The dialog templates hold no controls: each form's are created at their
// pixel rectangles from its table (app/FormTable.h), scaled to the DPI of the monitor the form is on.

#include <windows.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/FormTable.h"

namespace zv::win32 {

constexpr COLORREF ToColorRef(Rgb colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

inline constexpr COLORREF ClBlue = ToColorRef(rgb::ClBlue);
inline constexpr COLORREF ClRed = ToColorRef(rgb::ClRed);
inline constexpr COLORREF ClAqua = ToColorRef(rgb::ClAqua);
inline constexpr COLORREF ClBlack = ToColorRef(rgb::ClBlack);

// The rows of both choosers' lists are 16 pixels high at 96 dpi.
inline constexpr int ListRowPixels = 16;

// A font of the form's description at `dpi`: its character height scaled, Central European character set.
HFONT MakeFont(const FormFont& font, UINT dpi);

// A control's rectangle of the table at `dpi`: its edges scaled, so that neighbours stay neighbours and
// each side is within a pixel of the exact product.
RECT ScaledPlace(const PixelRect& place, UINT dpi);

// One form's controls, created from its table and laid out at the DPI of the monitor the form is on:
// every rectangle and font of the table multiplied by dpi / 96, the list rows and the icon too. When the
// form moves to a monitor of another DPI it follows (WM_GETDPISCALEDSIZE, WM_DPICHANGED).
class ScaledForm {
public:
    ScaledForm(const FormFrame& frame, std::span<const FormControl> controls)
        : frame_(frame), controls_(controls) {}
    ~ScaledForm();
    ScaledForm(const ScaledForm&) = delete;
    ScaledForm& operator=(const ScaledForm&) = delete;

    // Creates the controls in `form` (a dialog whose template holds none) in the table's order, which is
    // also their tab order, lays them out at the form's DPI, sizes the form to its client area at that
    // DPI (the menu bar outside it) and moves it to its place, or centres it on the work area.
    void Create(HWND form);
    // The messages by which the system tells a form of a new DPI; true when `message` was one of them,
    // its result then set for the dialog manager.
    bool DpiMessage(HWND form, UINT message, WPARAM wParam, LPARAM lParam);

    // The colours of the controls whose kinds have their own: a label's text in its row's colour (or the
    // one SetTextColour gave it since) on the form's face, a list's rows aqua with text in its row's
    // colour. The result of a WM_CTLCOLORSTATIC or WM_CTLCOLORLISTBOX for such a control, with the colours
    // set in the message's DC; 0 for any other message or control.
    INT_PTR ColourMessage(UINT message, WPARAM wParam, LPARAM lParam) const;
    void SetTextColour(int id, TextColour colour);

    UINT Dpi() const { return dpi_; }
    int ListRowHeight() const;

private:
    HWND CreateControl(HWND form, HINSTANCE instance, const FormControl& control);
    void MakeLooks(HINSTANCE instance);
    void FreeLooks();
    HFONT FontOf(const FormControl& control) const;
    void LayOut(HWND form, bool redraw) const;
    SIZE OuterSize(HWND form, UINT dpi) const;
    void FollowDpi(HWND form, UINT dpi, const RECT& suggested);

    const FormFrame& frame_;
    std::span<const FormControl> controls_;
    UINT dpi_ = 96;
    // The form's font first, then those that controls name, by their description.
    std::vector<std::pair<const FormFont*, HFONT>> fonts_;
    HICON icon_ = nullptr;
    // The text colours of the labels and lists, by control identifier.
    std::map<int, COLORREF> textColours_;
    HBRUSH listBrush_ = nullptr;
};

// UTF-8 from the logic to the wide API, and back.
std::wstring Wide(std::string_view utf8);
std::string Utf8(const std::wstring& wide);
std::wstring WindowText(HWND window);

}  // namespace zv::win32
