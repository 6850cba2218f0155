// The user's settings folder on POSIX: the XDG base directories.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/UserSettings.h"

namespace zv {
namespace {

// An environment variable that names an absolute path; the XDG rules ignore a relative one.
std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> UserSettingsFolder() {
    if (auto config = AbsoluteFromEnvironment("XDG_CONFIG_HOME")) return *config / "progzv";
    auto home = AbsoluteFromEnvironment("HOME");
    if (!home) {
        // A service or a login without HOME: the account's own home.
        const passwd* account = ::getpwuid(::getuid());
        if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/')
            return std::nullopt;
        home = std::filesystem::path(account->pw_dir);
    }
    return *home / ".config" / "progzv";
}

}  // namespace zv
