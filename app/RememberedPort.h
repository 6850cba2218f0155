#pragma once
// The port last confirmed in the port chooser, kept in the user's settings folder so that the next start
// without --port opens it: the file "settings.ini" there, with one line "port=NAME". A file that cannot be
// read or holds no such line counts as none.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::string_view RememberedPortFileName = "settings.ini";

// The remembered port's name, or nothing: no file, a file that cannot be read, one too large to be the
// program's, or one without a usable "port=" line (empty, holding a control character, longer than a
// port's name can be, not UTF-8).
std::optional<std::string> ReadRememberedPort(const std::filesystem::path& folder);

// Puts `name` in the file, creating the folder where needed; the file is replaced whole, so that a
// failure leaves the previous one. False (and the system's reason in *error) when it could not be done.
bool RememberPort(const std::filesystem::path& folder, std::string_view name, std::string* error = nullptr);

}  // namespace zv
