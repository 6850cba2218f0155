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

fs::path& LockFolder() {
    static fs::path folder = "/run/lock";
    return folder;
}

// The process number in a lock file: ten characters of ASCII and a newline (HDB UUCP); some old
// programs wrote it as a binary int of four bytes.
// Only async-signal-safe calls: a stop removes the lock through it.
std::optional<pid_t> ReadHolder(const char* lock) noexcept {
    const int fd = ::open(lock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
fs::path OwnLockName(const fs::path& folder) {
    // Several ports may be opened at once, one per thread: each needs a name of its own.
    static std::atomic<int> counter = 0;
    return folder / ("LTMP." + std::to_string(::getpid()) + "." + std::to_string(counter++));
}

bool WriteOwnLock(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::fchmod(fd, 0644);  // readable by every program that tests the lock, whatever the umask
    ::close(fd);
    if (!written) ::unlink(path.c_str());
    return written;
}

}  // namespace

void SetPortLockFolder(const fs::path& folder) {
    LockFolder() = folder;
}

const fs::path& PortLockFolder() {
    return LockFolder();
}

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
            const auto pid = ReadHolder(lock.c_str());
            if (pid && *pid == ::getpid()) return Outcome::HeldByUs;
            if (pid && Alive(*pid)) {
                holder_ = "process " + std::to_string(*pid) + " (" + lock.string() + ")";
                return Outcome::Held;
            }
            ::unlink(lock.c_str());  // stale: its process is gone, or it names none
        }
        // A stop removes the file of our own and, once it is linked, the lock; both are remembered before
        // they exist.
        const fs::path own = OwnLockName(folder);
        const int ticket = RememberTemporaryFile(own.string());
        if (!WriteOwnLock(own)) {
            ForgetTemporaryFile(ticket);
            return Outcome::Unlocked;
        }
        RemovedOnStop(lock);
        const int linked = ::link(own.c_str(), lock.c_str());
        const int error = errno;
        ::unlink(own.c_str());
        ForgetTemporaryFile(ticket);
        if (linked == 0) {
            taken_ = lock;
            return Outcome::Taken;
        }
        RemovedOnStop({});
        if (error != EEXIST) return Outcome::Unlocked;
    }
    return Outcome::Unlocked;
}

void PortLock::Release() {
    if (taken_.empty()) return;
    UndoOnStop::Hold hold(undo_);
    if (ReadHolder(taken_.c_str()) == ::getpid()) ::unlink(taken_.c_str());
    onStop_[0] = '\0';
    taken_.clear();
}

void PortLock::RemovedOnStop(const fs::path& lock) {
    UndoOnStop::Hold hold(undo_);
    const std::string text = lock.string();
    // A path too long to keep is left to the close.
    const std::size_t n = text.size() < sizeof onStop_ ? text.size() : 0;
    std::memcpy(onStop_, text.data(), n);
    onStop_[n] = '\0';
}

void PortLock::RemoveOnStop(void* data) noexcept {
    const char* lock = static_cast<PortLock*>(data)->onStop_;
    if (lock[0] != '\0' && ReadHolder(lock) == ::getpid()) ::unlink(lock);
}

}  // namespace zv
