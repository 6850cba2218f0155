/*
 * Decodes standard Base64 with the '+' and '/' alphabet, strictly. The length must be a multiple
 * of four, '=' may appear at most twice and only at the end, and any other character is refused.
 */
#include "signature/Base64.h"

#include <cstddef>
#include <cstdint>

namespace zv {

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    // Four characters make 24 bits, which is three bytes. With a length that is a multiple of four
    // and at most two '=', the loop ends on a group of 0, 3 or 2 characters.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int v = value(text[i]);
        if (v < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.insert(out.end(), {static_cast<std::uint8_t>(bits >> 16),
                                   static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)});
            bits = 0;
            count = 0;
        }
    }
    // The last group: two characters give one byte, three give two; the bits left over must be zero.
    if (count == 2) {
        // For "TQ==", 19<<6|16 is 1232; its low four bits are zero, and 1232>>4 is 77.
        if (bits & 0x0F) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 3) {
        if (bits & 0x03) return std::nullopt;
        out.insert(out.end(), {static_cast<std::uint8_t>(bits >> 10), static_cast<std::uint8_t>(bits >> 2)});
    }
    return out;
}

}  // namespace zv
