// Windows compares file names without regard to case by itself; the lookup only asks it for each
// component's name as it is stored.
#include <windows.h>

#include "platform/FileLookup.h"

namespace zv {
namespace {

// The entry's name as stored, when `dir / name` exists.
std::optional<std::wstring> StoredName(const std::filesystem::path& dir, const std::wstring& name) {
    // These would be wildcards to the search, and no Windows file name holds them.
    if (name.find_first_of(L"*?") != std::wstring::npos) return std::nullopt;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((dir / name).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(search);
    return std::wstring(found.cFileName);
}

}  // namespace

std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& base,
                                                      const std::filesystem::path& relative) {
    std::filesystem::path current = base;  // empty: the working folder, and the result stays relative
    for (const auto& part : relative) {
        const std::wstring name = part.native();
        if (name.empty() || name == L"." || name == L"/" || name == L"\\") continue;
        auto stored = StoredName(current, name);
        if (!stored) return std::nullopt;
        current /= *stored;
    }
    return current;
}

}  // namespace zv
