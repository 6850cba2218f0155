/*
 * Reads and writes the remembered-port file. ReadRememberedPort opens it with a size cap, reads it
 * whole and takes the first line that starts with the key, keeping the value only if
 * UsablePortName accepts it. RememberPort creates the folder, then writes a comment line and the
 * key line through a replacement file; Commit is reached only after Open and Write have both
 * succeeded.
 */
#include "app/RememberedPort.h"

#include <cstddef>
#include <span>
#include <system_error>

#include "platform/File.h"

namespace zv {
namespace {

constexpr std::string_view PortKey = "port=";
// What the program writes is a few dozen bytes; anything much larger is not its file.
constexpr std::uint64_t LargestSettingsFile = 4096;
// Longer than any device path or COM name a port chooser lists.
constexpr std::size_t LongestPortName = 255;

// Checks only the shape of each sequence. A lead byte of 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx
// gives a length of 1 to 4, and every following byte must be 10xxxxxx. A stray continuation byte,
// or a sequence cut off at the end, gives false.
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

bool UsablePortName(std::string_view name) {
    if (name.empty() || name.size() > LongestPortName || !IsUtf8(name)) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass here because IsUtf8 has already checked them; this loop rejects
        // control bytes such as tab, CR and LF, and DEL.
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadRememberedPort(const std::filesystem::path& folder) {
    InputFile file;
    if (!file.Open(folder / RememberedPortFileName, LargestSettingsFile)) return std::nullopt;
    std::string text(static_cast<std::size_t>(file.Size()), '\0');
    // A short read counts as no remembered port, not as a partial value.
    if (file.Read(std::as_writable_bytes(std::span(text))) != text.size()) return std::nullopt;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The first line starting with the key decides: comment lines are passed over, but a bad
        // value here returns nothing without searching later lines. Example: "#
        // note\r\nport=COM5\r\n" gives "COM5" once the CR is stripped.
        if (line.starts_with(PortKey)) {
            line.remove_prefix(PortKey.size());
            if (!UsablePortName(line)) return std::nullopt;
            return std::string(line);
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool RememberPort(const std::filesystem::path& folder, std::string_view name, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error != nullptr) *error = ErrorCodeText(folder, ec);
        return false;
    }
    const std::string text =
        "# progzv: the serial port last confirmed in the port chooser, opened at the next "
        "start\nport=" +
        std::string(name) + "\n";
    ReplacementFile file;
    if (!file.Open(folder / RememberedPortFileName) || !file.Write(std::as_bytes(std::span(text))) ||
        !file.Commit()) {
        if (error != nullptr) *error = file.Error();
        return false;
    }
    return true;
}

}  // namespace zv
