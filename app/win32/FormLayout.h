#pragma once
// Pixel geometry and looks of the Win32 forms, as the forms are described: client areas, control
// rectangles, fonts and colours. The dialog templates hold no controls: each form's are created at their
// pixel rectangles from its table (app/FormTable.h).

#include <windows.h>

#include <string>
#include <string_view>

#include "app/FormTable.h"

namespace zv::win32 {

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

// UTF-8 from the logic to the wide API, and back.
std::wstring Wide(std::string_view utf8);
std::string Utf8(const std::wstring& wide);
std::wstring WindowText(HWND window);

}  // namespace zv::win32
