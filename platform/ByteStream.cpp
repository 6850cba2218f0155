/*
 * In-memory source and sink: the source reads a non-owning span at a cursor, and the sink appends
 * each write to its vector and always succeeds.
 */
#include "platform/ByteStream.h"

#include <algorithm>
#include <cstring>

namespace zv {

bool MemorySource::Seek(std::uint64_t offset) {
    if (offset > bytes_.size()) return false;
    position_ = static_cast<std::size_t>(offset);
    return true;
}

std::size_t MemorySource::Read(std::span<std::byte> dst) {
    // Seek keeps position_ within the size, so this subtraction never underflows; at the end it
    // gives 0.
    const std::size_t n = std::min(dst.size(), bytes_.size() - position_);
    if (n > 0) std::memcpy(dst.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
}

bool MemorySink::Write(std::span<const std::byte> src) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(src.data());
    bytes_.insert(bytes_.end(), p, p + src.size());
    return true;
}

}  // namespace zv
