#pragma once
// Letter case of ASCII letters, the same on every system and in every locale: keywords, port names and the
// builder's names (8-bit texts in code page 1250) match by this one rule wherever the program runs. Other
// bytes stay as they are.

#include <algorithm>
#include <string_view>

namespace zv {

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace zv
