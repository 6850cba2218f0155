#include "platform/File.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#if __has_include(<unistd.h>)
#include <unistd.h>
#define ZV_HAVE_UNISTD 1
#endif

namespace zv {

std::string ErrnoText(const std::filesystem::path& path, int error) {
    return Utf8Of(path) + ": " + std::strerror(error);
}

InputFile::~InputFile() {
    Close();
}

bool InputFile::Open(const std::filesystem::path& path) {
    Close();
    path_ = path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error_ = ErrnoText(path, EISDIR);
        return false;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        error_ = ErrnoText(path, errno);
        return false;
    }
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        error_ = ErrnoText(path, errno);
        Close();
        return false;
    }
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        error_ = ErrnoText(path, errno);
        Close();
        return false;
    }
    size_ = static_cast<std::uint64_t>(end);
    error_.clear();
    return true;
}

void InputFile::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
}

bool InputFile::Seek(std::uint64_t offset) {
    return file_ != nullptr && offset <= size_ && std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
}

std::size_t InputFile::Read(std::span<std::byte> dst) {
    if (file_ == nullptr || dst.empty()) return 0;
    const std::size_t n = std::fread(dst.data(), 1, dst.size(), file_);
    if (n < dst.size() && std::ferror(file_)) error_ = ErrnoText(path_, errno);
    return n;
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool OutputFile::Open(const std::filesystem::path& path) {
    path_ = path;
    failed_ = false;
    error_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) Fail(errno);
    return file_ != nullptr;
}

void OutputFile::Fail(int error) {
    if (!failed_) error_ = ErrnoText(path_, error);
    failed_ = true;
}

bool OutputFile::Write(std::span<const std::byte> src) {
    if (failed_ || file_ == nullptr) return false;
    if (!src.empty() && std::fwrite(src.data(), 1, src.size(), file_) != src.size()) Fail(errno);
    return !failed_;
}

bool OutputFile::Close() {
    if (file_ == nullptr) return !failed_;
    if (std::fflush(file_) != 0) Fail(errno);
    if (std::fclose(file_) != 0) Fail(errno);
    file_ = nullptr;
    return !failed_;
}

bool ReplacementFile::Open(const std::filesystem::path& target) {
    Abandon();
    target_ = target;
    failed_ = false;
    written_ = 0;
    error_.clear();
#ifdef ZV_HAVE_UNISTD
    std::string pattern = target.string() + ".tmp-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        Fail(target, errno);
        return false;
    }
    fchmod(fd, 0644);
    temporary_ = pattern;
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        close(fd);
        std::filesystem::remove(temporary_);
        Fail(target, error);
        return false;
    }
#else
    temporary_ = target.string() + ".tmp";
    file_ = std::fopen(temporary_.string().c_str(), "wb");
    if (file_ == nullptr) {
        Fail(target, errno);
        return false;
    }
#endif
    return true;
}

void ReplacementFile::Fail(const std::filesystem::path& path, int error) {
    if (!failed_) error_ = ErrnoText(path, error);
    failed_ = true;
}

bool ReplacementFile::Write(std::span<const std::byte> src) {
    if (failed_ || file_ == nullptr) return false;
    if (!src.empty() && std::fwrite(src.data(), 1, src.size(), file_) != src.size()) Fail(target_, errno);
    written_ += src.size();
    return !failed_;
}

bool ReplacementFile::Commit() {
    if (file_ == nullptr) return false;
    if (std::fflush(file_) != 0) Fail(target_, errno);
#ifdef ZV_HAVE_UNISTD
    // On disk before the rename, so that a crash cannot leave an empty file under the package's name.
    if (!failed_ && fsync(fileno(file_)) != 0) Fail(target_, errno);
#endif
    if (std::fclose(file_) != 0) Fail(target_, errno);
    file_ = nullptr;
    std::error_code ec;
    if (!failed_) {
        std::filesystem::rename(temporary_, target_, ec);
        if (ec) Fail(target_, ec.value());
    }
    if (failed_) std::filesystem::remove(temporary_, ec);
    temporary_.clear();
    return !failed_;
}

void ReplacementFile::Abandon() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    if (!temporary_.empty()) std::filesystem::remove(temporary_, ec);
    temporary_.clear();
}

std::optional<FileDate> LastWriteDate(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const std::time_t when = info.st_mtime;
    std::tm local{};
#ifdef ZV_HAVE_UNISTD
    if (localtime_r(&when, &local) == nullptr) return std::nullopt;
#else
    if (localtime_s(&local, &when) != 0) return std::nullopt;
#endif
    return FileDate{local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

std::filesystem::path ExecutablePath(const char* argv0) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self;
    return std::filesystem::absolute(argv0 != nullptr ? argv0 : "", ec);
}

}  // namespace zv
