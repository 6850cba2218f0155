#pragma once
// The latency timer of USB-serial adapters at the command line: `zvtool port-latency`, and what `send`
// says about a timer that slows the upload or explains a failure.

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "link/LinkFaultText.h"
#include "platform/PortList.h"
#include "platform/SerialPort.h"

namespace zv {

// A timer above this slows an upload noticeably.
inline constexpr int TolerableLatencyTimer = 2;

// zvtool port-latency PORT [MS]: shows the port's latency timer and, with MS (1-255), sets it. A port
// without a timer, or a change the system refuses, is ExitFailed; a name that is no serial port (none
// such, a file, a folder, a device that is no terminal) ExitPortFailed, as `send` gives.
int PortLatencyCommand(const std::string& port, std::optional<int> milliseconds, std::ostream& out,
                       std::ostream& err, const PortListRoots& roots = {});

// What a timer of `timerMs` costs an upload of `frames` frames at `baud`, and how to fix it.
std::string SlowAdapterWarning(std::string_view portName, int timerMs, int frames, std::uint32_t baud,
                               const LatencyTimerRules& rules);

// What `send` says about each port's adapter before the upload, once per port.
class AdapterLatencyWarnings {
public:
    explicit AdapterLatencyWarnings(const PortListRoots& roots = {}) : roots_(roots) {}
    // A line on `err` when the port's timer slows the upload; nothing for a port already warned of.
    void Check(const PortSpec& port, int frames, std::uint32_t baud, std::ostream& err);

private:
    PortListRoots roots_;
    std::set<std::string> checked_;
};

}  // namespace zv
