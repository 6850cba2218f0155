// The ports of a POSIX system, from /dev and sysfs.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/File.h"
#include "platform/PortList.h"
#include "platform/PortListSystem.h"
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

struct UsbDevice {
    std::string id;  // "0403:6001"
    std::string serialNumber;
    std::string description;  // "FTDI FT232R USB UART (0403:6001)"
};

// Manufacturer, product, ids and serial number of the USB device the tty hangs off: sysfs links the tty
// to its usb-serial port or USB interface, and the device with the ids is one or two levels above that.
UsbDevice UsbDeviceOf(const fs::path& sys, const std::string& ttyName) {
    std::error_code ec;
    fs::path dir = fs::canonical(sys / "class" / "tty" / ttyName / "device", ec);
    for (int up = 0; !ec && up < 4 && dir.has_relative_path(); ++up, dir = dir.parent_path()) {
        const std::string vendor = FirstLine(dir / "idVendor");
        if (vendor.empty()) continue;
        UsbDevice usb{vendor + ":" + FirstLine(dir / "idProduct"), FirstLine(dir / "serial"), {}};
        for (const char* file : {"manufacturer", "product"}) {
            const std::string part = FirstLine(dir / file);
            if (!part.empty()) usb.description += (usb.description.empty() ? "" : " ") + part;
        }
        usb.description += (usb.description.empty() ? "(" : " (") + usb.id + ")";
        return usb;
    }
    return {};
}

// The driver bound to the tty's device: the last part of its driver link.
std::string DriverOf(const fs::path& sys, const std::string& ttyName) {
    std::error_code ec;
    const fs::path driver = fs::read_symlink(sys / "class" / "tty" / ttyName / "device" / "driver", ec);
    return ec ? std::string() : driver.filename().string();
}

fs::path LatencyFile(const fs::path& sys, const std::string& ttyName) {
    return sys / "class" / "tty" / ttyName / "device" / "latency_timer";
}

std::optional<int> LatencyOf(const fs::path& sys, const std::string& ttyName) {
    const std::string text = FirstLine(LatencyFile(sys, ttyName));
    if (text.empty() || text.size() > 3 || !std::ranges::all_of(text, IsDigit)) return std::nullopt;
    return std::stoi(text);
}

// The tty a port name leads to: the name as written (/dev/ttyUSB0, COM1), else the first name sysfs knows
// along the links it goes through (/dev/serial/by-id/... leads to ../../ttyUSB0).
std::string TtyNameOf(std::string_view port, const fs::path& sys) {
    const fs::path device = DevicePathOf(port);
    fs::path at = device;
    std::error_code ec;
    for (int step = 0; step < 8; ++step) {
        if (fs::exists(sys / "class" / "tty" / at.filename(), ec)) return at.filename().string();
        if (!fs::is_symlink(at, ec)) break;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return device.filename().string();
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

std::vector<PortInfo> SystemSerialPorts(const PortListRoots& roots) {
    std::vector<PortInfo> ports;
    for (const Candidate& c : Candidates(roots)) {
        if (c.name.starts_with("ttyS") && HasNoUart(c.device, roots.sys, c.name)) continue;
        const UsbDevice usb = UsbDeviceOf(roots.sys, c.name);
        PortInfo info;
        info.device = c.device.string();
        info.byId = c.byId;
        info.description = usb.description;
        info.driver = DriverOf(roots.sys, c.name);
        info.usbId = usb.id;
        info.serialNumber = usb.serialNumber;
        info.latencyTimer = LatencyOf(roots.sys, c.name);
        ports.push_back(std::move(info));
    }
    return ports;
}

LatencyTimer ReadLatencyTimer(std::string_view port, const PortListRoots& roots) {
    const std::string tty = TtyNameOf(port, roots.sys);
    return {LatencyOf(roots.sys, tty), LatencyFile(roots.sys, tty).string(), {}, false};
}

LatencyTimer WriteLatencyTimer(std::string_view port, int milliseconds, const PortListRoots& roots) {
    LatencyTimer timer = ReadLatencyTimer(port, roots);
    if (!timer.milliseconds) return timer;
    // The driver reads the number as text (as "echo 1 >" writes it); a refusal leaves the old value.
    const std::string text = std::to_string(milliseconds) + "\n";
    const int fd = ::open(timer.location.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written != static_cast<ssize_t>(text.size())) error = written < 0 ? errno : EIO;
        if (::close(fd) != 0 && error == 0) error = errno;
    }
    if (error != 0) {
        timer.error = ErrnoText(timer.location, error);
        timer.needsRights = error == EACCES || error == EPERM;
        return timer;
    }
    timer.milliseconds = LatencyOf(roots.sys, TtyNameOf(port, roots.sys));
    return timer;
}

LatencyTimerRules SystemLatencyTimerRules() {
    return {"root", "run it with sudo", false, true};
}

}  // namespace zv
