#pragma once
// What every HEX reader promises, whatever the file: a fault is one of its dialect's fixed texts on a line
// of the file, and no word outside the reader's windows changes; a file it reads without a fault has a
// correct checksum in every record up to its end record, as a small reading of its own finds; and the
// outcome is the same however the file's bytes arrive: all at once, one byte per read, or behind line
// ends that push its records across the reader's chunks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The data bytes a reader of the dialect takes from a record before its checksum: words for the word
// dialect (an odd count leaves its last byte as the checksum), bytes for the byte dialect, and for the
// linear one words of data and extended address records only.
inline unsigned DataBytesTaken(HexDialect dialect, unsigned count, unsigned type) {
    switch (dialect) {
        case HexDialect::Word:
            return count / 2 * 2;
        case HexDialect::Byte:
            return count;
        case HexDialect::Linear:
            return type == 0 || type == 4 ? count / 2 * 2 : 0;
    }
    return 0;
}

// Whether the text is records, each ':' then pairs of upper-case hex digits, whose bytes sum to 0 up to
// and with the end record (type 1). Line ends before a ':' are skipped; the one character behind a
// checksum is dropped unseen, as the readers do.
inline bool RecordsSumToZero(std::span<const std::uint8_t> text, HexDialect dialect) {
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
    for (;;) {
        while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
            ++at;
        if (at >= text.size() || text[at] != ':') return false;
        ++at;
        unsigned count = 0, high = 0, low = 0, type = 0;
        if (!byte(count) || !byte(high) || !byte(low) || !byte(type)) return false;
        unsigned sum = count + high + low + type;
        for (unsigned i = 0, n = DataBytesTaken(dialect, count, type); i < n; ++i) {
            unsigned value = 0;
            if (!byte(value)) return false;
            sum += value;
        }
        unsigned checksum = 0;
        if (!byte(checksum)) return false;
        if (((sum + checksum) & 0xFFu) != 0) return false;
        if (at < text.size()) ++at;
        if (type == 1) return true;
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
                           (!a.fault || (a.fault->text == b.fault->text && a.fault->line == b.fault->line));
    return sameFault && a.buffers->code == b.buffers->code && a.buffers->data == b.buffers->data &&
           a.buffers->config == b.buffers->config;
}

// Reads the text in the three ways and checks what every reader promises; returns the whole read's
// outcome for the reader's own checks.
inline HexOutcome CheckReads(const HexRead& read, HexDialect dialect, std::span<const std::uint8_t> text) {
    MemorySource whole(text);
    HexOutcome outcome = ReadThrough(read, whole);
    CheckFault(outcome.fault, dialect, text);
    const bool wellFormed = RecordsSumToZero(text, dialect);
    if (!outcome.fault) ZV_FUZZ_CHECK(wellFormed);
    if (!wellFormed) ZV_FUZZ_CHECK(outcome.fault.has_value());
    if (outcome.fault && wellFormed)
        ZV_FUZZ_CHECK(outcome.fault->text == HexFaultText(HexFaultKind::BadAddress, dialect));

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
