/*
 * Builds the Win32 controls of a form from its table and keeps them at the DPI of the form's
 * monitor. `Create` makes the fonts and icon first, then the controls at their unscaled
 * rectangles, then lays them out and sizes and places the form. `FollowDpi` remakes the looks at
 * the new DPI, lays the controls out again, and only then frees the old fonts and icon. Text
 * colours and the list brush live in the `ScaledForm` and are answered through `ColourMessage`.
 */
#include "app/win32/FormLayout.h"

#include <algorithm>
#include <string>

#include "app/win32/DisplayDpi.h"
#include "app/win32/resource.h"
#include "platform/Win32Text.h"

namespace zv::win32 {
namespace {

// The program's icon is 32 x 32 pixels at 96 dpi; the icon file holds larger pictures for higher DPIs.
constexpr int IconPixels = 32;

// Keeps `outer` on the work area of the monitor it is nearest to, where it fits.
void KeepOnWorkArea(RECT& outer) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    // A shift moves the rectangle onto the work area, with the left or top edge winning when it
    // cannot fit. With a work area of 0 to 1920, a left of -50 and a right of 400 give max(50,
    // min(0, 1520)) = 50. A left of 1800 and a right of 2100 give max(-1800, -180) = -180.
    const LONG dx = std::max(work.left - outer.left, std::min(0L, work.right - outer.right));
    const LONG dy = std::max(work.top - outer.top, std::min(0L, work.bottom - outer.bottom));
    OffsetRect(&outer, dx, dy);
}

}  // namespace

HFONT MakeFont(const FormFont& font, UINT dpi) {
    // A negative height asks GDI for the character height rather than the cell height.
    return CreateFontW(-Scaled(font.pixels, dpi), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                       FALSE, EASTEUROPE_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, Wide(font.face).c_str());
}

RECT ScaledPlace(const PixelRect& place, UINT dpi) {
    // The right and bottom edges are scaled from left + width and top + height, not from the width
    // itself. Two controls that share an edge in the table therefore get the same scaled value for
    // it.
    return RECT{Scaled(place.left, dpi), Scaled(place.top, dpi), Scaled(place.left + place.width, dpi),
                Scaled(place.top + place.height, dpi)};
}

