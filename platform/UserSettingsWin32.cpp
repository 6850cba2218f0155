// The user's settings folder on Windows: the roaming application data.
#include <windows.h>
// windows.h first: the headers below need its types
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/UserSettings.h"

namespace zv {

std::optional<std::filesystem::path> UserSettingsFolder() {
    // %APPDATA% first, as every program started from the same environment sees it; the system's own
    // answer where it is not set.
    const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size > 1) {
        std::wstring value(size, L'\0');
        const DWORD n = GetEnvironmentVariableW(L"APPDATA", value.data(), size);
        value.resize(n < size ? n : 0);
        const std::filesystem::path folder(value);
        if (folder.is_absolute()) return folder / L"progzv";
    }
    wchar_t* known = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known != nullptr)
        folder = std::filesystem::path(known) / L"progzv";
    CoTaskMemFree(known);
    return folder;
}

}  // namespace zv
