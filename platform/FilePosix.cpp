// Files through POSIX calls; what every system shares is in File.cpp.
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/Signals.h"
#include "platform/SystemCalls.h"

namespace zv {

std::string ErrnoReason(int error) {
    return std::strerror(error);
}

std::string ErrorCodeText(const std::filesystem::path& path, const std::error_code& error) {
    return Utf8Of(path) + ": " + error.message();
}

bool InputFile::Open(const std::filesystem::path& path, std::uint64_t largest) {
    Close();
    path_ = path;
    error_.clear();
    // Looked at before it is opened: opening a FIFO would wait for a writer, and opening a device may
    // already do something to it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error_ = ErrnoText(path, errno);
        return false;
    }
    const auto refuse = [&](const struct stat& what) {
        if (S_ISDIR(what.st_mode)) {
            error_ = ErrnoText(path, EISDIR);
        } else if (!S_ISREG(what.st_mode)) {
            error_ = NotRegularFileText(path);
        } else if (static_cast<std::uint64_t>(what.st_size) > largest) {
            error_ = TooLargeText(path, static_cast<std::uint64_t>(what.st_size), largest);
        }
        return !error_.empty();
    };
    if (refuse(info)) return false;
    // O_NONBLOCK keeps the open from waiting if the name was swapped for a FIFO meanwhile; fstat then
    // refuses what was really opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error_ = ErrnoText(path, errno);
        return false;
    }
    if (::fstat(fd, &info) != 0) {
        error_ = ErrnoText(path, errno);
        ::close(fd);
        return false;
    }
    if (refuse(info)) {
        ::close(fd);
        return false;
    }
    file_ = ::fdopen(fd, "rb");
    if (file_ == nullptr) {
        error_ = ErrnoText(path, errno);
        ::close(fd);
        return false;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool InputFile::Seek(std::uint64_t offset) {
    return file_ != nullptr && offset <= size_ && ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool OutputFile::Open(const std::filesystem::path& path) {
    path_ = path;
    failed_ = false;
    error_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) Fail(errno);
    return file_ != nullptr;
}

namespace {

// The file a path leads to through any symbolic links; the path itself when it is none.
std::optional<std::filesystem::path> FollowLinks(std::filesystem::path path, int& error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) {
            error = ec.value();
            return std::nullopt;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = ELOOP;
    return std::nullopt;
}

// A name beside `file` that nothing else uses, created with the permissions the umask allows of `mode`.
int CreateTemporary(const std::filesystem::path& file, std::filesystem::path& temporary, mode_t mode) {
    static std::atomic<std::uint32_t> counter{0};
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t x =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
        std::string suffix;
        for (int i = 0; i < 6; ++i, x /= 36)
            suffix += Letters[x % 36];
        temporary = file.string() + ".tmp-" + suffix;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool ReplacementFile::Open(const std::filesystem::path& target, ReplacementOptions options) {
    Abandon();
    target_ = target;
    writtenFile_ = target;
    options_ = options;
    failed_ = false;
    sealed_ = false;
    written_ = 0;
    error_.clear();
    int error = 0;
    // Kept existing: whatever has the name stays, a link included, so there is nothing to follow. A link
    // that is replaced is not followed either.
    const bool ownName = options.keepExisting || options.replaceLink;
    const auto file = ownName ? std::optional(target) : FollowLinks(target, error);
    if (!file) {
        Fail(target_, error);
        return false;
    }
    writtenFile_ = *file;
    struct stat previous {};
    const bool found =
        (ownName ? ::lstat(writtenFile_.c_str(), &previous) : ::stat(writtenFile_.c_str(), &previous)) == 0;
    if (!found && errno != ENOENT) {
        Fail(target_, errno);
        return false;
    }
    if (found && options.keepExisting) {
        Fail(target_, EEXIST);
        return false;
    }
    // A link that is replaced has no permissions of its own to keep.
    const bool existed = found && !S_ISLNK(previous.st_mode);
    if (existed && S_ISDIR(previous.st_mode)) {
        Fail(target_, EISDIR);
        return false;
    }
    if (existed && !S_ISREG(previous.st_mode)) {
        failed_ = true;
        error_ = NotReplacedText(target_);
        return false;
    }
    {
        // A stop between the file's making and its remembering would leave it behind.
        StopsHeldBack held;
        fd_ = CreateTemporary(writtenFile_, temporary_, options.ownerOnly ? S_IRUSR | S_IWUSR : 0666);
        error = errno;
        if (fd_ >= 0) ticket_ = RememberTemporaryFile(temporary_.string());
    }
    if (fd_ < 0) {
        failed_ = true;
        error_ = TemporaryNotCreatedText(target_, writtenFile_.parent_path(), std::strerror(error));
        temporary_.clear();
        return false;
    }
    // Owner-only whatever the umask; otherwise as the previous file was.
    if (options.ownerOnly) {
        ::fchmod(fd_, S_IRUSR | S_IWUSR);
    } else if (existed) {
        ::fchmod(fd_, previous.st_mode & 07777);
    }
    return true;
}

bool ReplacementFile::Write(std::span<const std::byte> src) {
    if (failed_ || fd_ < 0) return false;
    for (std::size_t done = 0; done < src.size();) {
        const std::ptrdiff_t n = Sys().write(fd_, src.data() + done, src.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(target_, n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += src.size();
    return true;
}

bool ReplacementFile::Seal() {
    if (sealed_) return !failed_;
    if (fd_ < 0) return false;
    // On disk before the rename, so that a crash cannot leave an empty file under the package's name.
    if (!failed_ && Sys().fsync(fd_) != 0) Fail(target_, errno);
    if (::close(fd_) != 0) Fail(target_, errno);
    fd_ = -1;
    sealed_ = true;
    if (failed_) Abandon();
    return !failed_;
}

bool ReplacementFile::Commit() {
    if (!sealed_ && fd_ < 0) return false;
    if (!Seal()) return false;
    if (temporary_.empty()) return false;
    const auto& place = options_.keepExisting ? Sys().renameNoReplace : Sys().rename;
    if (place(temporary_.c_str(), writtenFile_.c_str()) != 0) Fail(target_, errno);
    if (failed_) ::unlink(temporary_.c_str());
    ForgetTemporaryFile(ticket_);
    ticket_ = -1;
    temporary_.clear();
    sealed_ = false;
    return !failed_;
}

void ReplacementFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    ForgetTemporaryFile(ticket_);
    ticket_ = -1;
    temporary_.clear();
}

std::optional<FileDate> LastWriteDate(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const std::time_t when = info.st_mtime;
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return std::nullopt;
    return FileDate{local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

bool SetLastWriteDate(const std::filesystem::path& path, FileDate date, std::string* error) {
    std::tm local{};
    local.tm_mday = date.day;
    local.tm_mon = date.month - 1;
    local.tm_year = date.year - 1900;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    if (when == static_cast<std::time_t>(-1)) {
        if (error != nullptr) *error = Utf8Of(path) + ": the date cannot be set";
        return false;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        if (error != nullptr) *error = ErrnoText(path, errno);
        return false;
    }
    return true;
}

std::optional<bool> SameFileIdentity(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat left {};
    struct stat right {};
    if (stat(a.c_str(), &left) != 0 || stat(b.c_str(), &right) != 0) return std::nullopt;
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

std::filesystem::path ExecutablePath(const char* argv0) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self;
    return std::filesystem::absolute(argv0 != nullptr ? argv0 : "", ec);
}

}  // namespace zv
