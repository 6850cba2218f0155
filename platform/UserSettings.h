#pragma once
// Where the program keeps what it remembers for the user who runs it, from one run to the next.

#include <filesystem>
#include <optional>

namespace zv {

// The program's folder among the user's settings: $XDG_CONFIG_HOME/progzv (~/.config/progzv where it is
// not set or not an absolute path) on POSIX, %APPDATA%\progzv (the roaming application data) on Windows.
// Nothing where the system names no such place. The folder need not exist yet.
std::optional<std::filesystem::path> UserSettingsFolder();

}  // namespace zv
