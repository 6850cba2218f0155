/*
 * Lists serial ports for the ports command, as a JSON array or as one line per port. Ports that
 * cannot be opened now are dropped unless all is set.
 */
#include "cli/Ports.h"

#include "cli/Json.h"
#include "cli/Printable.h"
#include "cli/Zvtool.h"

namespace zv {
namespace {

// The adapter behind the port: "driver ftdi_sio  USB 0403:6001  serial A50285BI  latency timer 16 ms",
// each part where the system tells it; the ids only when the description does not show them already.
std::string AdapterText(const PortInfo& p) {
    std::string text;
    // Joins the parts with two spaces; with no part known, the text is empty and PortsCommand
    // leaves it out.
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "  ") + part; };
    if (!p.driver.empty()) add("driver " + p.driver);
    // The USB id is skipped when the description already holds it in parentheses, such as
    // "(0403:6001)".
    if (!p.usbId.empty() && p.description.find("(" + p.usbId + ")") == std::string::npos)
        add("USB " + p.usbId);
    if (!p.serialNumber.empty()) add("serial " + p.serialNumber);
    if (p.latencyTimer) add("latency timer " + std::to_string(*p.latencyTimer) + " ms");
    return text;
}

}  // namespace

int PortsCommand(bool json, bool all, std::ostream& out, const PortListRoots& roots) {
    std::vector<PortInfo> ports = ListSerialPorts(roots);
    if (!all) std::erase_if(ports, [](const PortInfo& p) { return !p.openableNow; });
    if (json) {
        Json list = Json::array();
        for (const PortInfo& p : ports) {
            Json port = {{"device", p.device}, {"byId", p.byId},   {"description", p.description},
                         {"driver", p.driver}, {"usbId", p.usbId}, {"serialNumber", p.serialNumber}};
            // latencyTimerMs is added only when the timer is known, and error only for a port that
            // cannot be opened. The other fields are always present, empty when unknown.
            if (p.latencyTimer) port["latencyTimerMs"] = *p.latencyTimer;
            port["openable"] = p.openableNow;
            if (!p.openableNow) port["error"] = p.openError;
            list.push_back(std::move(port));
        }
        PrintJson(out, list);
        return ExitOk;
    }
    for (const PortInfo& p : ports) {
        // Each field goes through Printable, so control bytes from system-supplied names are
        // printed as \xNN escapes.
        out << Printable(p.device);
        if (!p.description.empty()) out << "  " << Printable(p.description);
        if (!p.byId.empty()) out << "  " << Printable(p.byId);
        if (const std::string adapter = AdapterText(p); !adapter.empty()) out << "  " << Printable(adapter);
        if (!p.openableNow) out << "  (" << Printable(p.openError) << ")";
        out << "\n";
    }
    return ExitOk;
}

}  // namespace zv
