#pragma once
// Pixel geometry and looks of the Win32 forms, as the forms are described: client areas, control
// rectangles, fonts and colours. The resource templates hold dialog units near these; PlaceControls puts
// every control at its exact pixel rectangle once the dialog exists.

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

#include "app/FormTable.h"

namespace zv::win32 {

struct ControlPlace {
    int id;
    int left;
    int top;
    int width;
    int height;
};

constexpr COLORREF ToColorRef(Rgb colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

inline constexpr COLORREF ClBlue = ToColorRef(rgb::ClBlue);
inline constexpr COLORREF ClRed = ToColorRef(rgb::ClRed);
inline constexpr COLORREF ClAqua = ToColorRef(rgb::ClAqua);
inline constexpr COLORREF ClBlack = ToColorRef(rgb::ClBlack);

// A font `pixels` high (character height), bold or not, Central European character set.
HFONT MakeFont(const wchar_t* face, int pixels, bool bold);
HFONT MakeFont(const FormFont& font);

// Sizes the window so that its client area is `width` x `height` (menu bar included when it has one) and,
// unless `centre`, moves it to `left`, `top`; centred on the work area otherwise.
void PlaceWindow(HWND window, int left, int top, int width, int height, bool centre = false);
// Puts the controls at their pixel rectangles and gives them `font`.
void PlaceControls(HWND dialog, std::span<const ControlPlace> places, HFONT font);

// UTF-8 from the logic to the wide API, and back.
std::wstring Wide(std::string_view utf8);
std::string Utf8(const std::wstring& wide);
std::wstring WindowText(HWND window);

}  // namespace zv::win32
