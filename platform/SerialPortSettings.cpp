// The parts of the serial port that every system shares: reading line settings and splitting a port
// name from them. What a system can actually set up is asked of its backend (BaudSupported).

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/AsciiCase.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"

namespace zv {
namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Digits only: no sign, no blanks, no leading zero.
std::optional<std::uint32_t> ParseNumber(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> ParseBaud(std::string_view s) {
    const auto baud = ParseNumber(s);
    if (!baud || !BaudSupported(*baud)) return std::nullopt;
    return baud;
}

std::optional<char> ParseParity(std::string_view s) {
    if (s.size() != 1) return std::nullopt;
    const char p = LowerAscii(s.front());
    if (std::string_view("neoms").find(p) == std::string_view::npos) return std::nullopt;
    return p;
}

std::optional<int> ParseDataBits(std::string_view s) {
    const auto bits = ParseNumber(s);
    if (!bits || *bits < 5 || *bits > 8) return std::nullopt;
    return static_cast<int>(*bits);
}

std::optional<int> ParseStopBits(std::string_view s) {
    if (s == "1") return 1;
    if (s == "1.5" || s == "2") return 2;
    return std::nullopt;
}

// "115200,n,8,1", with blanks allowed around each field.
std::optional<LineSettings> ParseCommaForm(std::string_view text) {
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',');
        if ((comma == std::string_view::npos) != (i == 3)) return std::nullopt;
        fields[i] = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    const auto baud = ParseBaud(fields[0]);
    const auto parity = ParseParity(fields[1]);
    const auto data = ParseDataBits(fields[2]);
    const auto stop = ParseStopBits(fields[3]);
    if (!baud || !parity || !data || !stop) return std::nullopt;
    return LineSettings{*baud, *parity, *data, *stop};
}

// "baud=115200 parity=N data=8 stop=1", keys in any order; baud is required, the others default.
std::optional<LineSettings> ParseKeyForm(std::string_view text) {
    static constexpr std::string_view Ignored[] = {"to", "xon", "odsr", "octs", "dtr", "rts", "idsr"};
    LineSettings line;
    bool seen[4] = {};
    // A key given twice or with a value out of range spoils the whole text.
    auto set = [&](int index, auto parsed, auto& field) {
        if (!parsed || seen[index]) return false;
        seen[index] = true;
        field = *parsed;
        return true;
    };
    auto ignored = [](std::string_view key) {
        return std::ranges::any_of(Ignored, [&](std::string_view k) { return EqualIgnoringCase(key, k); });
    };
    while (!(text = Trim(text)).empty()) {
        const std::string_view token = text.substr(0, text.find_first_of(" \t"));
        text.remove_prefix(token.size());
        const std::size_t eq = token.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = token.substr(0, eq);
        const std::string_view value = token.substr(eq + 1);
        bool ok = false;
        if (EqualIgnoringCase(key, "baud")) {
            ok = set(0, ParseBaud(value), line.baud);
        } else if (EqualIgnoringCase(key, "parity")) {
            ok = set(1, ParseParity(value), line.parity);
        } else if (EqualIgnoringCase(key, "data")) {
            ok = set(2, ParseDataBits(value), line.dataBits);
        } else if (EqualIgnoringCase(key, "stop")) {
            ok = set(3, ParseStopBits(value), line.stopBits);
        } else {
            ok = ignored(key);
        }
        if (!ok) return std::nullopt;
    }
    if (!seen[0]) return std::nullopt;
    return line;
}

}  // namespace

std::optional<LineSettings> ParseLineSettings(std::string_view text) {
    text = Trim(text);
    if (text.find('=') != std::string_view::npos) return ParseKeyForm(text);
    return ParseCommaForm(text);
}

namespace {

// What follows the last ':' is taken for line settings when it has their shape: nothing at all, a rate
// followed by commas ("115200,n,8,1") or keys ("baud=9600 ..."). Anything else belongs to the name, so
// that device names with colons (/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0) stay whole.
bool ReadsAsLineSettings(std::string_view text) {
    text = Trim(text);
    if (text.empty() || text.find('=') != std::string_view::npos) return true;
    return std::isdigit(static_cast<unsigned char>(text.front())) && text.find(',') != std::string_view::npos;
}

}  // namespace

PortSpec SplitPortSettings(std::string_view portSettings) {
    std::string_view name = portSettings, settings;
    const std::size_t colon = portSettings.rfind(':');
    if (colon != std::string_view::npos && colon > 0 && ReadsAsLineSettings(portSettings.substr(colon + 1))) {
        name = portSettings.substr(0, colon);
        settings = portSettings.substr(colon + 1);
    }
    return PortSpec{DevicePathOf(name), std::string(name), std::string(settings)};
}

std::string DescribePort(const PortSpec& port) {
    if (port.name == port.device) return port.name;
    return port.name + " (" + port.device + ")";
}

std::optional<unsigned> ComPortNumber(std::string_view name) {
    if (name.size() <= 3 || !EqualIgnoringCase(name.substr(0, 3), "COM")) return std::nullopt;
    const auto n = ParseNumber(name.substr(3));
    if (!n || *n < 1) return std::nullopt;
    return *n;
}

}  // namespace zv
