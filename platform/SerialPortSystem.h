#pragma once
// What the shared serial-port code asks of the backend of the system it runs on, and the small rules
// every backend shares. Only platform/ includes this.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zv {

// Whether this system's serial driver can be set to the rate (each backend answers for its own).
bool BaudSupported(std::uint32_t baud);

// n of a name "COMn" (any letter case, n >= 1), the names the program's users know their ports by.
std::optional<unsigned> ComPortNumber(std::string_view name);

}  // namespace zv
