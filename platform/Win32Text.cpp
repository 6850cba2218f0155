/*
 * Converts between UTF-8 and UTF-16 with the system's converters, and turns Win32 error codes into
 * one-line texts. Each conversion calls the converter twice: once without a buffer to learn the
 * length, then into a string of that length. SystemErrorText builds on SystemText and adds a
 * numbered fallback.
 */
#include "platform/Win32Text.h"

#include <windows.h>

namespace zv {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // A failed size query returns 0, which leaves the result empty.
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), n, nullptr,
                        nullptr);
    return narrow;
}

std::optional<std::string> SystemText(std::uint32_t error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // n counts wide characters without the terminating null.
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    // The system ends its texts with a full stop and CR LF, and breaks a long one into lines: the reason
    // goes behind a path on one line.
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    // Each line break, together with the breaks and spaces after it, becomes one space:
    // "denied\r\n  because" gives "denied because".
    for (std::size_t at = 0; (at = text.find_first_of(L"\r\n", at)) != std::wstring::npos;) {
        const std::size_t end = text.find_first_not_of(L"\r\n ", at);
        text.replace(at, (end == std::wstring::npos ? text.size() : end) - at, L" ");
    }
    // Nothing left after trimming counts as no text, so SystemErrorText falls back to its numbered
    // text.
    if (text.empty()) return std::nullopt;
    return Narrow(text);
}

std::string SystemErrorText(std::uint32_t error) {
    return SystemText(error).value_or("system error " + std::to_string(error));
}

}  // namespace zv
