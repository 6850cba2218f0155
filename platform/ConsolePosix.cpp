#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/Console.h"

namespace zv {
namespace {

// Back to the start of the line, and the line erased.
constexpr std::string_view ClearLine = "\r\033[K";

}  // namespace

bool PrepareConsole() {
    // Terminals here take UTF-8 and escape sequences as they are, except one that says it takes none, and
    // one that says nothing of itself (no TERM: a service's or a serial console's), which is taken as such.
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") return false;
    return isatty(STDERR_FILENO) != 0;
}

std::unique_ptr<std::streambuf> ConsoleBufferFor(StandardStream) {
    return nullptr;
}

// A terminal redraws from the start of the line; start_ only says whether something is shown.
void StatusLine::Show(std::string_view text) {
    err_ << ClearLine << text << std::flush;
    start_ = 0;
}

void StatusLine::Clear() {
    err_ << ClearLine;
    start_ = -1;
}

std::optional<int> ConsoleColumns(StandardStream stream) {
    winsize size{};
    const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace zv
