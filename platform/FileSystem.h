#pragma once
// The refusals every system's file code words alike. Only platform/ includes this.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// "PATH: not a regular file (...)": a FIFO, a device, a socket.
std::string NotRegularFileText(const std::filesystem::path& path);
// "PATH: not a regular file (...)" for a file to be written: a device, a FIFO or a socket is never replaced.
std::string NotReplacedText(const std::filesystem::path& path);
// "PATH: the temporary file beside it cannot be created in FOLDER: REASON": the target may be writable
// while its folder is not, and the target's name alone would send the user to the wrong file.
std::string TemporaryNotCreatedText(const std::filesystem::path& target, const std::filesystem::path& folder,
                                    std::string_view reason);
// "PATH: too large (SIZE bytes; at most LARGEST)".
std::string TooLargeText(const std::filesystem::path& path, std::uint64_t size, std::uint64_t largest);

// Whether two existing files are one, by the system's own identity of a file (device and inode; volume
// and file index), links followed; nothing when either cannot be asked (it does not exist yet).
std::optional<bool> SameFileIdentity(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zv
