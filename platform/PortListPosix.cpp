#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/PortList.h"
#include "platform/SerialPort.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsCandidateName(std::string_view name) {
    static constexpr std::string_view Prefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};
    return std::ranges::any_of(Prefixes, [&](std::string_view prefix) {
        return name.size() > prefix.size() && name.starts_with(prefix) &&
               std::ranges::all_of(name.substr(prefix.size()), IsDigit);
    });
}

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Manufacturer, product and ids of the USB device the tty hangs off: sysfs links the tty to its
// usb-serial port or USB interface, and the device with the ids is one or two levels above that.
std::string UsbDescription(const fs::path& sys, const std::string& ttyName) {
    std::error_code ec;
    fs::path dir = fs::canonical(sys / "class" / "tty" / ttyName / "device", ec);
    for (int up = 0; !ec && up < 4 && dir.has_relative_path(); ++up, dir = dir.parent_path()) {
        const std::string vendor = FirstLine(dir / "idVendor");
        if (vendor.empty()) continue;
        std::string text;
        for (const char* file : {"manufacturer", "product"}) {
            const std::string part = FirstLine(dir / file);
            if (!part.empty()) text += (text.empty() ? "" : " ") + part;
        }
        return text + (text.empty() ? "" : " ") + "(" + vendor + ":" + FirstLine(dir / "idProduct") + ")";
    }
    return {};
}

// Most of ttyS0-31 on a PC have no UART behind them; their driver says so.
bool HasNoUart(const fs::path& device, const fs::path& sys, const std::string& ttyName) {
#if defined(__linux__)
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        serial_struct info{};
        const bool told = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
        ::close(fd);
        if (told) return info.type == PORT_UNKNOWN;
    }
#endif
    // sysfs shows the same type to users who may not open the device.
    return FirstLine(sys / "class" / "tty" / ttyName / "type") == "0";
}

struct Candidate {
    fs::path device;   // as found, to open
    fs::path target;   // what it resolves to, so that a by-id link finds it
    std::string name;  // the tty's name in sysfs
    std::string byId;
};

std::vector<fs::path> Entries(const fs::path& dir) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    std::ranges::sort(
        entries, [](const fs::path& a, const fs::path& b) { return NaturalLess(a.native(), b.native()); });
    return entries;
}

// The device a path names, when it resolves to a character device.
std::optional<fs::path> DeviceTarget(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    if (ec || !fs::is_character_file(target, ec)) return std::nullopt;
    return target;
}

std::vector<Candidate> Candidates(const PortListRoots& roots) {
    std::vector<Candidate> found;
    for (const fs::path& path : Entries(roots.dev)) {
        const std::string name = path.filename().string();
        if (!IsCandidateName(name)) continue;
        if (auto target = DeviceTarget(path)) found.push_back({path, std::move(*target), name, {}});
    }
    for (const fs::path& link : Entries(roots.dev / "serial" / "by-id")) {
        const auto target = DeviceTarget(link);
        if (!target) continue;
        const auto same = std::ranges::find(found, *target, &Candidate::target);
        if (same == found.end()) {
            found.push_back({*target, *target, target->filename().string(), link.string()});
        } else if (same->byId.empty()) {
            same->byId = link.string();
        }
    }
    return found;
}

}  // namespace

std::vector<PortInfo> ListSerialPorts(const PortListRoots& roots) {
    std::vector<PortInfo> ports;
    for (const Candidate& c : Candidates(roots)) {
        if (c.name.starts_with("ttyS") && HasNoUart(c.device, roots.sys, c.name)) continue;
        PortInfo info{c.device.string(), c.byId, UsbDescription(roots.sys, c.name), false, {}};
        // Open and close at once, as the port chooser always did; a port in use says why.
        const PortOpen probe = OpenSerialPortAsIs(info.device);
        info.openableNow = probe.Ok();
        info.openError = probe.message;
        ports.push_back(std::move(info));
    }
    std::ranges::sort(ports,
                      [](const PortInfo& a, const PortInfo& b) { return NaturalLess(a.device, b.device); });
    return ports;
}

}  // namespace zv
