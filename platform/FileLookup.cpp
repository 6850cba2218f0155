#include "platform/FileLookup.h"

namespace zv {
namespace {

// The next character of a UTF-8 text, or the byte itself where the text is no valid UTF-8.
char32_t NextCharacter(std::string_view& text) {
    const auto lead = static_cast<unsigned char>(text.front());
    const int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    std::size_t used = 1;
    for (; used < static_cast<std::size_t>(length) && used < text.size(); ++used) {
        const auto next = static_cast<unsigned char>(text[used]);
        if ((next & 0xC0) != 0x80) break;
        c = (c << 6) | (next & 0x3F);
    }
    if (used != static_cast<std::size_t>(length)) {
        c = lead;
        used = 1;
    }
    text.remove_prefix(used);
    return c;
}

// Lower case for the letters of the Latin alphabets the program's users write names in: ASCII,
// Latin-1 (Á, Ä, É, Í, Ó, Ô, Ú, Ý, ...) and Latin Extended-A (Č, Ď, Ĺ, Ľ, Ň, Ŕ, Š, Ť, Ž, ...).
char32_t FoldCase(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    if (c == 0x178) return 0xFF;
    // Pairs in this block: the capital on the even code point, except in 0x139-0x148 and 0x179-0x17E.
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
        return (c % 2 == 0) != oddCapitals ? c + 1 : c;
    return c;
}

}  // namespace

bool FileNamesMatchIgnoringCase(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (FoldCase(NextCharacter(a)) != FoldCase(NextCharacter(b))) return false;
    }
    return a.empty() && b.empty();
}

}  // namespace zv
