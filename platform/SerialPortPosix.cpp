#include "platform/SerialPort.h"

namespace zv {

// Placeholder until the POSIX implementation lands.
std::optional<LineSettings> ParseLineSettings(std::string_view) { return LineSettings{}; }
PortSpec SplitPortSettings(std::string_view) { return {}; }
std::string DevicePathOf(std::string_view name) { return std::string(name); }
PortOpen OpenSerialPort(const std::string&, std::string_view) { return {nullptr, PortError::Other, "not built"}; }

}  // namespace zv
