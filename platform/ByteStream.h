#pragma once
// Byte sources and sinks: the package loader and writer, the language reader and the fuzzers all work on
// these, so that a file on disk and a buffer in memory take the same path through the parsers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zv {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Total size in bytes; the read position is not changed.
    virtual std::uint64_t Size() const = 0;
    virtual bool Seek(std::uint64_t offset) = 0;
    // Reads up to dst.size() bytes; returns how many came (0 at the end or on an error).
    virtual std::size_t Read(std::span<std::byte> dst) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Returns false once any write has failed; the failure is sticky.
    virtual bool Write(std::span<const std::byte> src) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(std::as_bytes(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Seek(std::uint64_t offset) override;
    std::size_t Read(std::span<std::byte> dst) override;

private:
    std::span<const std::byte> bytes_;
    std::size_t position_ = 0;
};

class MemorySink final : public ByteSink {
public:
    bool Write(std::span<const std::byte> src) override;
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zv
