#pragma once
// The program's texts are 8-bit, in Windows code page 1250 (the built-in Slovak texts, the language
// files, names from the builder's INI file). Front ends that print or show them convert here.

#include <string>
#include <string_view>

namespace zv {

// Converts CP1250 bytes to UTF-8; the five bytes the code page leaves undefined become U+FFFD.
std::string Cp1250ToUtf8(std::string_view text);

}  // namespace zv
