#pragma once
// The three kinds of Intel HEX file the builder reads and extract writes, one per kind of target
// processor, each described once: its name, the load type that chooses it, what the program words are
// filled with before it reads, the windows of the file's byte addresses that land in the work buffers,
// how it reaches addresses above 64 KiB, how its EEPROM bytes lie in the file and its fault texts. The
// reader, the writer and extract ask this description; none of them tells the dialects apart itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv {

enum class HexDialect { Word, Linear, Byte };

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

// How the slot's data bytes lie in a dialect's EEPROM window, one to a pair of the file's bytes.
enum class HexEepromLayout {
    None,         // the dialect has no EEPROM window
    PaddedWords,  // in the low half of a word whose high half is 0, the format's padding
    EvenBytes,    // alone on the even byte of the pair: the odd byte is not sent
};

struct HexDialectInfo {
    HexDialect dialect;
    std::string_view name;
    // The load type that chooses the dialect. Every load type that chooses no other reads byte-wide
    // files; the maker's configurations give those 8, and so does extract.
    std::int32_t loadType;
    std::uint16_t codeFill;              // what the program words hold where the file names none
    std::span<const HexWindow> windows;  // in the order of their addresses
    // The linear reader refuses program words and data past the slot's lengths; the other two read them,
    // and the build says what of them stays out of the package.
    bool refusesPastLengths;
    // Extended linear address records (type 04) put what follows above the first 64 KiB; every other
    // address record must be 0.
    bool linearAddresses;
    // The program memory is byte-wide: a record of it begins and ends on any byte, not on a word.
    bool programInBytes;
    HexEepromLayout eeprom;
    // The fixed texts of a bad address and a bad checksum; the linear reader always had shorter ones.
    std::string_view badAddressText;
    std::string_view badChecksumText;
};

// Word, linear, byte: the order in which extract tries them for a processor.
std::span<const HexDialectInfo> HexDialects();

HexDialect DialectOfLoadType(int loadType);
const HexDialectInfo& DialectInfo(HexDialect dialect);
// "word", "linear", "byte".
inline std::string_view HexDialectName(HexDialect dialect) {
    return DialectInfo(dialect).name;
}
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
