#pragma once
// Text at the Windows API: the program keeps UTF-8, the system's wide functions take UTF-16. Only Win32
// code (the files of platform/ and the Win32 face) includes this.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's own text for an error code from GetLastError (FormatMessageW, in the language Windows is
// installed in), on one line, without the final full stop and line break; "system error N" where the
// system has no text for the code.
std::string SystemErrorText(std::uint32_t error);
// The same, or nothing where the system has no text for the code.
std::optional<std::string> SystemText(std::uint32_t error);

}  // namespace zv
