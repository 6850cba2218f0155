#pragma once
// CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final xor) in one accumulator. The
// program clears it, feeds bytes and finishes it as a register that is then fed two zero bytes; the
// table form below keeps that finished value all along, which is the same number.

#include <array>
#include <cstdint>
#include <span>

namespace zv {

namespace detail {
// Table j holds the effect of a byte followed by j zero bytes, so that eight bytes are taken at once.
using Crc16Tables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr Crc16Tables MakeCrc16Tables() {
    Crc16Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
        t[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (unsigned j = 1; j < 8; ++j) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned prev = t[j - 1][i];
            t[j][i] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    }
    return t;
}
inline constexpr Crc16Tables Crc16Table = MakeCrc16Tables();
}  // namespace detail

class Crc16 {
public:
    void Clear() { value_ = 0; }
    void Feed(std::uint8_t byte) {
        value_ = static_cast<std::uint16_t>((value_ << 8) ^ detail::Crc16Table[0][(value_ >> 8) ^ byte]);
    }
    // A 16-bit value as files store it: low byte, then high byte.
    void FeedWord(std::uint16_t word) {
        Feed(static_cast<std::uint8_t>(word & 0xFF));
        Feed(static_cast<std::uint8_t>(word >> 8));
    }
    // Long spans go eight bytes at a time, or sixteen per carry-less multiply where the processor has one.
    void Feed(std::span<const std::uint8_t> bytes);
    // The finished CRC of everything fed since Clear().
    std::uint16_t Finish() const { return value_; }

private:
    std::uint16_t value_ = 0;
};

}  // namespace zv
