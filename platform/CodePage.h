#pragma once
// The program's texts are 8-bit, in Windows code page 1250 (the built-in Slovak texts, the language
// files, names from the builder's INI file). Front ends that print or show them convert here.

#include <optional>
#include <string>
#include <string_view>

namespace zv {

// Converts CP1250 bytes to UTF-8; the five bytes the code page leaves undefined become U+FFFD.
std::string Cp1250ToUtf8(std::string_view text);

// Converts UTF-8 to CP1250 bytes; nothing when the text is no valid UTF-8 or holds a character the code
// page cannot hold (no character is replaced by a look-alike).
std::optional<std::string> Utf8ToCp1250(std::string_view utf8);

}  // namespace zv
