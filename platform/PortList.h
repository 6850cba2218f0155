#pragma once
// The serial ports of this machine, for the port chooser and `zvtool ports`. PortListPosix.cpp looks at
// /dev and sysfs; another system gets a file of its own beside it.

#include <filesystem>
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
};

// Where to look; tests point these at folders of their own.
struct PortListRoots {
    std::filesystem::path dev = "/dev";
    std::filesystem::path sys = "/sys";
};

// The candidate devices (ttyS*, ttyUSB*, ttyACM*, ttyAMA*, rfcomm* and whatever /dev/serial/by-id names),
// each tried once without waiting and without touching its line settings, in natural order. ttyS ports
// without a UART behind them are left out.
std::vector<PortInfo> ListSerialPorts(const PortListRoots& roots = {});

// Name order that reads numbers as numbers: ttyS2 before ttyS10.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace zv
