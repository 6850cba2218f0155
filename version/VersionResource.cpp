/*
 * Holds the program's built-in version table and answers sub-block queries against any table as a
 * Windows version lookup would, with paths and keys compared without regard to ASCII case.
 */
#include "version/VersionResource.h"

#include <cstdio>
#include <string>

#include "platform/AsciiCase.h"
#include "version/VersionTable.h"

namespace zv {
namespace {

constexpr std::string_view TranslationBlock = "\\VarFileInfo\\Translation";
constexpr std::string_view StringBlock = "\\StringFileInfo\\";

constexpr VersionResource ProgramResource{{ProgramVersionLanguage, ProgramVersionCodePage},
                                          ProgramVersionStrings};

}  // namespace

const VersionResource& ProgramVersionResource() {
    return ProgramResource;
}

std::optional<VersionTranslation> QueryTranslation(const VersionResource& resource,
                                                   std::string_view subBlock) {
    if (!EqualIgnoringCase(subBlock, TranslationBlock)) return std::nullopt;
    return resource.translation;
}

std::optional<std::string_view> QueryVersionString(const VersionResource& resource,
                                                   std::string_view subBlock) {
    char table[16];
    // Four upper-case hex digits each, so language 0x041B and code page 0x04E2 give 041B04E2
    // followed by a backslash, ten bytes with the terminator.
    std::snprintf(table, sizeof table, "%04X%04X\\", unsigned{resource.translation.language},
                  unsigned{resource.translation.codePage});
    const std::string prefix = std::string(StringBlock) + table;
    // Requires at least one character after the prefix, so the prefix alone gives nothing.
    if (subBlock.size() <= prefix.size() || !EqualIgnoringCase(subBlock.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    const std::string_view key = subBlock.substr(prefix.size());
    // Where keys repeat, the first entry wins.
    for (const VersionString& entry : resource.strings) {
        if (EqualIgnoringCase(entry.key, key)) return entry.value;
    }
    return std::nullopt;
}

}  // namespace zv
