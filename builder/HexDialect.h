#pragma once
// The three kinds of Intel HEX file the builder reads, one per kind of target processor: which load type
// chooses it, what the program words are filled with before it reads, and the windows of the file's byte
// addresses that land in the work buffers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv {

enum class HexDialect { Word, Linear, Byte };

// The processor's load type chooses the dialect; every other value reads byte-wide files.
inline constexpr int WordHexLoadType = 16;
inline constexpr int LinearHexLoadType = 18;

enum class HexBufferKind { Code, Data, Config };

// A run of the file's byte addresses and where it lands: the window's first byte on byte `offset` of its
// buffer, the even byte of every pair in the low half of a word.
struct HexWindow {
    std::string_view name;  // "program", "ID", "configuration", "EEPROM"
    std::uint32_t first;    // byte address in the file
    std::uint32_t size;     // bytes
    HexBufferKind buffer;
    std::uint32_t offset;

    bool Holds(std::uint32_t address) const { return address - first < size; }
    std::uint32_t Last() const { return first + size - 1; }
};

struct HexDialectInfo {
    HexDialect dialect;
    std::string_view name;
    std::uint16_t codeFill;  // what the program words hold where the file names none
    std::span<const HexWindow> windows;
    // The linear reader refuses program words and data past the slot's lengths; the other two read them,
    // and the build says what of them stays out of the package.
    bool refusesPastLengths;
};

HexDialect DialectOfLoadType(int loadType);
const HexDialectInfo& DialectInfo(HexDialect dialect);
// The value the builder fills the program words with before the reader of the dialect runs.
inline std::uint16_t HexCodeFill(HexDialect dialect) {
    return DialectInfo(dialect).codeFill;
}

// The window that holds the byte address, if any.
const HexWindow* WindowAt(const HexDialectInfo& dialect, std::uint32_t address);

// "0x0000–0x3FFF" and the like: a range of the file's byte addresses, four digits at least.
std::string AddressRangeText(std::uint32_t first, std::uint32_t last);
std::string AddressText(std::uint32_t address);
// "program 0x0000–0x3FFF, configuration 0x4000–0x400F, EEPROM 0x4200–0x43FF"
std::string WindowsText(const HexDialectInfo& dialect);

}  // namespace zv
