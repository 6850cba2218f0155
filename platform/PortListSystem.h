#pragma once
// What the shared port list asks of the system it runs on. Only platform/ includes this.

#include <vector>

#include "platform/PortList.h"

namespace zv {

// The serial ports this system names, each with what the system tells of it (description, driver, USB
// ids, latency timer), in any order and not yet tried.
std::vector<PortInfo> SystemSerialPorts(const PortListRoots& roots);

}  // namespace zv
