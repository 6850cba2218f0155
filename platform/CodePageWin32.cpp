#include <windows.h>

#include "platform/CodePage.h"
#include "platform/Win32Text.h"

namespace zv {

std::string Cp1250ToUtf8(std::string_view text) {
    if (text.empty()) return {};
    // A single-byte code page: one UTF-16 unit per byte.
    std::wstring wide(text.size(), L'\0');
    MultiByteToWideChar(1250, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        static_cast<int>(wide.size()));
    // The system passes the five bytes the code page leaves undefined through as control characters.
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (static_cast<unsigned char>(text[i])) {
            case 0x81:
            case 0x83:
            case 0x88:
            case 0x90:
            case 0x98:
                wide[i] = 0xFFFD;
                break;
            default:
                break;
        }
    }
    return Narrow(wide);
}

std::optional<std::string> Utf8ToCp1250(std::string_view utf8) {
    if (utf8.empty()) return std::string();
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                          static_cast<int>(utf8.size()), nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), units);
    // No best-fit look-alikes: a character the code page lacks makes the conversion fail.
    BOOL usedDefault = FALSE;
    std::string out(wide.size() * 2, '\0');
    const int bytes = WideCharToMultiByte(1250, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(),
                                          static_cast<int>(out.size()), nullptr, &usedDefault);
    if (bytes <= 0 || usedDefault) return std::nullopt;
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

}  // namespace zv
