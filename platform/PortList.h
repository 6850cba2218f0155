#pragma once
// The serial ports of this machine, for the port chooser and `zvtool ports`. PortList.cpp tries each port
// and sorts them; which ports there are is the system's to say: PortListPosix.cpp looks at /dev and sysfs,
// PortListWin32.cpp at the registry and the system's COM names.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct PortInfo {
    std::string device;        // the path to open, e.g. /dev/ttyUSB0
    std::string byId;          // /dev/serial/by-id/... when such a link names it, else empty
    std::string description;   // "FTDI FT232R USB UART (0403:6001)" for a USB adapter, else empty
    bool openableNow = false;  // it could be opened exclusively just now
    std::string openError;     // why not, with the system's reason, when it could not
    // The adapter behind the port, where the system tells it.
    std::string driver;        // "ftdi_sio", "cdc_acm", "serial8250"; on Windows its service, "FTSER2K"
    std::string usbId;         // vendor:product of a USB adapter, "0403:6001"
    std::string serialNumber;  // the USB device's serial number, where it has one
    std::optional<int> latencyTimer;  // the adapter's latency timer in ms, where it has one (see below)
};

// Where to look; tests point these at folders of their own. Windows keeps its ports in the registry, which
// has no second copy to point at.
#ifdef _WIN32
struct PortListRoots {};
#else
struct PortListRoots {
    std::filesystem::path dev = "/dev";
    std::filesystem::path sys = "/sys";
};
#endif

// The ports this system names, each tried once without waiting and without touching its line settings, in
// natural order. On POSIX these are the candidate devices (ttyS*, ttyUSB*, ttyACM*, ttyAMA*, rfcomm* and
// whatever /dev/serial/by-id names), leaving out ttyS ports without a UART behind them; on Windows the
// names the serial drivers register and the COM names the system knows.
std::vector<PortInfo> ListSerialPorts(const PortListRoots& roots = {});

// The latency timer of a USB-serial adapter: how long the adapter holds received bytes that do not fill
// its buffer before it passes them on (16 ms for FTDI chips unless set otherwise). A 24-byte reply never
// fills the buffer, so every reply waits for the timer. Linux keeps it in the usb-serial device's
// latency_timer in sysfs; Windows in the LatencyTimer value of the port's Device Parameters key under
// FTDI's enumerator (FTDIBUS). Other drivers keep none.
struct LatencyTimer {
    std::optional<int> milliseconds;  // empty: the system keeps no timer for this port
    std::string location;             // the file or registry key that holds it
    std::string error;                // why it could not be read or written, with the system's reason
    bool needsRights = false;         // the system refused the change for want of rights
};
inline constexpr int LongestLatencyTimer = 255;

LatencyTimer ReadLatencyTimer(std::string_view port, const PortListRoots& roots = {});
// Sets the timer (1-255 ms). Writing needs root on Linux and an administrator on Windows, where the driver
// takes the new value only once the adapter is plugged in again.
LatencyTimer WriteLatencyTimer(std::string_view port, int milliseconds, const PortListRoots& roots = {});

// How this system treats the timer.
struct LatencyTimerRules {
    std::string_view whoMayChange;  // "root", "an administrator"
    std::string_view howToBecome;   // how to run zvtool as such
    bool takenOnReplug;             // the driver takes a new value when the adapter is plugged in again
    // Opening a port asks its driver for low-latency mode (Linux's ASYNC_LOW_LATENCY, which FTDI's driver
    // takes as a 1 ms timer): the timer above then holds only for programs that do not.
    bool lowLatencyOnOpen;
};
LatencyTimerRules SystemLatencyTimerRules();

// What the port is, as the system tells it, for a list a user picks from: the adapter's description (without
// the port's own name, which Windows adds to it), else "USB vendor:product", else nothing.
std::string PortDescription(const PortInfo& port);

// Name order that reads numbers as numbers: ttyS2 before ttyS10.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace zv
