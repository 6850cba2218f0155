#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/Console.h"

namespace zv {

bool PrepareConsole() {
    // Terminals here take UTF-8 and escape sequences as they are, except one that says it takes none, and
    // one that says nothing of itself (no TERM: a service's or a serial console's), which is taken as such.
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") return false;
    return isatty(STDERR_FILENO) != 0;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace zv
