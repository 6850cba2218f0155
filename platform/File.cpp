// What every system's files share: error texts, and the C streams the system file hands its open file to.
// Opening, seeking and the replacement file are the system's (FilePosix.cpp, FileWin32.cpp).
#include "platform/File.h"

#include <cerrno>

#include "platform/FileSystem.h"

namespace zv {

// The reason comes from ErrnoReason, so the words are the system's own: strerror on POSIX, the
// Windows error's text where one stands for the errno value.
std::string ErrnoText(const std::filesystem::path& path, int error) {
    return Utf8Of(path) + ": " + ErrnoReason(error);
}

std::string NotRegularFileText(const std::filesystem::path& path) {
    return Utf8Of(path) + ": not a regular file (a FIFO, a device or a socket is not read)";
}

std::string NotReplacedText(const std::filesystem::path& path) {
    return Utf8Of(path) + ": not a regular file (a device, a FIFO or a socket is not replaced)";
}

std::string TemporaryNotCreatedText(const std::filesystem::path& target, const std::filesystem::path& folder,
                                    std::string_view reason) {
    // An empty folder is shown as ".": a bare target such as "a.pkg" has an empty parent_path, so
    // the text says "cannot be created in .: REASON".
    return Utf8Of(target) + ": the temporary file beside it cannot be created in " +
           (folder.empty() ? std::string(".") : Utf8Of(folder)) + ": " + std::string(reason);
}

std::string TooLargeText(const std::filesystem::path& path, std::uint64_t size, std::uint64_t largest) {
    return Utf8Of(path) + ": too large (" + std::to_string(size) + " bytes; at most " +
           std::to_string(largest) + ")";
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The system's identity decides when both files can be asked. Otherwise, for example when one
    // does not exist yet, the names are compared after weakly_canonical, and any error there
    // answers false.
    if (const std::optional<bool> same = SameFileIdentity(a, b)) return *same;
    std::error_code ec;
    const std::filesystem::path left = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    const std::filesystem::path right = std::filesystem::weakly_canonical(b, ec);
    return !ec && left == right;
}

InputFile::~InputFile() {
    Close();
}

// Can be called again: a closed file only resets size_, so Size() reports 0 after closing.
void InputFile::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
}

std::size_t InputFile::Read(std::span<std::byte> dst) {
    if (file_ == nullptr || dst.empty()) return 0;
    const std::size_t n = std::fread(dst.data(), 1, dst.size(), file_);
    // A short count alone is the end of the file. error_ is set only when the stream's error flag
    // is up, and the bytes read before the error are still reported.
    if (n < dst.size() && std::ferror(file_)) error_ = ErrnoText(path_, errno);
    return n;
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::Fail(int error) {
    // Only the first failure's text is kept; later failures just leave failed_ set.
    if (!failed_) error_ = ErrnoText(path_, error);
    failed_ = true;
}

bool OutputFile::Write(std::span<const std::byte> src) {
    if (failed_ || file_ == nullptr) return false;
    // After any failure nothing more is written and false is returned. An empty span writes
    // nothing and succeeds unless an earlier write failed.
    if (!src.empty() && std::fwrite(src.data(), 1, src.size(), file_) != src.size()) Fail(errno);
    return !failed_;
}

bool OutputFile::Close() {
    if (file_ == nullptr) return !failed_;
    // Flushing first makes a failure of buffered bytes (no space, for example) count. fclose is
    // still called after a failed flush so that the stream is released.
    if (std::fflush(file_) != 0) Fail(errno);
    if (std::fclose(file_) != 0) Fail(errno);
    file_ = nullptr;
    return !failed_;
}

void ReplacementFile::Fail(const std::filesystem::path& path, int error) {
    if (!failed_) error_ = ErrnoText(path, error);
    failed_ = true;
}

}  // namespace zv
