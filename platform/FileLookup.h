#pragma once
// File names that ignore letter case, as the program's users expect from its origin on Windows:
// "Language/Zedaz_SK.LNG" is found as "language/zedaz_sk.lng" and "Hex ZEO/MAIN.hex" as "hex zeo/main.HEX".

#include <filesystem>
#include <optional>
#include <string_view>

namespace zv {

// Resolves `relative` below `base` one component at a time: an exact match first, otherwise the first
// entry (in name order) that matches ignoring case. Returns the path as it exists on disk, or nothing.
// Two UTF-8 file names compared as their users see them: letter case ignored for ASCII, Latin-1 and
// Latin Extended-A (every letter of code page 1250), as Windows compares them too.
bool FileNamesMatchIgnoringCase(std::string_view a, std::string_view b);

std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& base,
                                                      const std::filesystem::path& relative);

}  // namespace zv
