#pragma once

#include <ostream>

namespace zv {

// zvtool ports: the serial ports that can be opened now (with --all also those that cannot, and why).
int PortsCommand(bool json, bool all, std::ostream& out);

}  // namespace zv
