#include "platform/File.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zv {

std::string ErrnoText(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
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

}  // namespace zv
