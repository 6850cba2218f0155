#include "app/win32/ProgZV1.h"

#include <commctrl.h>
#include <commdlg.h>

#include <map>
#include <memory>
#include <string>

#include "app/win32/FormLayout.h"
#include "app/win32/Forms.h"
#include "app/win32/OwnedBox.h"
#include "app/win32/resource.h"

namespace zv::win32 {
namespace {

// A task the upload's thread posts to the window: the message carries the heap copy of the task.
constexpr UINT WM_RUN_TASK = WM_APP + 1;

// Esc presses the window's cancel button because it has the system's cancel identifier.
static_assert(MainFormId::Button2 == IDCANCEL);

// The menu bar with the menu's table: each entry appended to its parent, which comes before it, so that
// each stands at its position.
HMENU CreateMainMenu() {
    HMENU bar = CreateMenu();
    std::map<FormItem, HMENU> menus{{FormItem::ProgZVF, bar}};
    for (const FormMenuItem& entry : MainMenuItems()) {
        HMENU parent = menus.at(entry.parent);
        const std::wstring caption = Wide(entry.caption);
        if (entry.command == nullptr) {
            HMENU menu = CreatePopupMenu();
            menus[entry.item] = menu;
            AppendMenuW(parent, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(menu), caption.c_str());
        } else {
            AppendMenuW(parent, MF_STRING, static_cast<UINT_PTR>(entry.id), caption.c_str());
        }
    }
    return bar;
}

}  // namespace

Win32ProgZVF::Win32ProgZVF(HINSTANCE instance, const StartOptions& options, WindowSetting setting)
    : instance_(instance) {
    taskbarButtonCreated_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
    window_ = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_PROGZVF), nullptr, &DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) return;
    ProgZVF.emplace(options, static_cast<ProgZVFace&>(*this), std::move(setting));
}

// The logic goes first: it waits for an upload still running, whose reports come here.
Win32ProgZVF::~Win32ProgZVF() {
    ProgZVF.reset();
    if (taskbar_ != nullptr) taskbar_->Release();
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
    // Tasks still queued are dropped with their copies.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_RUN_TASK, WM_RUN_TASK, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(message.lParam);
}

INT_PTR CALLBACK Win32ProgZVF::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<Win32ProgZVF*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    if (message == WM_INITDIALOG) self->window_ = window;
    return self->Proc(message, wParam, lParam);
}

INT_PTR Win32ProgZVF::Proc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG && form_.DpiMessage(window_, message, wParam, lParam)) return TRUE;
    switch (message) {
        case WM_INITDIALOG: {
            const FormFrame& frame = MainFormFrame();
            SetWindowTextW(window_, Wide(frame.caption).c_str());
            // The menu first: the window's size at its DPI counts the menu bar outside the client area.
            MainMenu1 = CreateMainMenu();
            SetMenu(window_, MainMenu1);
            form_.Create(window_);
            auto* icon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_PROGZV));
            SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
            // The port button takes the focus through the dialog manager, which also makes it the default
            // button, so that Enter presses it as it presses every button the focus moves to later. The
            // dialog's own first focus (a plain SetFocus) leaves no default button, and Enter did nothing.
            SendMessageW(window_, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(GetDlgItem(window_, MainFormId::BtnCfg)), TRUE);
            return FALSE;
        }
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_CTLCOLORSTATIC:
            return form_.ColourMessage(message, wParam, lParam);
        case WM_RUN_TASK: {
            std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
            (*task)();
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(window_);
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(exitCode_);
            return TRUE;
        default:
            if (message == taskbarButtonCreated_ && taskbar_ == nullptr) {
                // The taskbar shows the upload's share where the system offers it.
                void* list = nullptr;
                if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_ITaskbarList3, &list))) {
                    taskbar_ = static_cast<ITaskbarList3*>(list);
                    if (FAILED(taskbar_->HrInit())) {
                        taskbar_->Release();
                        taskbar_ = nullptr;
                    }
                }
                return TRUE;
            }
            return FALSE;
    }
}

void Win32ProgZVF::Command(int id, int code) {
    if (!ProgZVF) return;
    switch (id) {
        case MainFormId::BtnCfg:
            ProgZVF->BtnCfgClick();
            return;
        case MainFormId::BtnVysli:
            ProgZVF->BtnVysliClick();
            return;
        case MainFormId::Button2:
            ProgZVF->Button2Click();
            return;
        case MainFormId::TxtMeno:
            if (code == STN_CLICKED) ProgZVF->BtnCfgClick();
            return;
        default:
            if (const FormMenuItem* entry = MainMenuCommand(id)) ((*ProgZVF).*entry->command)();
            return;
    }
}

HMENU Win32ProgZVF::MenuHolding(const FormMenuItem& entry) const {
    if (entry.parent == FormItem::ProgZVF) return MainMenu1;
    const FormMenuItem& parent = *MainMenuItem(entry.parent);
    return GetSubMenu(MenuHolding(parent), parent.position);
}

