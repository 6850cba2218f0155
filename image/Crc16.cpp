#include "image/Crc16.h"

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZV_CRC_CLMUL 1
#endif

namespace zv {
namespace {

std::uint16_t FeedSliced(std::uint16_t value, const std::uint8_t* p, std::size_t n) {
    const auto& t = detail::Crc16Table;
    unsigned crc = value;
    for (; n >= 8; n -= 8, p += 8) {
        crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        crc = (crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}

#ifdef ZV_CRC_CLMUL

// x^n mod P for the CRC polynomial P = x^16 + 0x1021, as a 16-bit remainder.
constexpr std::uint64_t PowerMod(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x11021u;
    }
    return r;
}

// Folding: the bytes seen so far, as a polynomial A of 128 bits (first byte highest), are kept only modulo
// P. Appending 16 bytes B gives A * x^128 + B; with A = H * x^64 + L that is congruent to
// H * (x^192 mod P) + L * (x^128 mod P) + B, two 64 x 16 bit carry-less products that fit in 128 bits.
// Four such accumulators run side by side over 64-byte strides, then fold into one.
__attribute__((target("pclmul,ssse3"))) __m128i Fold(__m128i a, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, constants, 0x11), _mm_clmulepi64_si128(a, constants, 0x00));
}

// Byte order within the register: the first byte of a block in the highest lane.
__attribute__((target("pclmul,ssse3"))) __m128i ReverseBytes() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

__attribute__((target("pclmul,ssse3"))) __m128i Load(const std::uint8_t* at) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), ReverseBytes());
}

__attribute__((target("pclmul,ssse3"))) std::uint16_t FeedFolded(std::uint16_t value, const std::uint8_t* p,
                                                                 std::size_t n) {
    const __m128i reverse = ReverseBytes();
    // The register's value enters as the first two bytes of the data.
    const __m128i start = _mm_set_epi64x(static_cast<long long>(std::uint64_t{value} << 48), 0);
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(PowerMod(192)), static_cast<long long>(PowerMod(128)));
    __m128i a;
    if (n >= 128) {
        const __m128i by512 =
            _mm_set_epi64x(static_cast<long long>(PowerMod(576)), static_cast<long long>(PowerMod(512)));
        __m128i a0 = _mm_xor_si128(Load(p), start), a1 = Load(p + 16), a2 = Load(p + 32), a3 = Load(p + 48);
        for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
            a0 = _mm_xor_si128(Fold(a0, by512), Load(p));
            a1 = _mm_xor_si128(Fold(a1, by512), Load(p + 16));
            a2 = _mm_xor_si128(Fold(a2, by512), Load(p + 32));
            a3 = _mm_xor_si128(Fold(a3, by512), Load(p + 48));
        }
        a = _mm_xor_si128(Fold(a0, by128), a1);
        a = _mm_xor_si128(Fold(a, by128), a2);
        a = _mm_xor_si128(Fold(a, by128), a3);
    } else {
        a = _mm_xor_si128(Load(p), start);
        p += 16;
        n -= 16;
    }
    for (; n >= 16; n -= 16, p += 16)
        a = _mm_xor_si128(Fold(a, by128), Load(p));
    // A * x^16 mod P is the CRC of A's sixteen bytes from a clear register; the tail follows bytewise.
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(a, reverse));
    return FeedSliced(FeedSliced(0, bytes, 16), p, n);
}

bool HasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
}

#endif

}  // namespace

void Crc16::Feed(std::span<const std::uint8_t> bytes) {
#ifdef ZV_CRC_CLMUL
    if (bytes.size() >= 64 && HasClmul()) {
        value_ = FeedFolded(value_, bytes.data(), bytes.size());
        return;
    }
#endif
    value_ = FeedSliced(value_, bytes.data(), bytes.size());
}

}  // namespace zv
