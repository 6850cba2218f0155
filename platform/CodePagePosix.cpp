#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace zv {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

class Converter {
public:
    Converter(const char* to = "UTF-8", const char* from = "CP1250") : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Appends the converted text to `out`. A byte sequence it cannot convert ends the conversion with
    // false, unless a replacement is given: that then stands for its first byte and the rest goes on.
    bool Convert(std::string_view text, std::string& out, std::optional<std::string_view> replacement) {
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char buffer[256];
        while (inLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
            out.append(buffer, sizeof buffer - dstLeft);
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
                if (!replacement) return false;
                out += *replacement;
                ++in;
                --inLeft;
            }
        }
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string Cp1250ToUtf8(std::string_view text) {
    std::string out;
    Converter conv;
    if (!conv.Valid()) {
        // Without the converter, keep ASCII and mark the rest.
        for (char c : text)
            out += (static_cast<unsigned char>(c) < 0x80) ? std::string(1, c) : std::string(Replacement);
        return out;
    }
    // An undefined byte is replaced and the conversion goes on behind it.
    conv.Convert(text, out, Replacement);
    return out;
}

std::optional<std::string> Utf8ToCp1250(std::string_view utf8) {
    Converter conv("CP1250", "UTF-8");
    if (!conv.Valid()) return std::nullopt;
    std::string out;
    // No valid UTF-8, a character outside the code page or one cut short: no conversion.
    if (!conv.Convert(utf8, out, std::nullopt)) return std::nullopt;
    return out;
}

}  // namespace zv
