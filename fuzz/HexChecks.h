#pragma once
// What every HEX reader promises, whatever the file: a fault is one of its dialect's fixed texts on a line
// of the file, and no word outside the reader's windows changes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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

}  // namespace zv::fuzz
