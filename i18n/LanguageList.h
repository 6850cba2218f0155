#pragma once
// The language chooser's list: the language files of the folder "Language", each offered under its first
// line, and the code that a chosen file's name gives to LoadLanguage.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline constexpr std::size_t MaxLanguageEntries = 50;
// A file offers its first line only when a line end comes within these first bytes.
inline constexpr std::size_t LanguageFirstLineLimit = 250;

struct LanguageEntry {
    std::filesystem::path path;  // the file as found below the working folder
    std::string row;             // the first line, bytes as they stand (CP1250)
};

// The folder whose "Language" the program reads: the working folder when it holds one (letter case
// ignored), otherwise the first of `installed` that does (the folder beside the executable, the installed
// data folder), otherwise the working folder.
std::filesystem::path LanguageRoot(const std::vector<std::filesystem::path>& installed);

// The first line of a language file's start: the bytes before the first CR or LF, or nothing when the
// bytes hold no line end.
std::optional<std::string> LanguageFirstLine(std::string_view start);

// "Language/*.Lng" below `workDir`, the folder's and the files' letter case ignored, at most 50 offered
// files in name order (letter case ignored, the order of a folder listing on Windows).
// Files that cannot be read or hold no line end in their first 250 bytes are passed over.
std::vector<LanguageEntry> ListLanguages(const std::filesystem::path& workDir = ".");

// The code in a language file's name: the text after the first "_" of the part before the first ".".
// Zedaz_en.Lng gives "en", Texts_de.lng "de", Zedaz_en_US.Lng "en_US"; a name without "_" gives nothing.
std::optional<std::string> LanguageCodeOf(std::string_view fileName);

}  // namespace zv
