/*
 * Reads and writes the latency timer of a USB-serial adapter for the port-latency command, and
 * turns a slow timer into a warning before an upload. PortLatencyCommand reads the timer first,
 * then either reports it through ShowTimer or writes a new value through SetTimer, which reads it
 * back. SystemLatencyTimerRules tells each step how the system treats the timer: whether opening
 * asks for low latency, who may change it, and whether a replug is needed.
 */
#include "cli/PortLatency.h"

#include <algorithm>

#include "cli/Command.h"
#include "cli/Printable.h"
#include "cli/Text.h"
#include "link/FrameLink.h"

namespace zv {
namespace {

// One request and its reply on the line: 24 bytes each way, 10 bits a byte.
double FrameLineMs(std::uint32_t baud) {
    // Milliseconds for 2 × FrameSize bytes at 10 bits each, with max(baud, 1) so a zero baud never
    // divides by zero. With 24-byte frames at 115200 baud this is 480000 / 115200, about 4.2 ms.
    return 2.0 * FrameSize * 10 * 1000 / std::max<std::uint32_t>(baud, 1);
}

std::string NoTimerText(std::string_view portName) {
    return std::string(portName) +
           ": the system keeps no latency timer for this port (only FTDI's driver keeps one)";
}

int ShowTimer(const std::string& port, const LatencyTimer& timer, std::ostream& out) {
    const LatencyTimerRules rules = SystemLatencyTimerRules();
    // Dereferenced without a check: PortLatencyCommand calls this only once a value was read.
    const int ms = *timer.milliseconds;
    out << Printable(port) << ": latency timer " << ms << " ms (" << Printable(timer.location) << ")\n";
    // When opening the port asks for low latency, only that note is printed. Otherwise advice
    // follows only for a timer above TolerableLatencyTimer.
    if (rules.lowLatencyOnOpen) {
        out << "progzv and zvtool ask the driver for low-latency mode whenever they open the port, which "
               "FTDI's driver takes as a 1 ms timer; the value above holds for other programs.\n";
    } else if (ms > TolerableLatencyTimer) {
        out << "Every reply of an upload waits up to " << ms << " ms; " << LatencyFixAdvice(port, rules)
            << ".\n";
    }
    return ExitOk;
}

int SetTimer(const std::string& port, int was, int milliseconds, std::ostream& out, std::ostream& err,
             const PortListRoots& roots) {
    const LatencyTimerRules rules = SystemLatencyTimerRules();
    const LatencyTimer timer = WriteLatencyTimer(port, milliseconds, roots);
    if (!timer.error.empty()) {
        err << "zvtool: " << Printable(port)
            << ": the latency timer cannot be changed: " << Printable(timer.error);
        if (timer.needsRights)
            err << "; only " << rules.whoMayChange << " may change it: " << rules.howToBecome;
        err << "\n";
        return ExitFailed;
    }
    // An empty optional also compares unequal here, so a timer that no longer reads is reported as
    // reading "nothing".
    if (timer.milliseconds != milliseconds) {
        err << "zvtool: " << Printable(port) << ": the latency timer was written as " << milliseconds
            << " ms but reads "
            << (timer.milliseconds ? std::to_string(*timer.milliseconds) + " ms" : std::string("nothing"))
            << " (" << Printable(timer.location) << ")\n";
        return ExitFailed;
    }
    out << Printable(port) << ": latency timer set to " << milliseconds << " ms (was " << was << " ms) in "
        << Printable(timer.location) << "\n";
    if (rules.takenOnReplug)
        out << "Unplug the adapter and plug it in again: the driver takes the new value then.\n";
    return ExitOk;
}

}  // namespace

std::string SlowAdapterWarning(std::string_view portName, int timerMs, int frames, std::uint32_t baud,
                               const LatencyTimerRules& rules) {
    // Each reply waits up to the timer on top of the frame's time on the line.
    const double line = FrameLineMs(baud);
    // Seconds with this timer and with a 1 ms one. For example, 1000 frames with 4.2 ms on the
    // line and a 16 ms timer give 20.2 s against 5.2 s. The ratio is near 3.9, so the text says
    // "3.9 times as long as"; below 1.5 the cost is given as a percentage.
    const double slow = frames * (line + timerMs) / 1000, tuned = frames * (line + 1) / 1000;
    const double ratio = slow / tuned;
    const std::string cost = ratio < 1.5 ? FixedText((ratio - 1) * 100, 0) + "% longer than"
                                         : FixedText(ratio, 1) + " times as long as";
    return std::string(portName) + ": the USB adapter holds each reply up to its latency timer of " +
           std::to_string(timerMs) + " ms, so this upload takes about " + cost + " with 1 ms (about " +
           FixedText(slow, 0) + " s instead of " + FixedText(tuned, 0) + " s); " +
           LatencyFixAdvice(portName, rules);
}

void AdapterLatencyWarnings::Check(const PortSpec& port, int frames, std::uint32_t baud, std::ostream& err) {
    const LatencyTimerRules rules = SystemLatencyTimerRules();
    // The device is recorded before its timer is read, so each device is read at most once, even
    // when its timer cannot be read.
    if (rules.lowLatencyOnOpen || !checked_.insert(port.device).second) return;
    const LatencyTimer timer = ReadLatencyTimer(port.device, roots_);
    if (timer.milliseconds && *timer.milliseconds > TolerableLatencyTimer) {
        err << "zvtool: "
            << Printable(SlowAdapterWarning(port.name, *timer.milliseconds, frames, baud, rules)) << "\n";
    }
}

int PortLatencyCommand(const std::string& port, std::optional<int> milliseconds, std::ostream& out,
                       std::ostream& err, const PortListRoots& roots) {
    const LatencyTimer timer = ReadLatencyTimer(port, roots);
    if (!timer.milliseconds) {
        // Say whether it is a serial port at all before saying it has no timer: a name that is none (no
        // such device, a file, a folder, /dev/null) is refused as `send` refuses it.
        const PortOpen probe = OpenSerialPortAsIs(SplitPortSettings(port).device);
        // Only NoSuchDevice gives ExitPortFailed; any other probe result leads to the no-timer
        // message and ExitFailed.
        if (probe.error == PortError::NoSuchDevice) {
            err << "zvtool: " << Printable(probe.message) << "\n";
            return ExitPortFailed;
        }
        err << "zvtool: " << Printable(NoTimerText(port)) << (milliseconds ? "; there is nothing to set" : "")
            << "\n";
        return ExitFailed;
    }
    if (!milliseconds) return ShowTimer(port, timer, out);
    // The value read now becomes the "was" of SetTimer's report.
    return SetTimer(port, *timer.milliseconds, *milliseconds, out, err, roots);
}

}  // namespace zv
