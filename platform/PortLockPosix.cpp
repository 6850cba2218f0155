#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/PortLock.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// The process number in a lock file: ten characters of ASCII and a newline (HDB UUCP); some old
// programs wrote it as a binary int of four bytes.
std::optional<pid_t> ReadHolder(const fs::path& lock) {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n == 4) {
        std::int32_t binary = 0;
        std::memcpy(&binary, text, 4);
        if (binary > 0) return binary;
    }
    if (n <= 0) return std::nullopt;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(p, text + n, pid);
    if (error != std::errc() || end == p || pid <= 0) return std::nullopt;
    return pid;
}

bool Alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A file of our own holding our process number, to be linked under the lock's name in one step, so
// that nobody ever sees the lock file without its number.
std::optional<fs::path> WriteOwnLock(const fs::path& folder) {
    // Several ports may be opened at once, one per thread: each needs a name of its own.
    static std::atomic<int> counter = 0;
    const fs::path path = folder / ("LTMP." + std::to_string(::getpid()) + "." + std::to_string(counter++));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::fchmod(fd, 0644);  // readable by every program that tests the lock, whatever the umask
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::string LockName(const fs::path& device) {
    const std::string text = device.lexically_normal().string();
    constexpr std::string_view Dev = "/dev/";
    if (!text.starts_with(Dev)) return device.filename().string();
    std::string name = text.substr(Dev.size());
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

PortLock::Outcome PortLock::Take(const fs::path& device, const fs::path& folder) {
    Release();
    holder_.clear();
    std::error_code ec;
    const fs::path real = fs::canonical(device, ec);
    if (ec) return Outcome::Unlocked;  // no such device: opening it says so
    const fs::path lock = folder / ("LCK.." + LockName(real));
    // Twice at most: once more when another program took the lock between our look and our link.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat info {};
        if (::lstat(lock.c_str(), &info) == 0) {
            const auto pid = ReadHolder(lock);
            if (pid && *pid == ::getpid()) return Outcome::HeldByUs;
            if (pid && Alive(*pid)) {
                holder_ = "process " + std::to_string(*pid) + " (" + lock.string() + ")";
                return Outcome::Held;
            }
            ::unlink(lock.c_str());  // stale: its process is gone, or it names none
        }
        const auto own = WriteOwnLock(folder);
        if (!own) return Outcome::Unlocked;
        const int linked = ::link(own->c_str(), lock.c_str());
        const int error = errno;
        ::unlink(own->c_str());
        if (linked == 0) {
            taken_ = lock;
            return Outcome::Taken;
        }
        if (error != EEXIST) return Outcome::Unlocked;
    }
    return Outcome::Unlocked;
}

void PortLock::Release() {
    if (taken_.empty()) return;
    if (ReadHolder(taken_) == ::getpid()) ::unlink(taken_.c_str());
    taken_.clear();
}

}  // namespace zv
