#pragma once
// The three Intel HEX readers of the package builder, one per kind of target processor. A reader reads one
// file into the work buffers the caller has filled, overwriting only the words the file names. A fault
// stops the reader where it is and comes back with its fixed text and line; the front end does the rest.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/HexDialect.h"
#include "platform/ByteStream.h"

namespace zv {

inline constexpr std::size_t HexCodeWords = 16384;
inline constexpr std::size_t HexDataWords = 256;
inline constexpr std::size_t HexConfigWords = 32;

using HexCodeBuffer = std::array<std::uint16_t, HexCodeWords>;
using HexDataBuffer = std::array<std::uint16_t, HexDataWords>;
using HexConfigBuffer = std::array<std::uint16_t, HexConfigWords>;

// Which bytes of the buffers the file named, one bit per byte (byte 2k is the low half of word k): what
// the build compares with what the package takes from the slot.
struct HexHeld {
    std::bitset<2 * HexCodeWords> code;
    std::bitset<2 * HexDataWords> data;
    std::bitset<2 * HexConfigWords> config;
};

// About 37 kB: keep it on the heap or as a member, not on the stack. The caller fills the words; the
// reader clears `held` and overwrites only the bytes the file names.
struct HexBuffers {
    HexCodeBuffer code;
    HexDataBuffer data;
    HexConfigBuffer config;
    HexHeld held;
};

enum class HexFaultKind {
    NotHexDigit,    // a character other than 0-9, A-F where a digit belongs
    UnexpectedEof,  // the end of the file (or a failed read) where a digit belongs
    MissingColon,   // a character other than CR, LF or ':' between records
    BadAddress,     // outside every window, past a limit, or an address record the dialect cannot hold
    BadChecksum,    // the low 8 bits of the record's byte sum are not 0, or a record type that is none
};

// The fixed text of a fault. The linear reader always had its own, shorter texts for the last two kinds.
std::string_view HexFaultText(HexFaultKind kind, HexDialect dialect);

struct HexFault {
    std::string text;    // exactly as the program has always shown it
    int line = 0;        // 1-based line of the last character read before stopping
    std::string reason;  // what is wrong, in plain words ("use upper-case digits"); may be empty
};

// "PATH:LINE: TEXT (REASON)", the one line the command line prints and the window's box shows.
std::string DescribeHexFault(const HexFault& fault, const std::filesystem::path& path);

// The reading position in a HEX file, shared by the three readers. Reads in chunks, hands out one
// character at a time. The first fault stops it: from then on nothing more is read, every value is 0,
// and Fault() tells what happened where.
class HexScanner {
public:
    static constexpr int EndOfText = -1;
    static constexpr std::size_t ChunkSize = 4096;

    HexScanner(ByteSource& file, HexDialect dialect) : file_(file), dialect_(dialect) {}
    HexScanner(const HexScanner&) = delete;
    HexScanner& operator=(const HexScanner&) = delete;

    // The next character, or EndOfText at the end of the file, after a failed read and once stopped.
    int ReadChar() {
        if (next_ == end_ && !Refill()) return EndOfText;
        return *next_++;
    }
    std::uint8_t ReadHexDigit();
    // Two digits, high nibble first; the byte enters HexChecksum.
    std::uint8_t ReadHexByte();
    // Two bytes in the order of the file, the first one high.
    std::uint16_t ReadHexWord();

    std::uint32_t HexChecksum() const { return hexChecksum_; }
    void ClearHexChecksum() { hexChecksum_ = 0; }

    // Records the fault at the current position, unless an earlier one is already recorded.
    void Stop(HexFaultKind kind, std::string reason = {});
    bool Stopped() const { return fault_.has_value(); }
    std::optional<HexFault> Fault() const;

private:
    bool Refill();
    int CurrentLine() const;

    ByteSource& file_;
    const HexDialect dialect_;
    std::array<unsigned char, ChunkSize> chunk_{};
    const unsigned char* next_ = chunk_.data();
    const unsigned char* end_ = chunk_.data();
    int linesBeforeChunk_ = 0;
    std::uint32_t hexChecksum_ = 0;
    std::optional<HexFaultKind> fault_;
    std::string faultReason_;
    int faultLine_ = 0;
};

// Every reader takes each data record as the bytes it holds, each byte to its word by its byte address
// (the even one in the low half), so that records of any length at any address are read; the checksum
// is tested over the record as written. Start-address records (03, 05) store nothing; an address record
// (02, 04) of 0 stores nothing, and one that points above the first 64 KiB is refused where the dialect
// holds nothing there. The windows are HexDialect's.

// Load type 16: 14-bit program words, configuration words at word addresses 0x2000-0x2007, data at
// 0x2100-0x21FF.
std::optional<HexFault> ReadWordHex(ByteSource& file, HexBuffers& buffers);

// Load type 18: extended linear addresses; program words at byte addresses 0-0x7FFF (word index below
// currentCodeLength), configuration at 0x300000, identification at 0x200000, data at 0xF00000 (word index
// below currentDataLength). Nothing folds: a program byte at 0x8000 or above is refused.
std::optional<HexFault> ReadLinearHex(ByteSource& file, HexBuffers& buffers, std::uint16_t currentCodeLength,
                                      std::uint16_t currentDataLength);

// Every other load type: bytes at byte addresses 0-8191 of the program memory.
std::optional<HexFault> ReadByteHex(ByteSource& file, HexBuffers& buffers);

// The reader of the load type. The limits count only for the linear reader.
std::optional<HexFault> ReadHexFile(int loadType, ByteSource& file, HexBuffers& buffers,
                                    std::uint16_t currentCodeLength, std::uint16_t currentDataLength);

// What a file held that the package leaves out of a slot: program words past its code length and data
// past its data length (read by the word and byte readers, which keep them out of the slot), the odd
// EEPROM bytes of a linear file (a slot keeps one data byte per word, the even one), and the high bytes
// of a word file's EEPROM words that are not 0 (the format's padding is 0).
enum class LeftOutReason { PastCodeLength, PastDataLength, OddEepromBytes, EepromHighBytes };

struct HexLeftOut {
    LeftOutReason reason;
    std::size_t bytes = 0;           // bytes of the file
    std::uint32_t firstAddress = 0;  // the file's byte address of the first of them
};

// Empty when everything the file held is in the slot.
std::vector<HexLeftOut> FindLeftOut(HexDialect dialect, const HexBuffers& buffers, std::size_t codeLength,
                                    std::size_t dataLength);

// "202 bytes that the file holds are not in the package, the first at 0x3000: 10 past the slot's 1024
// words, 192 past its 64 data bytes"
std::string DescribeLeftOut(const std::vector<HexLeftOut>& leftOut, std::size_t codeLength,
                            std::size_t dataLength);

}  // namespace zv
