#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/File.h"
#include "platform/PortLock.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"
#include "platform/Signals.h"
#include "platform/SystemCalls.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

struct BaudRate {
    std::uint32_t baud;
    speed_t speed;
};

// Only the rates termios can name; the driver is never asked for a custom divisor.
constexpr BaudRate BaudRates[] = {
    {50, B50},           {75, B75},   {110, B110},   {134, B134},   {150, B150},   {200, B200},
    {300, B300},         {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800},
#ifdef B7200
    {7200, B7200},
#endif
    {9600, B9600},
#ifdef B14400
    {14400, B14400},
#endif
    {19200, B19200},
#ifdef B28800
    {28800, B28800},
#endif
    {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B76800
    {76800, B76800},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<speed_t> SpeedOf(std::uint32_t baud) {
    for (const BaudRate& rate : BaudRates) {
        if (rate.baud == baud) return rate.speed;
    }
    return std::nullopt;
}

Deadline TotalDeadline(Clock::time_point start, std::uint32_t multiplier, std::uint32_t constant,
                       std::size_t count) {
    if (multiplier == 0 && constant == 0) return std::nullopt;
    // Far beyond any use, and small enough that the clock cannot overflow.
    constexpr std::uint64_t Longest = 1000ull * 3600 * 24 * 365;
    const std::uint64_t perByte = count > Longest / std::max<std::uint64_t>(multiplier, 1)
                                      ? Longest
                                      : std::uint64_t{multiplier} * count;
    const std::uint64_t ms = std::min(Longest, perByte + constant);
    return start + std::chrono::milliseconds(ms);
}

Deadline Earlier(Deadline a, Deadline b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

enum class Wait { Ready, TimedOut, HungUp, Failed };

// Waits for the event until the deadline (none: for ever).
Wait WaitFor(int fd, WaitEvent event, Deadline deadline) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto left = *deadline - Sys().now();
            if (left <= Clock::duration::zero()) return Wait::TimedOut;
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeoutMs = static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
        }
        unsigned found = 0;
        const int n = Sys().poll(fd, event, found, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Wait::Failed;
        if (n == 0) continue;  // the deadline is tested again above
        if ((found & event) != 0) return Wait::Ready;
        return Wait::HungUp;  // a hang-up or an error alone
    }
}

// What the port was like before this program changed it, to be put back when the port is closed.
struct FoundState {
    std::optional<termios> line;     // the line settings at open
    bool changedLine = false;        // this program applied its own
    bool setExclusive = false;       // this program, not another, made the tty exclusive
    std::optional<int> serialFlags;  // the driver's flags before low latency was asked for
};

// Puts back what the program changed: the line settings, the driver's options, the exclusive flag. Only
// async-signal-safe calls, so that a signal that ends the program can do it too. TCSANOW: output that
// never drains (a device that went away) must not hold it up.
void PutBack(int fd, const FoundState& found) noexcept {
    if (found.changedLine && found.line) ::tcsetattr(fd, TCSANOW, &*found.line);
    if (found.serialFlags) Sys().setSerialFlags(fd, *found.serialFlags);
    // Another opener of the same tty would otherwise stay shut out; a flag another program set stays.
    if (found.setExclusive) ::ioctl(fd, TIOCNXCL);
}

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(int fd, std::string path, std::unique_ptr<PortLock> lock)
        : fd_(fd),
          path_(std::move(path)),
          lock_(std::move(lock)),
          undo_(&PosixSerialPort::PutBackOnStop, this) {}
    ~PosixSerialPort() override {
        {
            // The next program finds the port as this one found it.
            UndoOnStop::Hold hold(undo_);
            PutBack(fd_, found_);
            hold.Forget();
        }
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    const PortTimeouts& Timeouts() const override { return timeouts_; }
    bool SetTimeouts(const PortTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }
    bool Flush() override {
        while (::tcdrain(fd_) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    std::size_t Write(std::span<const std::byte> src) override;
    std::size_t Read(std::span<std::byte> dst) override;
    bool LineFailed() const override { return hungUp_; }
    const std::string& Path() const override { return path_; }
    int Fd() const { return fd_; }
    // What the port was like, changed only here: a stop puts it back, and must never see it half made.
    template <typename Change>
    auto ChangeFound(Change change) {
        UndoOnStop::Hold hold(undo_);
        return change(found_);
    }

private:
    int fd_;
    std::string path_;
    std::unique_ptr<PortLock> lock_;  // released after the descriptor is closed
    FoundState found_;
    PortTimeouts timeouts_;
    bool hungUp_ = false;  // once the line hung up, nothing more can come
    UndoOnStop undo_;      // a signal that ends the program puts the port back too

    static void PutBackOnStop(void* port) noexcept {
        const auto* self = static_cast<const PosixSerialPort*>(port);
        PutBack(self->fd_, self->found_);
    }
};

std::size_t PosixSerialPort::Write(std::span<const std::byte> src) {
    const Deadline deadline =
        TotalDeadline(Sys().now(), timeouts_.writeTotalMultiplier, timeouts_.writeTotalConstant, src.size());
    std::size_t sent = 0;
    while (sent < src.size()) {
        const std::ptrdiff_t n = Sys().write(fd_, src.data() + sent, src.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   WaitFor(fd_, WaitWritable, deadline) == Wait::Ready) {
            continue;
        } else {
            break;
        }
    }
    return sent;
}

std::size_t PosixSerialPort::Read(std::span<std::byte> dst) {
    if (dst.empty() || hungUp_) return 0;
    const Deadline total =
        TotalDeadline(Sys().now(), timeouts_.readTotalMultiplier, timeouts_.readTotalConstant, dst.size());
    const std::chrono::milliseconds interval(timeouts_.readInterval);
    Deadline gap;  // the interval runs from the last byte that came, not from the start
    std::size_t got = 0;
    while (got < dst.size()) {
        const std::ptrdiff_t n = Sys().read(fd_, dst.data() + got, dst.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (interval.count() > 0) gap = Sys().now() + interval;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Wait wait = WaitFor(fd_, WaitReadable, Earlier(total, gap));
            if (wait == Wait::Ready) continue;
            hungUp_ = wait == Wait::HungUp;
            break;
        }
        // End of file on a tty (VMIN is 1) or EIO: the line hung up or the adapter went away.
        hungUp_ = n == 0 || errno == EIO || errno == ENXIO || errno == ENODEV;
        break;
    }
    return got;
}

PortOpen OpenFailure(const std::string& device, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return {nullptr, PortError::PermissionDenied,
                    ErrnoText(device, error) + " (the user must be in the dialout group)"};
        case EBUSY:
        case EWOULDBLOCK:
            return {nullptr, PortError::Busy, ErrnoText(device, EBUSY) + " (held by another program)"};
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            return {nullptr, PortError::NoSuchDevice, ErrnoText(device, error)};
        default:
            return {nullptr, PortError::Other, ErrnoText(device, error)};
    }
}

tcflag_t CharacterSize(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// Empty on success, else why the line settings were not applied.
std::string ApplyLineSettings(int fd, const std::string& device, const LineSettings& line,
                              FoundState& found) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return ErrnoText(device, errno);
    found.line = tio;
    // Frames are binary: no line editing, echo, signal characters, CR/NL translation or output processing.
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);              // 0x11 and 0x13 are data here, never flow control
    tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK | ISTRIP);  // all 8 bits of every byte reach the reader
#ifdef CRTSCTS
    tio.c_cflag &= ~CRTSCTS;  // the cable wires no handshake; CTS must not stall the output
#endif
    tio.c_cflag &= ~HUPCL;              // closing must not drop DTR and RTS, which opening raised
    tio.c_cflag |= CLOCAL | CREAD;      // no carrier detect on the cable, and the receiver must be on
    tio.c_cflag &= ~(PARENB | PARODD);  // parity is always off, whatever the settings asked for
#ifdef CMSPAR
    tio.c_cflag &= ~CMSPAR;  // nor mark or space parity
#endif
    tio.c_cflag &= ~(CSIZE | CSTOPB);  // data and stop bits as the settings say
    tio.c_cflag |= CharacterSize(line.dataBits);
    if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
    // With VMIN 1 a nonblocking read of an empty queue says EAGAIN, so that 0 means a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;  // the read timeouts are poll() deadlines, not the driver's timer
    const speed_t speed = *SpeedOf(line.baud);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    found.changedLine = true;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return ErrnoText(device, errno);
    // tcsetattr succeeds when the driver took any part of the request, and a rate the adapter cannot make
    // may be dropped silently. (Data bits are not compared: a pty always keeps 8.)
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return ErrnoText(device, errno);
    if (::cfgetospeed(&now) != speed) {
        return device + ": the driver did not take the baud rate";
    }
    return {};
}

