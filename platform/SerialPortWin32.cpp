// The serial port through the Win32 communications API. The read timeouts are the system's own
// COMMTIMEOUTS, whose interval / multiplier / constant rules the link was written against.
#include <windows.h>

#include <algorithm>

#include "platform/AsciiCase.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"
#include "platform/Win32Text.h"

namespace zv {

constexpr std::string_view DevicePrefix = "\\\\.\\";

// "COM3" for "\\.\COM3": messages name the port as the user wrote it.
std::string ShownPortName(const std::string& device) {
    return device.starts_with(DevicePrefix) ? device.substr(DevicePrefix.size()) : device;
}

bool SamePort(const std::string& a, const std::string& b) {
    // The object manager's names ignore letter case; "\\.\" (or "\\?\") only says where to look them up.
    const auto bare = [](std::string_view name) {
        const auto separator = [](char c) { return c == '\\' || c == '/'; };
        if (name.size() > 4 && separator(name[0]) && separator(name[1]) &&
            (name[2] == '.' || name[2] == '?') && separator(name[3]))
            name.remove_prefix(4);
        return name;
    };
    return EqualIgnoringCase(bare(a), bare(b));
}

namespace {

// The rates the drivers are commonly built for: the CBR_ values and the usual higher ones.
constexpr std::uint32_t BaudRates[] = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,   2400,   4800,
    9600,   14400,  19200,   38400,   56000,   57600,   115200,  128000,  230400,  256000, 460800, 500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

COMMTIMEOUTS ToSystem(const PortTimeouts& t) {
    return COMMTIMEOUTS{t.readInterval, t.readTotalMultiplier, t.readTotalConstant, t.writeTotalMultiplier,
                        t.writeTotalConstant};
}

PortTimeouts FromSystem(const COMMTIMEOUTS& t) {
    return PortTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                        t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

class Win32SerialPort final : public SerialPort {
public:
    Win32SerialPort(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {
        // What the port was set to when it was found, so that closing leaves it so.
        savedState_.DCBlength = sizeof savedState_;
        haveState_ = GetCommState(handle_, &savedState_) != 0;
        COMMTIMEOUTS t{};
        haveTimeouts_ = GetCommTimeouts(handle_, &t) != 0;
        savedTimeouts_ = t;
        timeouts_ = applied_ = FromSystem(t);
    }
    ~Win32SerialPort() override {
        if (haveState_) SetCommState(handle_, &savedState_);
        if (haveTimeouts_) SetCommTimeouts(handle_, &savedTimeouts_);
        CloseHandle(handle_);
    }
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    const PortTimeouts& Timeouts() const override { return timeouts_; }
    // The timeouts reach the driver when a read or a write needs them. The link sets its reply timeouts
    // before each reply and zero timeouts after it, so that between two replies the port would be told
    // twice for nothing; each call is a round trip to the driver (and under Wine to its server).
    bool SetTimeouts(const PortTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }
    // Now, so that a port that takes no timeouts is known at once.
    bool ApplyTimeouts() {
        COMMTIMEOUTS t = ToSystem(timeouts_);
        if (!SetCommTimeouts(handle_, &t)) return false;
        applied_ = timeouts_;
        return true;
    }
    bool Flush() override { return FlushFileBuffers(handle_) != 0; }
    std::size_t Write(std::span<const std::byte> src) override {
        if ((timeouts_.writeTotalMultiplier != applied_.writeTotalMultiplier ||
             timeouts_.writeTotalConstant != applied_.writeTotalConstant) &&
            !ApplyTimeouts()) {
            return 0;
        }
        std::size_t sent = 0;
        while (sent < src.size()) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(src.size() - sent, 1u << 20));
            if (!WriteFile(handle_, src.data() + sent, chunk, &n, nullptr)) {
                // A write timeout ends the call with fewer bytes and no error; an error other than a line
                // error's abort is the end of the line.
                if (GetLastError() != ERROR_OPERATION_ABORTED) lineFailed_ = true;
                break;
            }
            if (n == 0) break;
            sent += n;
        }
        return sent;
    }
    std::size_t Read(std::span<std::byte> dst) override {
        if (dst.empty()) return 0;
        if ((timeouts_.readInterval != applied_.readInterval ||
             timeouts_.readTotalMultiplier != applied_.readTotalMultiplier ||
             timeouts_.readTotalConstant != applied_.readTotalConstant) &&
            !ApplyTimeouts()) {
            return 0;
        }
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(dst.size(), 1u << 20));
        // One call: the system ends it as the timeouts say; silence is a success with no byte.
        if (!ReadFile(handle_, dst.data(), want, &n, nullptr)) {
            // A line error (framing, overrun) aborts the read until it is cleared; anything else (the
            // adapter pulled out, the driver gone) is the end of the line.
            if (GetLastError() != ERROR_OPERATION_ABORTED) lineFailed_ = true;
            DWORD errors = 0;
            if (!ClearCommError(handle_, &errors, nullptr)) lineFailed_ = true;
        } else if (n == 0) {
            // Silence, or a port whose device is gone: only the latter refuses its status.
            DWORD errors = 0;
            if (!ClearCommError(handle_, &errors, nullptr)) lineFailed_ = true;
        }
        return n;
    }
    bool LineFailed() const override { return lineFailed_; }
    const std::string& Path() const override { return path_; }
    HANDLE Handle() const { return handle_; }

private:
    HANDLE handle_;
    std::string path_;
    PortTimeouts timeouts_;
    PortTimeouts applied_;  // what the driver has
    DCB savedState_{};
    COMMTIMEOUTS savedTimeouts_{};
    bool haveState_ = false;
    bool haveTimeouts_ = false;
    bool lineFailed_ = false;
};

PortOpen OpenFailure(const std::string& device, DWORD error) {
    const std::string why = ShownPortName(device) + ": " + SystemErrorText(error);
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return {nullptr, PortError::Busy, why + " (held by another program)"};
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_BAD_NETPATH:
            return {nullptr, PortError::NoSuchDevice, why};
        default:
            return {nullptr, PortError::Other, why};
    }
}

