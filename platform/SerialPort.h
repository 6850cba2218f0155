#pragma once
// One open serial port behind one interface. Each system opens and sets up its devices in a file of its own
// (SerialPortPosix.cpp with termios, SerialPortWin32.cpp with the communications API), chosen by CMake;
// SerialPort.cpp holds the shared open with line settings, SerialPortSettings.cpp reading the settings and
// splitting port names from them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv {

// Read timeouts in milliseconds, with the meaning the program's serial code has always relied on:
// - interval: the longest silence allowed between two bytes once the first has come (0: no limit);
// - total: multiplier * requested bytes + constant, for the whole read (both 0: no limit).
// All three read values 0 means "wait until every requested byte has come".
struct PortTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// Line settings from the text after the port name: "115200,n,8,1", "115200,n, 8, 1" (as the port
// chooser writes it) or "baud=115200 parity=N data=8 stop=1".
struct LineSettings {
    std::uint32_t baud = 115200;
    char parity = 'n';  // n, e, o, m, s
    int dataBits = 8;   // 5-8
    int stopBits = 1;   // 1 or 2 (1.5 is taken as 2)
};
std::optional<LineSettings> ParseLineSettings(std::string_view text);

// "NAME:SETTINGS" or "NAME": line settings follow the last ':' only when the text after it reads as line
// settings (empty, "115200,n,8,1", "baud=..."); otherwise the whole text is the name, so that names with
// colons (/dev/serial/by-path/...:1.0-port0) stay whole. A name is a device path, or "COMn" (any letter
// case), which DevicePathOf turns into the device this system knows by that name.
struct PortSpec {
    std::string device;  // the path that is opened
    std::string name;    // as written, for the port button
    std::string settings;
};
PortSpec SplitPortSettings(std::string_view portSettings);
std::string DevicePathOf(std::string_view name);
// The port for messages: its name, with the device after it when the two differ ("COM1 (/dev/ttyS0)").
std::string DescribePort(const PortSpec& port);
// Whether two devices (as DevicePathOf gives them) are one port as this system sees it. On Windows letter
// case and the device prefix "\\.\" do not matter (COM7, com7 and \\.\COM7 are one port). On POSIX a
// device reached through two paths is one port (COM1 and /dev/ttyS0, a link in /dev/serial/by-id and the
// tty it leads to): paths that exist are compared by the device or file they lead to, others as written,
// made absolute and without "." and "..".
bool SamePort(const std::string& a, const std::string& b);

enum class PortError {
    None,
    NoSuchDevice,      // no such file or device
    PermissionDenied,  // the user may not open it (not in the dialout group)
    Busy,              // another program holds it
    BadSettings,       // the line settings are not understood or not taken by the driver
    Other,
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual const PortTimeouts& Timeouts() const = 0;
    virtual bool SetTimeouts(const PortTimeouts& timeouts) = 0;
    // Waits until everything written has left.
    virtual bool Flush() = 0;
    // Returns the number of bytes written.
    virtual std::size_t Write(std::span<const std::byte> bytes) = 0;
    // Reads up to dst.size() bytes within the timeouts; returns how many came (0 on silence, a hang-up
    // or an error).
    virtual std::size_t Read(std::span<std::byte> dst) = 0;
    // Set once a read failed for another reason than silence: the line hung up, the adapter was pulled
    // out, the driver refused. Nothing more can be read then.
    virtual bool LineFailed() const { return false; }
    virtual const std::string& Path() const = 0;
};

struct PortOpen {
    std::unique_ptr<SerialPort> port;  // set when the device opened, even if its settings failed
    PortError error = PortError::None;
    std::string message;  // "/dev/ttyUSB0: Permission denied (the user must be in the dialout group)"

    bool Ok() const { return port != nullptr && error == PortError::None; }
};

// Opens the device exclusively (a second program sees it busy; on POSIX the port's UUCP lock file, see
// PortLock.h, is honoured and taken too), raw 8-bit, no flow control, modem lines left alone, parity
// forced to none whatever the settings say, then read timeouts all 0. Flushes the port before it
// returns. Closing the port puts back the line settings it had and clears the exclusive flag if this
// program set it.
PortOpen OpenSerialPort(const std::string& device, std::string_view settings);

// Opens the device exclusively as OpenSerialPort does, but leaves its line settings, buffers and driver
// options as they are: the port list tries whether a port is free without disturbing whoever uses it.
PortOpen OpenSerialPortAsIs(const std::string& device);

}  // namespace zv