// A command is found by its identifier wherever it is; a menu of its own by its position in its parent,
// as the menu's table places it.
void Win32ProgZVF::SetMenuText(const FormMenuItem& entry, std::string_view text) {
    std::wstring wide = Wide(text);
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = wide.data();
    if (entry.command != nullptr) {
        SetMenuItemInfoW(MainMenu1, static_cast<UINT>(entry.id), FALSE, &item);
    } else {
        SetMenuItemInfoW(MenuHolding(entry), static_cast<UINT>(entry.position), TRUE, &item);
    }
    DrawMenuBar(window_);
}

void Win32ProgZVF::SetCaption(FormItem item, std::string_view text) {
    switch (item) {
        case FormItem::ProgZVF:
            SetWindowTextW(window_, Wide(text).c_str());
            return;
        case FormItem::BtnCfg:
            SetDlgItemTextW(window_, MainFormId::BtnCfg, Wide(text).c_str());
            return;
        case FormItem::BtnVysli:
            SetDlgItemTextW(window_, MainFormId::BtnVysli, Wide(text).c_str());
            return;
        case FormItem::Button2:
            SetDlgItemTextW(window_, MainFormId::Button2, Wide(text).c_str());
            return;
        default:
            if (const FormMenuItem* entry = MainMenuItem(item)) SetMenuText(*entry, text);
            return;
    }
}

void Win32ProgZVF::SetEnabled(FormItem item, bool enabled) {
    const UINT state = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
    switch (item) {
        case FormItem::BtnCfg:
            EnableWindow(GetDlgItem(window_, MainFormId::BtnCfg), enabled);
            return;
        case FormItem::BtnVysli:
            EnableWindow(GetDlgItem(window_, MainFormId::BtnVysli), enabled);
            return;
        case FormItem::Button2:
            EnableWindow(GetDlgItem(window_, MainFormId::Button2), enabled);
            return;
        default: {
            const FormMenuItem* entry = MainMenuItem(item);
            if (entry == nullptr || entry->command == nullptr) return;
            EnableMenuItem(MainMenu1, static_cast<UINT>(entry->id), state);
            DrawMenuBar(window_);
            return;
        }
    }
}

void Win32ProgZVF::SetLabel(FormLabel label, std::string_view text, TextColour colour) {
    const int id = MainFormLabel(label).id;
    form_.SetTextColour(id, colour);
    SetDlgItemTextW(window_, id, Wide(text).c_str());
    InvalidateRect(GetDlgItem(window_, id), nullptr, TRUE);
}

void Win32ProgZVF::ShowUploadShare(std::optional<int> percent) {
    if (taskbar_ == nullptr) return;
    if (percent) {
        taskbar_->SetProgressValue(window_, static_cast<ULONGLONG>(*percent), 100);
    } else {
        taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
    }
}

void Win32ProgZVF::RemoveBuildCommand() {
    DeleteMenu(MainMenu1, static_cast<UINT>(MainMenuItem(FormItem::Preloz1)->id), MF_BYCOMMAND);
    DrawMenuBar(window_);
}

std::optional<std::filesystem::path> Win32ProgZVF::OpenFile(const OpenFileRequest& request) {
    // "Bin|*.bin": pairs of name and pattern, each ended by a zero, the list by another.
    std::wstring filter = Wide(request.filterName);
    filter += L'\0';
    filter += Wide(request.pattern);
    filter += L'\0';
    const std::wstring folder = Wide(request.folder);
    std::wstring file(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.c_str();
    // The working folder stays where it is: the language files and "Hex ZEO" are looked up in it.
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    file.resize(wcslen(file.c_str()));
    return std::filesystem::path(file);
}

namespace {

UINT IconStyleOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error:
            return MB_ICONERROR;
        case BoxIcon::Warning:
            return MB_ICONWARNING;
        case BoxIcon::None:
            break;
    }
    return 0;
}

}  // namespace

void Win32ProgZVF::ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) {
    ShowOwnedBox(window_, Wide(text), Wide(caption), MB_OK | IconStyleOf(icon));
}

bool Win32ProgZVF::ShowPortChooser(TSetPortDlg& dialog, std::string_view title) {
    return ShowSetPortDlg(instance_, window_, dialog, Wide(title));
}

bool Win32ProgZVF::ShowListChooser(TWFile& dialog) {
    return ShowWFile(instance_, window_, dialog);
}

void Win32ProgZVF::ShowAbout(const TInfoF& texts) {
    ShowInfoF(instance_, window_, texts);
}

void Win32ProgZVF::CloseWindow() {
    DestroyWindow(window_);
}

void Win32ProgZVF::EndProgram(int exitCode) {
    exitCode_ = exitCode;
    DestroyWindow(window_);
}

// Posted to this window's message queue; the copy of the task travels in the message.
void Win32ProgZVF::Post(std::function<void()> task) {
    auto* copy = new std::function<void()>(std::move(task));
    if (!PostMessageW(window_, WM_RUN_TASK, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
}

}  // namespace zv::win32
