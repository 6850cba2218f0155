/*
 * Holds the table of HEX dialects, one per load type, each with its address windows, code fill
 * value and error texts. It answers lookups into that table: load type to dialect, dialect to its
 * entry, and address to the window holding it. It also formats addresses and windows for messages.
 * Unknown load types and dialects fall back to the byte dialect, which is the last entry.
 */
#include "builder/HexDialect.h"

#include <array>
#include <cstdio>

namespace zv {
namespace {

// 14-bit program words: configuration words at word addresses 0x2000-0x2007, data at 0x2100-0x21FF, one
// data byte in the low half of each word.
constexpr std::array WordWindows = {
    HexWindow{"program", 0x0000, 0x4000, HexBufferKind::Code, 0},
    HexWindow{"configuration", 0x4000, 0x10, HexBufferKind::Config, 0},
    HexWindow{"EEPROM", 0x4200, 0x200, HexBufferKind::Data, 0},
};

// Extended linear addresses: a slot holds at most 16384 program words, so program bytes end at 0x7FFF;
// the identification words are configuration words 8-11.
constexpr std::array LinearWindows = {
    HexWindow{"program", 0x000000, 0x8000, HexBufferKind::Code, 0},
    HexWindow{"ID", 0x200000, 0x8, HexBufferKind::Config, 16},
    HexWindow{"configuration", 0x300000, 0xE, HexBufferKind::Config, 0},
    HexWindow{"EEPROM", 0xF00000, 0x200, HexBufferKind::Data, 0},
};

// Byte-wide program memory only.
constexpr std::array ByteWindows = {
    HexWindow{"program", 0x0000, 0x2000, HexBufferKind::Code, 0},
};

// Shared by the word and byte dialects; the linear dialect carries its own texts.
constexpr std::string_view BadAddress = "Zlá adresa v hexfile!!!";
constexpr std::string_view BadChecksum = "Chybná checksum v hexfile!!!";

// Order matters: lookups take the first match, and DialectInfo falls back to the last entry. Only
// the linear dialect refuses content past the slot's lengths.
constexpr std::array Dialects = {
    HexDialectInfo{.dialect = HexDialect::Word,
                   .name = "word",
                   .loadType = 16,
                   .codeFill = 0x3FFF,
                   .windows = WordWindows,
                   .refusesPastLengths = false,
                   .linearAddresses = false,
                   .programInBytes = false,
                   .eeprom = HexEepromLayout::PaddedWords,
                   .badAddressText = BadAddress,
                   .badChecksumText = BadChecksum},
    HexDialectInfo{.dialect = HexDialect::Linear,
                   .name = "linear",
                   .loadType = 18,
                   .codeFill = 0xFFFF,
                   .windows = LinearWindows,
                   .refusesPastLengths = true,
                   .linearAddresses = true,
                   .programInBytes = false,
                   .eeprom = HexEepromLayout::EvenBytes,
                   .badAddressText = "Zlá adresa v hexfile!",
                   .badChecksumText = "Chybná checksum v hexfile!"},
    HexDialectInfo{.dialect = HexDialect::Byte,
                   .name = "byte",
                   .loadType = 8,
                   .codeFill = 0xFFFF,
                   .windows = ByteWindows,
                   .refusesPastLengths = false,
                   .linearAddresses = false,
                   .programInBytes = true,
                   .eeprom = HexEepromLayout::None,
                   .badAddressText = BadAddress,
                   .badChecksumText = BadChecksum},
};

}  // namespace

std::span<const HexDialectInfo> HexDialects() {
    // A view of the static table, valid for the whole run.
    return Dialects;
}

// 16 gives the word dialect, 18 the linear one and 8 the byte one; any other value, such as 0,
// also gives the byte dialect.
HexDialect DialectOfLoadType(int loadType) {
    for (const HexDialectInfo& info : Dialects) {
        if (info.loadType == loadType) return info.dialect;
    }
    return HexDialect::Byte;
}

const HexDialectInfo& DialectInfo(HexDialect dialect) {
    for (const HexDialectInfo& info : Dialects) {
        if (info.dialect == dialect) return info;
    }
    return Dialects.back();
}

// Windows are tried in table order and the first that holds the address wins; an address in no
// window gives nullptr.
const HexWindow* WindowAt(const HexDialectInfo& dialect, std::uint32_t address) {
    for (const HexWindow& window : dialect.windows) {
        if (window.Holds(address)) return &window;
    }
    return nullptr;
}

std::string AddressText(std::uint32_t address) {
    char text[16];
    // At least four hex digits, more when needed: 0x42 gives "0x0042" and 0x300000 gives
    // "0x300000"; sixteen characters hold any 32-bit value.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
    return text;
}

std::string AddressRangeText(std::uint32_t first, std::uint32_t last) {
    // Both ends are formatted by AddressText and joined by an en dash: 0x10 and 0x1F give
    // "0x0010–0x001F".
    return AddressText(first) + "–" + AddressText(last);
}

std::string WindowsText(const HexDialectInfo& dialect) {
    // Windows in table order, comma-separated, each given as its name and its range from first to
    // Last().
    std::string text;
    for (const HexWindow& window : dialect.windows) {
        if (!text.empty()) text += ", ";
        text += std::string(window.name) + " " + AddressRangeText(window.first, window.Last());
    }
    return text;
}

}  // namespace zv
