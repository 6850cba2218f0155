// What every system's port list shares: each port the system names is tried once, then the list is put in
// natural order. Which ports there are is the system's to say (PortListPosix.cpp, PortListWin32.cpp).
#include "platform/PortList.h"

#include <algorithm>

#include "platform/PortListSystem.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"

namespace zv {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::vector<PortInfo> ListSerialPorts(const PortListRoots& roots) {
    std::vector<PortInfo> ports = SystemSerialPorts(roots);
    for (PortInfo& info : ports) {
        // Open and close at once, exclusively and without touching the settings, as the port chooser always
        // did; a port in use says why.
        const PortOpen probe = OpenSerialPortAsIs(info.device);
        info.openableNow = probe.Ok();
        info.openError = probe.message;
    }
    std::ranges::sort(ports,
                      [](const PortInfo& a, const PortInfo& b) { return NaturalLess(a.device, b.device); });
    return ports;
}

std::string PortDescription(const PortInfo& port) {
    std::string text = port.description;
    // "USB Serial Port (COM5)": the name stands before the description already.
    const std::string ownName = " (" + ShownPortName(port.device) + ")";
    if (text.ends_with(ownName)) text.resize(text.size() - ownName.size());
    // Ids alone, "(0403:6001)", where the adapter names neither its maker nor its product.
    if (!text.empty() && text != "(" + port.usbId + ")") return text;
    if (!port.usbId.empty()) return "USB " + port.usbId;
    return {};
}

bool NaturalLess(std::string_view a, std::string_view b) {
    auto digitsAt = [](std::string_view s, std::size_t from) {
        std::size_t end = from;
        while (end < s.size() && IsDigit(s[end]))
            ++end;
        return s.substr(from, end - from);
    };
    auto value = [](std::string_view digits) {
        return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::string_view x = digitsAt(a, i), y = digitsAt(b, j);
            const std::string_view vx = value(x), vy = value(y);
            if (vx.size() != vy.size()) return vx.size() < vy.size();
            if (vx != vy) return vx < vy;
            i += x.size();
            j += y.size();
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (i == a.size() && j == b.size()) return a < b;  // equal but for leading zeros
    return i == a.size();
}

}  // namespace zv
