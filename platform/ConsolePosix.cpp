#include <unistd.h>

#include "platform/Console.h"

namespace zv {

bool PrepareConsole() {
    // Terminals here take UTF-8 and escape sequences as they are.
    return isatty(STDERR_FILENO) != 0;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace zv
