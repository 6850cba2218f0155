/*
 * Measures, pads and formats text for output columns and numbers. Padding counts characters by
 * Utf8Length, so multi-byte letters take one column each. Numbers are formatted through string
 * streams.
 */
#include "cli/Text.h"

#include <iomanip>
#include <sstream>

namespace zv {

std::size_t Utf8Length(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character is
        // counted once. Example: "čas" has 4 bytes and 3 characters.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string PadRight(std::string_view utf8, std::size_t width) {
    std::string text(utf8);
    const std::size_t length = Utf8Length(utf8);
    if (length < width) text.append(width - length, ' ');
    return text;
}

std::string PadLeft(std::string_view utf8, std::size_t width) {
    const std::size_t length = Utf8Length(utf8);
    return std::string(length < width ? width - length : 0, ' ') + std::string(utf8);
}

std::string HexText(std::int64_t value, int digits) {
    // The magnitude is taken in unsigned arithmetic, so the most negative value does not overflow.
    // Example: -255 with 4 digits gives "-0x00FF", since the width pads only the digits.
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::ostringstream text;
    text << (value < 0 ? "-0x" : "0x") << std::uppercase << std::hex << std::setfill('0') << std::setw(digits)
         << magnitude;
    return text.str();
}

std::string FixedText(double value, int decimals) {
    std::ostringstream text;
    // The stream rounds to the last decimal shown. Example: 2.345 with 1 decimal gives "2.3".
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

}  // namespace zv
