#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>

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
    iconv_t Handle() const { return cd_; }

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
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(conv.Handle(), &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An undefined byte: replace it and go on behind it.
            out += Replacement;
            ++in;
            --inLeft;
        }
    }
    return out;
}

std::optional<std::string> Utf8ToCp1250(std::string_view utf8) {
    Converter conv("CP1250", "UTF-8");
    if (!conv.Valid()) return std::nullopt;
    std::string out;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[256];
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(conv.Handle(), &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        // EILSEQ: no valid UTF-8, or a character outside the code page; EINVAL: a character cut short.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    return out;
}

}  // namespace zv
