#include "cli/Printable.h"

#include <cstdio>

namespace zv {
namespace {

bool Continues(std::string_view text, std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
    if (at >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 where none does: a stray
// continuation byte, a lead byte without its continuations, an overlong form or a surrogate.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return Continues(text, at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return Continues(text, at + 1, low, high) && Continues(text, at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return Continues(text, at + 1, low, high) && Continues(text, at + 2) && Continues(text, at + 3) ? 4
                                                                                                        : 0;
    }
    return 0;
}

}  // namespace

std::string Printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto escape = [&out](unsigned code) {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02X", code);
        out += text;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = SequenceLength(utf8, i);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080-U+009F: CSI (U+009B) starts an escape sequence on many terminals.
            escape(static_cast<unsigned char>(utf8[i + 1]));
        } else if (length == 0 && c >= 0x80 && c <= 0x9F) {
            escape(c);  // a byte outside any character: a terminal of 8-bit controls takes 0x9B for CSI
        } else {
            out.append(utf8.substr(i, length == 0 ? 1 : length));
        }
        i += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace zv
