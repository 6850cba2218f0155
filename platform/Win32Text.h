#pragma once
// Text at the Windows API: the program keeps UTF-8, the system's wide functions take UTF-16. Only Win32
// code (the files of platform/ and the Win32 face) includes this.

#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's own text for an error code from GetLastError, without the final full stop and line break.
std::string SystemErrorText(std::uint32_t error);

}  // namespace zv
