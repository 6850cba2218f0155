#pragma once
// Output lines for the command line, built as strings of any length: columns padded by characters (not
// bytes, so that Slovak names line up), hexadecimal and fixed-point numbers.

#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// The number of characters of a UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);
// The text followed (PadRight) or preceded (PadLeft) by blanks up to `width` characters; a longer text
// stays whole.
std::string PadRight(std::string_view utf8, std::size_t width);
std::string PadLeft(std::string_view utf8, std::size_t width);
// "0x" and at least `digits` upper-case hexadecimal digits; a negative value gets a leading "-".
std::string HexText(std::int64_t value, int digits);
// The value with `decimals` digits after the point.
std::string FixedText(double value, int decimals);

}  // namespace zv