// Empty on success, else why the line settings were not applied.
std::string ApplyLineSettings(HANDLE handle, const std::string& device, const LineSettings& line) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) return ShownPortName(device) + ": " + SystemErrorText(GetLastError());
    if (!BuildLineDcb(line, dcb)) {
        return ShownPortName(device) +
               ": the system did not take the line settings: " + SystemErrorText(GetLastError());
    }
    const DWORD baud = dcb.BaudRate;
    if (!SetCommState(handle, &dcb)) return ShownPortName(device) + ": " + SystemErrorText(GetLastError());
    DCB now{};
    now.DCBlength = sizeof now;
    if (GetCommState(handle, &now) && now.BaudRate != baud) {
        return ShownPortName(device) + ": the driver did not take the baud rate";
    }
    return {};
}

}  // namespace

bool BuildLineDcb(const LineSettings& line, DCB& dcb) {
    // The settings as the system reads the text "115200,n,8,1": rate, data and stop bits, and, since the
    // text names no handshake, DTR and RTS raised while the port is open (a Dorvat or a cable may draw
    // its power from them). The rest of the block stays as the driver had it.
    const std::string text = std::to_string(line.baud) + ",n," + std::to_string(line.dataBits) + "," +
                             std::to_string(line.stopBits == 2 ? 2 : 1);
    if (!BuildCommDCBA(text.c_str(), &dcb)) return false;
    dcb.fBinary = TRUE;   // frames are binary; no end-of-file character
    dcb.fParity = FALSE;  // parity is always off, whatever the settings asked for
    dcb.Parity = NOPARITY;
    dcb.fOutxCtsFlow = FALSE;     // the cable wires no handshake; CTS must not stall the output
    dcb.fOutxDsrFlow = FALSE;     // nor DSR
    dcb.fDsrSensitivity = FALSE;  // bytes count whatever DSR says
    dcb.fOutX = FALSE;            // 0x11 and 0x13 are data here, never flow control
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;     // a byte with a framing error reaches the reader as it came
    dcb.fNull = FALSE;          // zero bytes are data
    dcb.fAbortOnError = FALSE;  // one line error must not stall every later read until it is cleared
    return true;
}

bool BaudSupported(std::uint32_t baud) {
    return std::ranges::find(BaudRates, baud) != std::end(BaudRates);
}

std::string DevicePathOf(std::string_view name) {
    // The device namespace reaches COM10 and above too, which the plain name does not.
    if (const auto n = ComPortNumber(name)) return std::string(DevicePrefix) + "COM" + std::to_string(*n);
    return std::string(name);
}

PortOpen OpenSerialPortAsIs(const std::string& device) {
    const std::wstring path = Widen(DevicePathOf(device));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return NotASerialPort(device);
    }
    // No sharing: a port held elsewhere fails here as busy, and nobody else gets this one while it is open.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return OpenFailure(device, GetLastError());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb)) {
        CloseHandle(handle);
        return NotASerialPort(device);
    }
    return {std::make_unique<Win32SerialPort>(handle, device), PortError::None, {}};
}

std::string SetUpLine(SerialPort& opened, const std::string& device, const LineSettings& line) {
    auto& port = static_cast<Win32SerialPort&>(opened);
    if (std::string why = ApplyLineSettings(port.Handle(), device, line); !why.empty()) return why;
    // Whatever came before the program opened the port is not a reply.
    PurgeComm(port.Handle(), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    DWORD errors = 0;
    ClearCommError(port.Handle(), &errors, nullptr);
    // Reads wait for every byte until the link sets its own timeouts; the write timeouts stay as found.
    PortTimeouts timeouts = port.Timeouts();
    timeouts.readInterval = timeouts.readTotalMultiplier = timeouts.readTotalConstant = 0;
    if (!port.SetTimeouts(timeouts) || !port.ApplyTimeouts()) {
        return ShownPortName(device) + ": " + SystemErrorText(GetLastError());
    }
    return {};
}

}  // namespace zv
