/*
 * Opens a pseudo-terminal master, grants and unlocks its slave side, reads the slave's path and
 * puts the master in raw mode; any failing step closes the master and reports which step failed
 * with the system's reason.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/PseudoTerminal.h"

namespace zv {

std::optional<PseudoTerminal> OpenPseudoTerminal(std::string* error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The message is built from errno before close runs, so it names the failing call's error; it
    // is written only when error is not null.
    auto fail = [&](const char* what) -> std::optional<PseudoTerminal> {
        if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
        if (master >= 0) close(master);
        return std::nullopt;
    };
    if (master < 0) return fail("posix_openpt");
    // A failure of unlockpt is reported as grantpt too.
    if (grantpt(master) != 0 || unlockpt(master) != 0) return fail("grantpt");
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) return fail("ptsname");
    // The line discipline must pass every byte through untouched, as a serial line does.
    termios raw{};
    if (tcgetattr(master, &raw) != 0) return fail("tcgetattr");
    cfmakeraw(&raw);
    if (tcsetattr(master, TCSANOW, &raw) != 0) return fail("tcsetattr");
    return PseudoTerminal{master, name};
}

}  // namespace zv