// A USB adapter's latency timer (16 ms by default) would otherwise hold back every reply by that much.
// A driver that keeps no such flag (a pseudo-terminal) or refuses it is used as it is: that only costs
// speed. What the driver had is put back when the port is closed, also by a stop.
void AskForLowLatency(int fd, FoundState& found) {
    int flags = 0;
    if (LowLatencyFlag == 0 || Sys().getSerialFlags(fd, flags) != 0) return;
    if ((flags & LowLatencyFlag) != 0) return;
    if (Sys().setSerialFlags(fd, flags | LowLatencyFlag) == 0) found.serialFlags = flags;
}

}  // namespace

bool BaudSupported(std::uint32_t baud) {
    return SpeedOf(baud).has_value();
}

// "COMn", as the program's users know their ports, names the n-th UART, /dev/ttyS(n-1).
std::string DevicePathOf(std::string_view name) {
    if (const auto n = ComPortNumber(name)) return "/dev/ttyS" + std::to_string(*n - 1);
    return std::string(name);
}

PortOpen OpenSerialPortAsIs(const std::string& device) {
    // Another program's lock file makes the port busy before it is even opened: opening some devices
    // already changes their modem lines.
    auto lock = std::make_unique<PortLock>();
    if (lock->Take(device, PortLockFolder()) == PortLock::Outcome::Held) {
        return {nullptr, PortError::Busy, ErrnoText(device, EBUSY) + " (held by " + lock->Holder() + ")"};
    }
    // Opening a serial device raises DTR and RTS (the kernel does so on every open while the line's speed
    // is not 0), as the Windows side asks for through its settings text: a Dorvat or a cable that draws
    // its power from those lines is awake for the first frame. HUPCL is cleared below, so closing leaves
    // them up.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EISDIR ? NotASerialPort(device) : OpenFailure(device, errno);
    // A regular file, /dev/null or any other device without a terminal's line is no serial port; asking
    // changes nothing on the device.
    if (!::isatty(fd)) {
        ::close(fd);
        return NotASerialPort(device);
    }
    // TIOCEXCL below does not keep root out; the lock does, and other serial programs test it too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return OpenFailure(device, error);
    }
    auto port = std::make_unique<PosixSerialPort>(fd, device, std::move(lock));
    port->ChangeFound([fd](FoundState& found) {
        int exclusive = 0;
#ifdef TIOCGEXCL
        if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0) exclusive = 0;
#endif
        // A driver that refuses exclusive mode leaves the flag as it found it; the lock still holds.
        found.setExclusive = exclusive == 0 && ::ioctl(fd, TIOCEXCL) == 0;
    });
    return {std::move(port), PortError::None, {}};
}

std::string ShownPortName(const std::string& device) {
    return device;
}

namespace {

// What a port's path leads to: the device number of a device, the file of anything else that exists,
// else the path itself, absolute and without "." and "..".
std::string PortIdentity(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "device " + std::to_string(info.st_rdev);
        return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(device, ec).lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return "path " + path.string();
}

}  // namespace

bool SamePort(const std::string& a, const std::string& b) {
    return PortIdentity(a) == PortIdentity(b);
}

std::string SetUpLine(SerialPort& opened, const std::string& device, const LineSettings& line) {
    auto& port = static_cast<PosixSerialPort&>(opened);
    const int fd = port.Fd();
    std::string why =
        port.ChangeFound([&](FoundState& found) { return ApplyLineSettings(fd, device, line, found); });
    if (!why.empty()) return why;
    port.ChangeFound([fd](FoundState& found) { AskForLowLatency(fd, found); });
    ::tcflush(fd, TCIOFLUSH);  // whatever came before the program opened the port is not a reply
    return {};
}

}  // namespace zv
