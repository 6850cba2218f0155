#pragma once
// A pseudo-terminal pair for the Dorvat simulator and the tests: the simulator keeps the master side,
// the program opens the other side by its path like any serial port.

#include <optional>
#include <string>

namespace zv {

struct PseudoTerminal {
    int master = -1;        // raw mode, close-on-exec
    std::string slavePath;  // e.g. /dev/pts/3
};

// Nothing, with the system's reason in *error, when no pair can be had.
std::optional<PseudoTerminal> OpenPseudoTerminal(std::string* error);

}  // namespace zv
