/*
 * Reads the version resource of `executable`, takes the first language and code-page pair from its
 * translation table, and looks up each key of `Keys` under that pair. The keys that are found are
 * kept in table order, with their values as UTF-8. `strings_` is built only after the loop, once
 * `keys_` and `values_` have stopped growing. The resource is set only when the file has a version
 * block with at least one translation.
 */
#include "app/win32/ExecutableVersion.h"

#include <windows.h>

#include <cstdio>

#include "app/win32/FormLayout.h"

namespace zv::win32 {
namespace {

// The keys of the string table: the standard ones and the author's own.
constexpr const char* Keys[] = {"CompanyName",      "FileDescription", "FileVersion",
                                "InternalName",     "LegalCopyright",  "LegalTrademarks",
                                "OriginalFilename", "ProductName",     "ProductVersion",
                                "Comments",         "Author"};

}  // namespace

ExecutableVersion::ExecutableVersion(const std::filesystem::path& executable) {
    const std::wstring file = executable.wstring();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0) return;
    std::vector<std::byte> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return;
    void* translation = nullptr;
    UINT length = 0;
    // The translation table holds pairs of two WORDs, so fewer than 4 bytes means there is no pair
    // to read.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translation, &length) || length < 4) {
        return;
    }
    const auto* pair = static_cast<const WORD*>(translation);
    const VersionTranslation found{pair[0], pair[1]};
    for (const char* key : Keys) {
        wchar_t subBlock[128];
        // Four hex digits each, for example language 0x0405 and code page 0x04B0 give
        // "\StringFileInfo\040504B0\CompanyName".
        std::swprintf(subBlock, 128, L"\\StringFileInfo\\%04X%04X\\%ls", unsigned{found.language},
                      unsigned{found.codePage}, Wide(key).c_str());
        void* value = nullptr;
        UINT valueLength = 0;
        if (!VerQueryValueW(data.data(), subBlock, &value, &valueLength)) continue;
        keys_.emplace_back(key);
        // A value of length zero is kept as an empty string, and its pointer is not read.
        values_.push_back(valueLength == 0 ? std::string() : Utf8(static_cast<const wchar_t*>(value)));
    }
    for (std::size_t i = 0; i < keys_.size(); ++i)
        strings_.push_back({keys_[i], values_[i]});
    resource_ = VersionResource{found, strings_};
}

}  // namespace zv::win32
