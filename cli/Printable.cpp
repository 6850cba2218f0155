#include "cli/Printable.h"

#include <cstdio>

namespace zv {

std::string Printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto escape = [&out](unsigned code) {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02X", code);
        out += text;
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(next);  // U+0080-U+009F: CSI (U+009B) starts an escape sequence on many terminals
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace zv
