#pragma once
// The three Intel HEX readers of the package builder, one per kind of target processor. A reader reads one
// file into the work buffers the caller has filled, overwriting only the words the file names. A fault
// stops the reader where it is and comes back with its fixed text and line; the front end does the rest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ByteStream.h"

namespace zv {

inline constexpr std::size_t HexCodeWords = 16384;
inline constexpr std::size_t HexDataWords = 256;
inline constexpr std::size_t HexConfigWords = 32;

using HexCodeBuffer = std::array<std::uint16_t, HexCodeWords>;
using HexDataBuffer = std::array<std::uint16_t, HexDataWords>;
using HexConfigBuffer = std::array<std::uint16_t, HexConfigWords>;

// About 33 kB: keep it on the heap or as a member, not on the stack.
struct HexBuffers {
    HexCodeBuffer code;
    HexDataBuffer data;
    HexConfigBuffer config;
};

// The processor's load type chooses the reader; every other value reads byte-wide files.
inline constexpr int WordHexLoadType = 16;
inline constexpr int LinearHexLoadType = 18;

enum class HexDialect { Word, Linear, Byte };

// The dialect whose reader the load type chooses.
HexDialect DialectOfLoadType(int loadType);
// The value the builder fills the program words with before the reader of the dialect runs.
std::uint16_t HexCodeFill(HexDialect dialect);

enum class HexFaultKind {
    NotHexDigit,    // a character other than 0-9, A-F where a digit belongs
    UnexpectedEof,  // the end of the file (or a failed read) where a digit belongs
    MissingColon,   // a character other than CR, LF or ':' between records
    BadAddress,     // outside every window, past a limit, or a word at an odd byte address
    BadChecksum,    // the low 8 bits of the record's byte sum are not 0
};

// The fixed text of a fault. The linear reader always had its own, shorter texts for the last two kinds.
std::string_view HexFaultText(HexFaultKind kind, HexDialect dialect);

struct HexFault {
    std::string text;  // exactly as the program has always shown it
    int line = 0;      // 1-based line of the last character read before stopping
};

// "PATH:LINE: TEXT", the one line the command line prints.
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
    void Stop(HexFaultKind kind);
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
    int faultLine_ = 0;
};

// Load type 16: 14-bit program words, configuration words at word addresses 0x2000-0x2007, data at
// 0x2100-0x21FF.
std::optional<HexFault> ReadWordHex(ByteSource& file, HexBuffers& buffers);

// Load type 18: extended linear addresses; program words below 0x200000 (index below currentCodeLength),
// configuration at 0x300000, identification at 0x200000, data at 0xF00000 (index below currentDataLength).
std::optional<HexFault> ReadLinearHex(ByteSource& file, HexBuffers& buffers, std::uint16_t currentCodeLength,
                                      std::uint16_t currentDataLength);

// Every other load type: bytes at byte addresses 0-8191 of the program memory.
std::optional<HexFault> ReadByteHex(ByteSource& file, HexBuffers& buffers);

// The reader of the load type. The limits count only for the linear reader.
std::optional<HexFault> ReadHexFile(int loadType, ByteSource& file, HexBuffers& buffers,
                                    std::uint16_t currentCodeLength, std::uint16_t currentDataLength);

}  // namespace zv
