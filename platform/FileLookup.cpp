// What every system's lookup shares.
#include "platform/FileLookup.h"

#include <algorithm>

namespace zv {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// ASCII only, on every system: names from the builder's configuration are 8-bit texts in code page
// 1250 and match by the same rule wherever the program runs.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace zv
