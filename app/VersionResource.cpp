/*
 * Holds the program's fixed version resource and answers sub-block queries against it by path. The
 * translation path returns the language and code-page pair, and a string query must carry that
 * same pair in hex before its key.
 */
#include "app/VersionResource.h"

#include <array>
#include <cstdio>
#include <string>

#include "app/VersionTable.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

constexpr std::string_view TranslationBlock = "\\VarFileInfo\\Translation";
constexpr std::string_view StringBlock = "\\StringFileInfo\\";

// The standard keys the about box does not read are present with empty values. The author and the
// company are placeholders until the maker gives the real names.
constexpr std::array ProgramStrings{
    VersionString{"CompanyName", "Výrobca kotlov ZV410k"},
    VersionString{"FileDescription", "Programovanie kotla"},
    VersionString{"FileVersion", ProgramFileVersion},
    VersionString{"InternalName", ""},
    VersionString{"LegalCopyright", ""},
    VersionString{"LegalTrademarks", ""},
    VersionString{"OriginalFilename", ""},
    VersionString{"ProductName", "SW ZV410k"},
    VersionString{"ProductVersion", ProgramFileVersion},
    VersionString{"Comments", "Nahrávanie do programátoru kotla ZV410k"},
    VersionString{"Author", "Vývoj SW ZV410k"},
};

constexpr VersionResource ProgramResource{{0x041B, 0x04E2}, ProgramStrings};

}  // namespace

const VersionResource& ProgramVersionResource() {
    return ProgramResource;
}

std::optional<VersionTranslation> QueryTranslation(const VersionResource& resource,
                                                   std::string_view subBlock) {
    // Only the exact translation path is answered, with letters in any case; any other path gives
    // nothing.
    if (!EqualIgnoringCase(subBlock, TranslationBlock)) return std::nullopt;
    return resource.translation;
}

std::optional<std::string_view> QueryVersionString(const VersionResource& resource,
                                                   std::string_view subBlock) {
    char table[16];
    // Each number becomes four uppercase hex digits, so the prefix here is
    // "\StringFileInfo\041B04E2\"; the buffer holds those nine formatted characters plus the
    // terminator.
    std::snprintf(table, sizeof table, "%04X%04X\\", unsigned{resource.translation.language},
                  unsigned{resource.translation.codePage});
    const std::string prefix = std::string(StringBlock) + table;
    // The query must be longer than the prefix, so the bare prefix with no key gives nothing, and
    // a prefix naming another pair does not match.
    if (subBlock.size() <= prefix.size() || !EqualIgnoringCase(subBlock.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    const std::string_view key = subBlock.substr(prefix.size());
    for (const VersionString& entry : resource.strings) {
        // A key that is present with an empty value yields an empty string, not nothing, which
        // tells it apart from an unknown key.
        if (EqualIgnoringCase(entry.key, key)) return entry.value;
    }
    return std::nullopt;
}

}  // namespace zv
