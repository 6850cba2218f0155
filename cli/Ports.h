#pragma once

#include <ostream>

#include "platform/PortList.h"

namespace zv {

// zvtool ports: the serial ports that can be opened now (with --all also those that cannot, and why), each
// with its USB adapter's driver, ids, serial number and latency timer where the system tells them.
int PortsCommand(bool json, bool all, std::ostream& out, const PortListRoots& roots = {});

}  // namespace zv
