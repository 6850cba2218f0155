#pragma once
// The package file's scrambling, shared by the loader and the writer (image/ only): every payload item is
// combined by exclusive-or with its index, the running key K, the record key R and the format's mask, so
// that the same functions scramble and descramble. Inline, so that the loops stay in the callers' -O3
// translation units and the keys in registers.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/PackageFile.h"

namespace zv::package_scramble {

using namespace PackageFormat;

static_assert(DataKeyRule.modulus > 0 && DataKeyRule.multiplier < DataKeyRule.modulus);
static_assert(ItemKeyRule.modulus > 0 && ItemKeyRule.multiplier < ItemKeyRule.modulus);

constexpr std::uint8_t Byte(std::uint64_t v) {
    return static_cast<std::uint8_t>(v & 0xFFu);
}
constexpr std::uint16_t Word(std::uint64_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFFu);
}

// The two keys while a record's payload is handled. The running key K goes on from record to record;
// the record key R starts from the record's header byte 3 and advances by (A * i) mod N after the item
// with index i. `step` keeps (A * i) mod N incrementally, since i only ever grows by one inside a record.
// The payload loops keep one of these as a local, so that the keys stay in registers.
struct Keys {
    std::uint8_t k;
    std::uint8_t r;
    KeyRule rule{1, 1};
    unsigned step = 0;

    Keys(std::uint8_t running, std::uint8_t record) : k(running), r(record) {}
    Keys(std::uint8_t running, std::uint8_t record, KeyRule itemRule, unsigned firstIndex)
        : k(running),
          r(record),
          rule(itemRule),
          step((itemRule.multiplier * firstIndex) % itemRule.modulus) {}

    // Word masks: R in the low byte and K in the high byte for code; the other way round for configuration.
    std::uint16_t CodeKey() const { return Word(r | (k << 8)); }
    std::uint16_t ConfigKey() const { return Word(k | (r << 8)); }
    void AdvanceItem() {
        r = Byte(r + step);
        step += rule.multiplier;
        if (step >= rule.modulus) step -= rule.modulus;
        k = Byte(k + KeyStep);
    }
    // After the one value of a run only the running key moves.
    void AdvanceRun() { k = Byte(k + KeyStep); }
};

// Byte items of data literals and headers: the same exclusive-or scrambles and descrambles.
inline void XorBytes(std::span<std::uint8_t> bytes, unsigned firstIndex, KeyRule rule, std::uint8_t& running,
                     std::uint8_t record) {
    Keys keys(running, record, rule, firstIndex);
    unsigned i = firstIndex;
    for (std::uint8_t& b : bytes) {
        b = Byte(b ^ i ^ keys.r ^ keys.k ^ ByteMask);
        keys.AdvanceItem();
        ++i;
    }
    running = keys.k;
}

// The keys of item i depend on i only through K (KeyStep per item) and R (a sum of (A * i) mod N, which
// gains the same amount over every N items), so both repeat after CodeKeyPeriod items. Their offsets from
// the keys at the start of a literal are tabulated once, for each of the N phases of the first index;
// the code loop then adds the start keys byte by byte, a form the compiler vectorises.
constexpr unsigned Gcd(unsigned a, unsigned b) {
    return b == 0 ? a : Gcd(b, a % b);
}
constexpr unsigned KeyPeriod(KeyRule rule) {
    unsigned perCycle = 0;  // what R gains over N items
    for (unsigned i = 0; i < rule.modulus; ++i)
        perCycle += (rule.multiplier * i) % rule.modulus;
    const unsigned rPeriod = rule.modulus * (256 / Gcd(perCycle % 256, 256));
    const unsigned kPeriod = 256 / Gcd(KeyStep, 256);
    return rPeriod / Gcd(rPeriod, kPeriod) * kPeriod;
}
inline constexpr unsigned CodeKeyPeriod = KeyPeriod(ItemKeyRule);
static_assert(CodeKeyPeriod <= 4096, "the offset tables stay small");

struct CodeKeyOffsets {
    std::array<std::array<std::uint8_t, CodeKeyPeriod>, ItemKeyRule.modulus>
        r;  // by phase of the first index
    std::array<std::uint8_t, CodeKeyPeriod> k;
};

constexpr CodeKeyOffsets MakeCodeKeyOffsets() {
    CodeKeyOffsets offsets{};
    for (unsigned phase = 0; phase < ItemKeyRule.modulus; ++phase) {
        unsigned r = 0;
        for (unsigned j = 0; j < CodeKeyPeriod; ++j) {
            offsets.r[phase][j] = Byte(r);
            r += (ItemKeyRule.multiplier * (phase + j)) % ItemKeyRule.modulus;
        }
    }
    for (unsigned j = 0; j < CodeKeyPeriod; ++j)
        offsets.k[j] = Byte(j * KeyStep);
    return offsets;
}
inline constexpr CodeKeyOffsets CodeKeys = MakeCodeKeyOffsets();

inline void XorCodeWords(std::span<std::uint16_t> words, unsigned firstIndex, std::uint8_t& running,
                         std::uint8_t record) {
    const std::uint8_t k0 = running;
    const auto& dr = CodeKeys.r[firstIndex % ItemKeyRule.modulus];
    const auto& dk = CodeKeys.k;
    std::uint16_t* w = words.data();
    std::uint16_t index = Word(firstIndex);
    for (std::size_t base = 0; base < words.size(); base += CodeKeyPeriod) {
        const std::size_t count = std::min<std::size_t>(CodeKeyPeriod, words.size() - base);
        for (std::size_t j = 0; j < count; ++j) {
            const auto key = static_cast<std::uint16_t>(Byte(record + dr[j]) | (Byte(k0 + dk[j]) << 8));
            w[base + j] = Word(w[base + j] ^ index ^ key ^ CodeWordMask);
            ++index;
        }
    }
    running = Byte(k0 + words.size() * KeyStep);
}

inline void XorConfigWords(std::span<std::uint16_t> words, std::uint8_t& running, std::uint8_t record) {
    Keys keys(running, record, ItemKeyRule, 0);
    unsigned i = 0;
    for (std::uint16_t& w : words) {
        w = Word(w ^ i ^ keys.ConfigKey() ^ ConfigWordMask);
        keys.AdvanceItem();
        ++i;
    }
    running = keys.k;
}

// The one value of a run record, in either direction.
inline std::uint8_t XorRunByte(std::uint8_t value, std::uint8_t& running, std::uint8_t record) {
    Keys keys(running, record);
    value = Byte(value ^ keys.r ^ keys.k ^ ByteMask);
    keys.AdvanceRun();
    running = keys.k;
    return value;
}

inline std::uint16_t XorRunWord(std::uint16_t value, std::uint8_t& running, std::uint8_t record) {
    Keys keys(running, record);
    value = Word(value ^ keys.CodeKey() ^ CodeWordMask);
    keys.AdvanceRun();
    running = keys.k;
    return value;
}

inline std::span<const std::uint8_t> AsBytes(std::span<const std::uint16_t> words) {
    return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size_bytes()};
}

inline std::span<std::byte> Writable(std::span<std::uint8_t> bytes) {
    return std::as_writable_bytes(bytes);
}

}  // namespace zv::package_scramble