// Creates the control of a table row at its unscaled rectangle, as its kind says; LayOut places it at
// the form's DPI afterwards.
HWND ScaledForm::CreateControl(HWND form, HINSTANCE instance, const FormControl& control) {
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = WS_EX_NOPARENTNOTIFY;
    switch (control.kind) {
        case ControlKind::Button:
        case ControlKind::CancelButton:
            className = L"BUTTON";
            style |= BS_PUSHBUTTON;
            break;
        case ControlKind::OkButton:
            className = L"BUTTON";
            style |= BS_DEFPUSHBUTTON;
            break;
        case ControlKind::Frame:
            style |= SS_ETCHEDFRAME;
            break;
        case ControlKind::List:
            className = L"LISTBOX";
            // A bordered control in a dialog has the sunken edge, as the dialog manager gives it. The
            // horizontal bar shows only for a row wider than the list (a port with its adapter's name).
            style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL;
            exStyle |= WS_EX_CLIENTEDGE;
            // The colour is keyed by the control's id, which is how `ColourMessage` finds it from
            // the control's window.
            textColours_[control.id] = ToColorRef(ColourOf(control.colour));
            // One aqua brush serves every list; it is made for the first list and kept across DPI
            // changes until the destructor.
            if (listBrush_ == nullptr) listBrush_ = CreateSolidBrush(ClAqua);
            break;
        case ControlKind::Icon:
            style |= SS_ICON;
            break;
        case ControlKind::Label:
        case ControlKind::ClickableLabel:
            style |= SS_CENTER | WS_GROUP;
            if (control.kind == ControlKind::ClickableLabel) style |= SS_NOTIFY;
            textColours_[control.id] = ToColorRef(ColourOf(control.colour));
            break;
        case ControlKind::WrappedText:
            style |= SS_CENTER | WS_GROUP;
            break;
        case ControlKind::TextLine:
        case ControlKind::FittedLine:
            style |= SS_LEFT | WS_GROUP;
            break;
    }
    // Controls are created in table order, which is the tab order, so this only decides which of
    // them the Tab key stops at.
    if (control.tabOrder > 0) style |= WS_TABSTOP;
    return CreateWindowExW(exStyle, className, Wide(control.caption).c_str(), style, control.place.left,
                           control.place.top, control.place.width, control.place.height, form,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
}

ScaledForm::~ScaledForm() {
    FreeLooks();
    // The list brush is deleted separately because `FreeLooks` also runs on each DPI change, and
    // the brush must outlive those.
    if (listBrush_ != nullptr) DeleteObject(listBrush_);
}

INT_PTR ScaledForm::ColourMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    // Returning 0 leaves the dialog manager's default colours for other messages and for controls
    // without an entry.
    if (message != WM_CTLCOLORSTATIC && message != WM_CTLCOLORLISTBOX) return 0;
    const auto colour = textColours_.find(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
    if (colour == textColours_.end()) return 0;
    auto* dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, colour->second);
    if (message == WM_CTLCOLORLISTBOX) {
        // The text background must match the brush returned, or each row's text would stand on
        // another colour.
        SetBkColor(dc, ClAqua);
        return reinterpret_cast<INT_PTR>(listBrush_);
    }
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

void ScaledForm::SetTextColour(int id, TextColour colour) {
    textColours_[id] = ToColorRef(ColourOf(colour));
}

void ScaledForm::FreeLooks() {
    for (const auto& [description, font] : fonts_)
        DeleteObject(font);
    fonts_.clear();
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = nullptr;
}

// The fonts and the icon at dpi_; what was made for the DPI before is the caller's to free once the
// controls no longer use it.
void ScaledForm::MakeLooks(HINSTANCE instance) {
    // The form's font is stored under a null description and always goes first; `FontOf` falls
    // back to it.
    fonts_.emplace_back(nullptr, MakeFont(frame_.font, dpi_));
    for (const FormControl& control : controls_) {
        // Fonts are shared by the address of their description, so two controls naming the same
        // `FormFont` object get one HFONT.
        if (control.font != nullptr && std::none_of(fonts_.begin(), fonts_.end(), [&](const auto& made) {
                return made.first == control.font;
            }))
            fonts_.emplace_back(control.font, MakeFont(*control.font, dpi_));
        // Only one icon is loaded, however many icon controls there are, and only while `icon_` is
        // null; `FollowDpi` clears it so that a new one is loaded.
        if (control.kind == ControlKind::Icon && icon_ == nullptr) {
            const int size = Scaled(IconPixels, dpi_);
            icon_ = static_cast<HICON>(
                LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGZV), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        }
    }
}

HFONT ScaledForm::FontOf(const FormControl& control) const {
    const auto made = std::find_if(fonts_.begin(), fonts_.end(),
                                   [&](const auto& entry) { return entry.first == control.font; });
    // A control with no font of its own matches the null-keyed first entry, which is the form's
    // font. This relies on `MakeLooks` having run, since otherwise `fonts_` is empty.
    return made != fonts_.end() ? made->second : fonts_.front().second;
}

int ScaledForm::ListRowHeight() const {
    return Scaled(ListRowPixels, dpi_);
}

void ScaledForm::LayOut(HWND form, bool redraw) const {
    for (const FormControl& control : controls_) {
        HWND item = GetDlgItem(form, control.id);
        if (item == nullptr) continue;
        // Taking the icon sizes the control to it; the rectangle then cuts it as it always did.
        if (control.kind == ControlKind::Icon)
            SendMessageW(item, STM_SETICON, reinterpret_cast<WPARAM>(icon_), 0);
        const RECT place = ScaledPlace(control.place, dpi_);
        SetWindowPos(item, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control)), redraw);
        // A new font gives a list box rows of the font's height; the rows keep theirs.
        if (control.kind == ControlKind::List) SendMessageW(item, LB_SETITEMHEIGHT, 0, ListRowHeight());
    }
}

