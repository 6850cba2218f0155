#include "cli/Ports.h"

#include "cli/Json.h"
#include "cli/Printable.h"
#include "cli/Zvtool.h"
#include "platform/PortList.h"

namespace zv {

int PortsCommand(bool json, bool all, std::ostream& out) {
    std::vector<PortInfo> ports = ListSerialPorts();
    if (!all) std::erase_if(ports, [](const PortInfo& p) { return !p.openableNow; });
    if (json) {
        JsonWriter writer(out);
        writer.BeginArray();
        for (const PortInfo& p : ports) {
            writer.BeginObject()
                .Field("device", p.device)
                .Field("byId", p.byId)
                .Field("description", p.description)
                .Field("openable", p.openableNow);
            if (!p.openableNow) writer.Field("error", p.openError);
            writer.EndObject();
        }
        writer.EndArray();
        out << "\n";
        return ExitOk;
    }
    for (const PortInfo& p : ports) {
        out << Printable(p.device);
        if (!p.description.empty()) out << "  " << Printable(p.description);
        if (!p.byId.empty()) out << "  " << Printable(p.byId);
        if (!p.openableNow) out << "  (" << Printable(p.openError) << ")";
        out << "\n";
    }
    return ExitOk;
}

}  // namespace zv
