#pragma once
// Files on disk behind the byte stream interfaces. Failures keep the system's reason as "PATH: REASON"
// for the front ends, in the system's own words: strerror on POSIX, the system's text (in the language
// Windows is installed in) on Windows.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/ByteStream.h"

namespace zv {

// Paths are UTF-8 inside the program; the system's own form (UTF-16 on Windows) only at its API.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The system's words for an errno value: strerror on POSIX; on Windows the system's text of the Windows
// error that stands for it (strerror where none does).
std::string ErrnoReason(int error);
// "PATH: " and the reason.
std::string ErrnoText(const std::filesystem::path& path, int error);
// "PATH: " and the reason of a failure the standard library reports (std::filesystem): an errno value,
// or on Windows the system's own error code.
std::string ErrorCodeText(const std::filesystem::path& path, const std::error_code& error);

// Any size is accepted by Open unless the caller names a limit.
inline constexpr std::uint64_t AnySize = ~std::uint64_t{0};

class InputFile final : public ByteSource {
public:
    InputFile() = default;
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing regular file of at most `largest` bytes for reading; on failure Error() says why.
    // A FIFO, a device or a folder is refused without waiting for it (a FIFO or /dev/zero would never
    // end), and so is a file larger than any of its kind can be.
    bool Open(const std::filesystem::path& path, std::uint64_t largest = AnySize);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Error() const { return error_; }

    std::uint64_t Size() const override { return size_; }
    bool Seek(std::uint64_t offset) override;
    std::size_t Read(std::span<std::byte> dst) override;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::string error_;
    std::filesystem::path path_;
};

class OutputFile final : public ByteSink {
public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or empties the file.
    bool Open(const std::filesystem::path& path);
    bool Write(std::span<const std::byte> src) override;
    // Flushes and closes; false when any write, the flush or the close failed.
    bool Close();
    const std::string& Error() const { return error_; }

private:
    void Fail(int error);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string error_;
    std::filesystem::path path_;
};

// How a replacement file is put in place.
struct ReplacementOptions {
    // Commit fails ("File exists") instead of replacing anything that has the target's name, a symbolic
    // link included (it is not followed then); the check and the rename are one step.
    bool keepExisting = false;
    // Only the owner may read and write the file, from its creation on (mode 0600; an owner-only ACL on
    // Windows), whatever the previous file allowed.
    bool ownerOnly = false;
    // A symbolic link that has the target's name is replaced itself, not written through: the file is
    // written where the name says, whatever the link led to.
    bool replaceLink = false;
};

// A file written beside its target under a temporary name and renamed over the target only by Commit(),
// so that a failed or abandoned write leaves the previous file as it was and no fragment behind. A target
// that exists must be a regular file (a device, FIFO or folder is never replaced by one); a symbolic link
// is written through, to the file it leads to, unless the options say replaceLink. A temporary file that
// cannot be created says so, naming the folder it was to be created in. The new file keeps the previous
// file's permissions, or gets what the umask allows when there was none. The temporary file is among those a
// stop removes (RemoveTemporaryFilesOnStop) until it is committed or abandoned.
class ReplacementFile final : public ByteSink {
public:
    ReplacementFile() = default;
    ~ReplacementFile() override { Abandon(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool Open(const std::filesystem::path& target, ReplacementOptions options = {});
    bool Write(std::span<const std::byte> src) override;
    // Flushes to disk and closes, leaving the target untouched: what may fail for want of space fails here,
    // so that several files can be completed before any of them is put in place.
    bool Seal();
    // Seals when that was not done, then renames over the target; false (and the target untouched) on any
    // failure.
    bool Commit();
    // Closes and removes the temporary file.
    void Abandon();
    const std::string& Error() const { return error_; }
    std::uint64_t BytesWritten() const { return written_; }
    // The file really written: the target, or the file a symbolic link named as the target leads to.
    const std::filesystem::path& WrittenFile() const { return writtenFile_; }
    bool ThroughLink() const { return writtenFile_ != target_; }

private:
    void Fail(const std::filesystem::path& path, int error);

    std::FILE* file_ = nullptr;  // the stream, where the system's file goes through one
    int fd_ = -1;                // the descriptor, where it is written directly
    int ticket_ = -1;            // the temporary file's place among those a stop removes
    bool failed_ = false;
    bool sealed_ = false;
    ReplacementOptions options_;
    std::uint64_t written_ = 0;
    std::string error_;
    std::filesystem::path target_;
    std::filesystem::path writtenFile_;
    std::filesystem::path temporary_;
};

struct FileDate {
    int day;    // 1-31
    int month;  // 1-12
    int year;   // e.g. 2009
};

// The last-write date of a regular file in local time; nothing for a missing file or a folder.
std::optional<FileDate> LastWriteDate(const std::filesystem::path& path);
// Sets a regular file's last-write time to noon of `date` in local time, so that LastWriteDate gives the
// date back whatever the time zone's shifts; false with the system's reason in *error.
bool SetLastWriteDate(const std::filesystem::path& path, FileDate date, std::string* error);

// Whether two paths name one file: the same name, or a hard or symbolic link to it. A file that does not
// exist yet is another's only by its name.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The running program's own file (for files kept beside it); argv0 serves where the system cannot say.
std::filesystem::path ExecutablePath(const char* argv0);

}  // namespace zv
