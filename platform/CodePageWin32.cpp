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

}  // namespace zv
