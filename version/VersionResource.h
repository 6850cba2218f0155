#pragma once
// The program's version information: a string table for one language and code page, as a Windows
// version resource holds it, and the query that reads it by sub-block.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "version/VersionTable.h"

namespace zv {

struct VersionTranslation {
    std::uint16_t language;
    std::uint16_t codePage;
};

struct VersionResource {
    VersionTranslation translation;
    std::span<const VersionString> strings;
};

// The table built into the program: language 0x041B (Slovak), code page 0x04E2 (1250).
const VersionResource& ProgramVersionResource();

// "\VarFileInfo\Translation" gives the translation entry.
std::optional<VersionTranslation> QueryTranslation(const VersionResource& resource,
                                                   std::string_view subBlock);
// "\StringFileInfo\041B04E2\ProductName" gives that key's value when language and code page are the
// table's own (hexadecimal digits in either case); anything else gives nothing.
std::optional<std::string_view> QueryVersionString(const VersionResource& resource,
                                                   std::string_view subBlock);

}  // namespace zv
