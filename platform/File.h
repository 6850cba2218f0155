#pragma once
// Files on disk behind the byte stream interfaces. Failures keep the system's reason as
// "PATH: strerror" for the front ends.

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ByteStream.h"

namespace zv {

std::string ErrnoText(const std::filesystem::path& path, int error);

class InputFile final : public ByteSource {
public:
    InputFile() = default;
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing regular file for reading; on failure Error() says why.
    bool Open(const std::filesystem::path& path);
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

}  // namespace zv