SIZE ScaledForm::OuterSize(HWND form, UINT dpi) const {
    // The client area is scaled, and `AdjustWindowRectForDpi` adds the frame, the title and, when
    // one is set, the menu bar at that DPI. A menu therefore counts only if it is attached before
    // this is called.
    RECT rect{0, 0, Scaled(frame_.clientWidth, dpi), Scaled(frame_.clientHeight, dpi)};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(form, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(form, GWL_EXSTYLE));
    AdjustWindowRectForDpi(rect, style, GetMenu(form) != nullptr, exStyle, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void ScaledForm::Create(HWND form) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(form, GWLP_HINSTANCE));
    LeaveDpiChangesToDialog(form);
    // `LayOut` and `OuterSize` below both read `dpi_`, so it must be set before the looks and the
    // layout.
    dpi_ = WindowDpi(form);
    MakeLooks(instance);
    for (const FormControl& control : controls_)
        CreateControl(form, instance, control);
    // No redraw is requested here, because every control is placed and given its font before the
    // form has been positioned.
    LayOut(form, false);

    const SIZE size = OuterSize(form, dpi_);
    RECT outer{Scaled(frame_.left, dpi_), Scaled(frame_.top, dpi_), 0, 0};
    if (frame_.centred) {
        RECT work{};
        // The form is centred on the primary work area; `KeepOnWorkArea` then pulls it onto the
        // nearest monitor.
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        outer.left = work.left + (work.right - work.left - size.cx) / 2;
        outer.top = work.top + (work.bottom - work.top - size.cy) / 2;
    }
    outer.right = outer.left + size.cx;
    outer.bottom = outer.top + size.cy;
    KeepOnWorkArea(outer);
    SetWindowPos(form, nullptr, outer.left, outer.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ScaledForm::FollowDpi(HWND form, UINT dpi, const RECT& suggested) {
    std::vector<std::pair<const FormFont*, HFONT>> oldFonts;
    // `fonts_` is emptied by the swap so that `MakeLooks` starts again with the form's font first.
    // The old fonts stay alive in `oldFonts`.
    oldFonts.swap(fonts_);
    HICON oldIcon = std::exchange(icon_, nullptr);
    dpi_ = dpi;
    MakeLooks(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(form, GWLP_HINSTANCE)));
    LayOut(form, true);
    // The old fonts and icon are freed only after `LayOut` has given every control the new ones,
    // so no control is left holding a deleted object.
    for (const auto& [description, font] : oldFonts)
        DeleteObject(font);
    if (oldIcon != nullptr) DestroyIcon(oldIcon);
    // The suggested rectangle keeps the form under the pointer that moved it; the size is the form's own.
    const SIZE size = OuterSize(form, dpi);
    SetWindowPos(form, nullptr, suggested.left, suggested.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ScaledForm::DpiMessage(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WmGetDpiScaledSize) {
        *reinterpret_cast<SIZE*>(lParam) = OuterSize(form, LOWORD(wParam));
        SetWindowLongPtrW(form, DWLP_MSGRESULT, TRUE);
        return true;
    }
    if (message == WM_DPICHANGED) {
        FollowDpi(form, LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        // A result of 0 tells the system the message was handled.
        SetWindowLongPtrW(form, DWLP_MSGRESULT, 0);
        return true;
    }
    return false;
}

std::wstring Wide(std::string_view utf8) {
    return Widen(utf8);
}

std::string Utf8(const std::wstring& wide) {
    return Narrow(wide);
}

std::wstring WindowText(HWND window) {
    // One extra character leaves room for the terminating zero.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    // The string is cut to the count that `GetWindowTextW` returns, so an empty or failed read
    // gives an empty string.
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace zv::win32
