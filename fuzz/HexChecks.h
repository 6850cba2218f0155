#pragma once
// What every HEX reader promises, whatever the file: a fault is one of its dialect's fixed texts on a line
// of the file; a file it reads without a fault has a correct checksum in every record up to its end
// record, and every byte it holds lands where a small reading of its own places it, with nothing else
// changed or counted as held; and the outcome is the same however the file's bytes arrive: all at once,
// one byte per read, or behind line ends that push its records across the reader's chunks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builder/HexReader.h"
#include "fuzz/FuzzCheck.h"

namespace zv::fuzz {

// A value no window holds before the read, so that a stray write shows.
inline constexpr std::uint16_t Untouched = 0xA5C3;

inline void FillUntouched(HexBuffers& buffers) {
    buffers.code.fill(Untouched);
    buffers.data.fill(Untouched);
    buffers.config.fill(Untouched);
}

template <std::size_t N>
bool UntouchedFrom(const std::array<std::uint16_t, N>& words, std::size_t first) {
    first = std::min(first, N);
    return std::all_of(words.begin() + static_cast<std::ptrdiff_t>(first), words.end(),
                       [](std::uint16_t w) { return w == Untouched; });
}

inline void CheckFault(const std::optional<HexFault>& fault, HexDialect dialect,
                       std::span<const std::uint8_t> file) {
    if (!fault) return;
    constexpr std::array Kinds{HexFaultKind::NotHexDigit, HexFaultKind::UnexpectedEof,
                               HexFaultKind::MissingColon, HexFaultKind::BadAddress,
                               HexFaultKind::BadChecksum};
    ZV_FUZZ_CHECK(std::any_of(Kinds.begin(), Kinds.end(),
                              [&](HexFaultKind kind) { return fault->text == HexFaultText(kind, dialect); }));
    const auto lines = std::count(file.begin(), file.end(), std::uint8_t{'\n'}) + 1;
    ZV_FUZZ_CHECK(fault->line >= 1 && fault->line <= lines);
}

// Hands out one byte per read, so that every record crosses the reader's chunks.
class OneByteSource final : public ByteSource {
public:
    explicit OneByteSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
    std::uint64_t Size() const override { return inner_.Size(); }
    bool Seek(std::uint64_t offset) override { return inner_.Seek(offset); }
    std::size_t Read(std::span<std::byte> dst) override {
        return inner_.Read(dst.first(std::min<std::size_t>(1, dst.size())));
    }

private:
    MemorySource inner_;
};

// The files the readers take, parsed whole by a small reader of its own: records, each ':' then pairs of
// upper-case hex digits, whose bytes sum to 0 up to and with the end record (type 1), of types 0-5. Line
// ends before a ':' are skipped; the one character behind a checksum is dropped unseen, as the readers
// do. `bytes` holds every data byte at its real address (the linear dialect's extended linear addresses
// added), the last one written winning; `placeable` says whether the dialect's windows and the slot's
// lengths hold every one of them and every address record is one the dialect can follow.
struct ParsedHex {
    bool wellFormed = false;
    bool placeable = true;
    std::map<std::uint32_t, std::uint8_t> bytes;
};

struct OracleWindow {
    std::uint32_t first, size;
    int buffer;  // 0 code, 1 data, 2 config
    std::uint32_t offset;
};

inline std::vector<OracleWindow> OracleWindows(HexDialect dialect) {
    switch (dialect) {
        case HexDialect::Word:
            return {{0, 0x4000, 0, 0}, {0x4000, 0x10, 2, 0}, {0x4200, 0x200, 1, 0}};
        case HexDialect::Linear:
            return {{0, 0x8000, 0, 0}, {0x200000, 8, 2, 16}, {0x300000, 0xE, 2, 0}, {0xF00000, 0x200, 1, 0}};
        case HexDialect::Byte:
            break;
    }
    return {{0, 0x2000, 0, 0}};
}

// The window and byte of the buffer an address lands on, within the lengths where the dialect holds
// them; none otherwise.
inline std::optional<std::pair<int, std::uint32_t>> OraclePlace(HexDialect dialect, std::uint32_t address,
                                                                std::size_t codeLength,
                                                                std::size_t dataLength) {
    for (const OracleWindow& w : OracleWindows(dialect)) {
        if (address < w.first || address - w.first >= w.size) continue;
        const std::uint32_t byte = w.offset + address - w.first;
        if (dialect == HexDialect::Linear && w.buffer == 0 && byte / 2 >= codeLength) return std::nullopt;
        if (dialect == HexDialect::Linear && w.buffer == 1 && byte / 2 >= dataLength) return std::nullopt;
        return std::pair{w.buffer, byte};
    }
    return std::nullopt;
}

inline ParsedHex ParseHex(std::span<const std::uint8_t> text, HexDialect dialect, std::size_t codeLength,
                          std::size_t dataLength) {
    ParsedHex parsed;
    std::size_t at = 0;
    const auto byte = [&](unsigned& value) {
        const auto digit = [&](unsigned& d) {
            if (at >= text.size()) return false;
            const std::uint8_t c = text[at++];
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            return true;
        };
        unsigned high = 0, low = 0;
        if (!digit(high) || !digit(low)) return false;
        value = high << 4 | low;
        return true;
    };
    std::uint32_t upper = 0;
    for (;;) {
        while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
            ++at;
        if (at >= text.size() || text[at] != ':') return parsed;
        ++at;
        unsigned count = 0, high = 0, low = 0, type = 0;
        if (!byte(count) || !byte(high) || !byte(low) || !byte(type) || type > 5) return parsed;
        unsigned sum = count + high + low + type;
        std::vector<std::uint8_t> data(count);
        for (unsigned i = 0; i < count; ++i) {
            unsigned value = 0;
            if (!byte(value)) return parsed;
            data[i] = static_cast<std::uint8_t>(value);
            sum += value;
        }
        unsigned checksum = 0;
        if (!byte(checksum)) return parsed;
        if (((sum + checksum) & 0xFFu) != 0) return parsed;
        if (at < text.size()) ++at;
        if (type == 1) {
            parsed.wellFormed = true;
            return parsed;
        }
        if (type == 2 || type == 4) {
            const std::uint32_t value = count == 2 ? std::uint32_t{data[0]} << 8 | data[1] : 0;
            if (count != 2) parsed.placeable = false;
            if (type == 4 && dialect == HexDialect::Linear) {
                upper = value << 16;
            } else if (value != 0) {
                parsed.placeable = false;
            }
        }
        if (type != 0 || !parsed.placeable) continue;
        const std::uint32_t address = upper + (high << 8 | low);
        for (unsigned i = 0; i < count; ++i) {
            if (!OraclePlace(dialect, address + i, codeLength, dataLength)) {
                parsed.placeable = false;
                break;
            }
            parsed.bytes[address + i] = data[i];
        }
    }
}

using HexRead = std::function<std::optional<HexFault>(ByteSource&, HexBuffers&)>;

struct HexOutcome {
    std::optional<HexFault> fault;
    std::unique_ptr<HexBuffers> buffers = std::make_unique<HexBuffers>();
};

inline HexOutcome ReadThrough(const HexRead& read, ByteSource& source) {
    HexOutcome outcome;
    FillUntouched(*outcome.buffers);
    outcome.fault = read(source, *outcome.buffers);
    return outcome;
}

inline bool SameOutcome(const HexOutcome& a, const HexOutcome& b) {
    const bool sameFault = a.fault.has_value() == b.fault.has_value() &&
                           (!a.fault || (a.fault->text == b.fault->text && a.fault->line == b.fault->line &&
                                         a.fault->reason == b.fault->reason));
    return sameFault && a.buffers->code == b.buffers->code && a.buffers->data == b.buffers->data &&
           a.buffers->config == b.buffers->config && a.buffers->held.code == b.buffers->held.code &&
           a.buffers->held.data == b.buffers->held.data && a.buffers->held.config == b.buffers->held.config;
}

// The byte `byte` of a buffer: word byte/2, its low half for an even byte.
inline std::uint8_t BufferByte(const HexBuffers& buffers, int buffer, std::uint32_t byte) {
    const std::uint16_t word = buffer == 0   ? buffers.code[byte / 2]
                               : buffer == 1 ? buffers.data[byte / 2]
                                             : buffers.config[byte / 2];
    return static_cast<std::uint8_t>(byte % 2 == 0 ? word & 0xFF : word >> 8);
}

inline bool Held(const HexBuffers& buffers, int buffer, std::uint32_t byte) {
    return buffer == 0   ? buffers.held.code.test(byte)
           : buffer == 1 ? buffers.held.data.test(byte)
                         : buffers.held.config.test(byte);
}

// A file read without a fault has every byte it holds in its place, marked as held, and nothing else:
// no byte the file does not hold changes or counts as held.
inline void CheckPlacement(const HexOutcome& outcome, HexDialect dialect, const ParsedHex& parsed,
                           std::size_t codeLength, std::size_t dataLength) {
    const HexBuffers& b = *outcome.buffers;
    std::size_t held = b.held.code.count() + b.held.data.count() + b.held.config.count();
    ZV_FUZZ_CHECK(held == parsed.bytes.size());
    for (const auto& [address, value] : parsed.bytes) {
        const auto place = OraclePlace(dialect, address, codeLength, dataLength);
        ZV_FUZZ_CHECK(place.has_value());
        ZV_FUZZ_CHECK(Held(b, place->first, place->second));
        ZV_FUZZ_CHECK(BufferByte(b, place->first, place->second) == value);
    }
    const auto untouched = [&](int buffer, std::size_t words) {
        for (std::uint32_t byte = 0; byte < 2 * words; ++byte) {
            if (Held(b, buffer, byte)) continue;
            ZV_FUZZ_CHECK(BufferByte(b, buffer, byte) ==
                          (byte % 2 == 0 ? (Untouched & 0xFF) : (Untouched >> 8)));
        }
    };
    untouched(0, HexCodeWords);
    untouched(1, HexDataWords);
    untouched(2, HexConfigWords);
}

// Reads the text in the three ways and checks what every reader promises; returns the whole read's
// outcome for the reader's own checks.
inline HexOutcome CheckReads(const HexRead& read, HexDialect dialect, std::span<const std::uint8_t> text,
                             std::size_t codeLength = HexCodeWords, std::size_t dataLength = HexDataWords) {
    MemorySource whole(text);
    HexOutcome outcome = ReadThrough(read, whole);
    CheckFault(outcome.fault, dialect, text);
    const ParsedHex parsed = ParseHex(text, dialect, codeLength, dataLength);
    if (!outcome.fault) ZV_FUZZ_CHECK(parsed.wellFormed && parsed.placeable);
    if (!parsed.wellFormed) ZV_FUZZ_CHECK(outcome.fault.has_value());
    if (parsed.wellFormed && !parsed.placeable)
        ZV_FUZZ_CHECK(outcome.fault &&
                      outcome.fault->text == HexFaultText(HexFaultKind::BadAddress, dialect));
    if (outcome.fault && parsed.wellFormed)
        ZV_FUZZ_CHECK(outcome.fault->text == HexFaultText(HexFaultKind::BadAddress, dialect));
    if (!outcome.fault) CheckPlacement(outcome, dialect, parsed, codeLength, dataLength);

    OneByteSource bytewise(text);
    ZV_FUZZ_CHECK(SameOutcome(ReadThrough(read, bytewise), outcome));

    // Carriage returns before the first record change no line number; they shift every record by an
    // amount that depends on the input, so that records straddle the reader's 4096-byte chunks.
    std::vector<std::uint8_t> shifted(4096 - 1 - text.size() % 61, std::uint8_t{'\r'});
    shifted.insert(shifted.end(), text.begin(), text.end());
    MemorySource behind{std::span<const std::uint8_t>(shifted)};
    ZV_FUZZ_CHECK(SameOutcome(ReadThrough(read, behind), outcome));
    return outcome;
}

}  // namespace zv::fuzz
