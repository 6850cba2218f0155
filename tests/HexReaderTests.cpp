/*
 * Tests ReadHexFile's three Intel HEX dialects, chosen by load type: 16 reads word addresses into
 * program, configuration and EEPROM words, 18 reads a linear space through extended-address
 * windows, and any other value reads plain bytes into program words. Each case reads from memory
 * into buffers pre-filled with 0xA5A5. It then compares the fault, rendered as "line: text", and
 * compares all three buffers whole against the fill plus the words the case lists, so a stray
 * write fails. Further cases cover line counting across read chunks, fault descriptions, and real
 * toolchain files checked word for word against srec_cat.
 */
#include "builder/HexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteStream.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

// Load types as ReadHexFile takes them; ChoosesTheReaderByLoadType shows 0, 17 and -1 all behaving
// as the byte reader.
constexpr int Word = 16, Linear = 18, Byte = 0;

// Fault texts shared by the word and byte readers; the linear reader has its own address and
// checksum texts, each ending in a single '!', and shares the other three.
constexpr std::string_view NotDigit = "Hex číslo očakávané v hexfile!!!";
constexpr std::string_view Eof = "Neočakávaný EOF v hexfile!!!";
constexpr std::string_view NoColon = "V hexfile očakávané ':'!!!";
constexpr std::string_view BadAddress = "Zlá adresa v hexfile!!!";
constexpr std::string_view BadChecksum = "Chybná checksum v hexfile!!!";
constexpr std::string_view LinearBadAddress = "Zlá adresa v hexfile!";
constexpr std::string_view LinearBadChecksum = "Chybná checksum v hexfile!";

const std::string Ok = "ok";
std::string At(int line, std::string_view text) {
    return std::to_string(line) + ": " + std::string(text);
}

// Folding the optional fault into one string lets EXPECT_EQ print the line and text side by side
// with the expected ones.
std::string Outcome(const std::optional<HexFault>& fault) {
    return fault ? At(fault->line, fault->text) : Ok;
}

// No case writes this value, so every word a reader touches shows. Both bytes alike, so that srec_cat can
// fill its gaps with the same.
constexpr std::uint8_t FillByte = 0xA5;
// 0xA5 * 0x0101 = 0xA5A5. A record that writes only one byte of a word leaves the other half at
// 0xA5: byte 0xCC at an even address gives 0xA5CC.
constexpr std::uint16_t Fill = FillByte * 0x0101;

// Fresh buffers for each read, with code, data and configuration all set to the fill.
std::unique_ptr<HexBuffers> FilledBuffers() {
    auto buffers = std::make_unique<HexBuffers>();
    buffers->code.fill(Fill);
    buffers->data.fill(Fill);
    buffers->config.fill(Fill);
    return buffers;
}

enum class In { Code, Data, Config };
struct Stored {
    In buffer;
    std::size_t index;
    std::uint16_t value;
};

// at() throws on an index outside the buffer, so a wrong expected index fails loudly instead of
// writing out of range. Config leaves the switch so that every enum value reaches a return.
std::uint16_t& WordOf(HexBuffers& buffers, In buffer, std::size_t index) {
    switch (buffer) {
        case In::Code:
            return buffers.code.at(index);
        case In::Data:
            return buffers.data.at(index);
        case In::Config:
            break;
    }
    return buffers.config.at(index);
}

void ExpectSameBuffers(const HexBuffers& actual, const HexBuffers& expected) {
    EXPECT_EQ(actual.code, expected.code);
    EXPECT_EQ(actual.data, expected.data);
    EXPECT_EQ(actual.config, expected.config);
}

// stored lists only the words that change; codeLength and dataLength default to the full buffers,
// so only the slot-length cases narrow them.
struct Case {
    const char* name;
    int loadType;
    std::string input;
    std::string outcome;              // Ok or At(line, text)
    std::vector<Stored> stored = {};  // every word that no longer holds the fill afterwards
    std::uint16_t codeLength = HexCodeWords;
    std::uint16_t dataLength = HexDataWords;
};

// Reads with full slot lengths and keeps only the outcome, for cases whose buffer contents do not
// matter.
std::string ReadOutcome(int loadType, std::string_view input) {
    auto buffers = FilledBuffers();
    MemorySource source{std::as_bytes(std::span(input))};
    return Outcome(ReadHexFile(loadType, source, *buffers, HexCodeWords, HexDataWords));
}

// Expected buffers are rebuilt from the fill plus the case's stored words and compared whole, so
// words stored before a fault are checked too.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffers = FilledBuffers();
        MemorySource source{std::as_bytes(std::span(c.input))};
        EXPECT_EQ(Outcome(ReadHexFile(c.loadType, source, *buffers, c.codeLength, c.dataLength)), c.outcome);
        auto expected = FilledBuffers();
        for (const Stored& s : c.stored)
            WordOf(*expected, s.buffer, s.index) = s.value;
        ExpectSameBuffers(*buffers, *expected);
    }
}

// Hands out one byte per read, as a slow pipe would.
class TricklingSource final : public ByteSource {
public:
    explicit TricklingSource(std::string_view text) : text_(text) {}
    std::uint64_t Size() const override { return text_.size(); }
    // Seek always fails, so a reader given this source cannot rewind.
    bool Seek(std::uint64_t) override { return false; }
    // Yields at most one byte per call and returns 0 at the end or for an empty destination, so no
    // read ever holds a whole line.
    std::size_t Read(std::span<std::byte> dst) override {
        if (dst.empty() || position_ == text_.size()) return 0;
        dst[0] = static_cast<std::byte>(text_[position_++]);
        return 1;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

std::string Repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// End record: count 00, address 0000, type 01, checksum FF.
const std::string End = ":00000001FF\n";

// ---------------------------------------------------------------------------------------------------

TEST(HexReaders, AcceptsOnlyUpperCaseHexDigits) {
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"lower-case checksum", ":0400000005280000cf\n" + End},
        {"lower-case data", ":04000000052800a0CF\n" + End},
        {"G in the count", ":0G00000005280000CF\n" + End},
        {"space in the address", ":04 0000005280000CF\n" + End},
        {"sign in the type", ":0400000+05280000CF\n" + End},
        {"lower-case end record", ":00000001ff\n"},
    };
    for (const int loadType : {Word, Linear, Byte}) {
        SCOPED_TRACE(loadType);
        for (const auto& [name, input] : inputs) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ReadOutcome(loadType, input), At(1, NotDigit));
        }
    }
}

TEST(HexReaders, StopsAtTheEndOfTheFileWhereADigitBelongs) {
    struct EofCase {
        const char* name;
        std::string input;
        int line;
    };
    const std::vector<EofCase> cases = {
        {"empty file", "", 1},
        {"blank lines only", "\n\r\n", 2},
        {"records without an end record", ":0400000005280000CF\r\n:020006001234B2\r\n", 2},
        {"cut in the data", ":04000000052800", 1},
        {"cut in the checksum", ":0400000005280000C", 1},
        {"colon alone", ":", 1},
    };
    for (const int loadType : {Word, Linear, Byte}) {
        SCOPED_TRACE(loadType);
        for (const EofCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ReadOutcome(loadType, c.input), At(c.line, Eof));
        }
    }
}

TEST(HexReaders, AcceptsAnyLineEndsAndBlankLinesBetweenRecords) {
    // Bytes 05 28 00 00 at byte 0 fill program words 0 and 1 low byte first: 0x2805 and 0x0000. A
    // lone CR counts as a line end, and the final line end may be missing.
    const std::vector<Stored> word0 = {{In::Code, 0, 0x2805}, {In::Code, 1, 0x0000}};
    Check({
        {"LF", Word, ":0400000005280000CF\n:00000001FF\n", Ok, word0},
        {"CR LF", Word, ":0400000005280000CF\r\n:00000001FF\r\n", Ok, word0},
        {"blank lines", Word, "\n\r\n:0400000005280000CF\n\n\r\n\n:00000001FF\n", Ok, word0},
        {"CR only", Word, ":0400000005280000CF\r\r:00000001FF\r", Ok, word0},
        {"no final line end", Word, ":0400000005280000CF\n:00000001FF", Ok, word0},
        // The one character after a checksum is dropped unexamined, whatever it is.
        {"any character after the checksum", Word, ":0400000005280000CFx\n:00000001FF", Ok, word0},
    });
}

TEST(HexReaders, NeedsAColonBeforeEveryRecord) {
    Check({
        // The second ':' is the character dropped after the first checksum.
        {"two records on one line",
         Word,
         ":0400000005280000CF:00000001FF\n",
         At(1, NoColon),
         {{In::Code, 0, 0x2805}, {In::Code, 1, 0}}},
        {"two records on one line, linear",
         Linear,
         ":0400000005280000CF:00000001FF\n",
         At(1, NoColon),
         {{In::Code, 0, 0x2805}, {In::Code, 1, 0}}},
        {"space before the colon", Byte, " :00000001FF\n", At(1, NoColon)},
        {"comment between records",
         Word,
         ":02400E00F23F7F\r\n; config\r\n" + End,
         At(2, NoColon),
         {{In::Config, 7, 0x3FF2}}},
    });
}

TEST(HexReaders, ReadsNothingAfterTheEndRecord) {
    for (const int loadType : {Word, Linear, Byte}) {
        SCOPED_TRACE(loadType);
        // Once the end record is read, nothing after it is examined, not even junk right after its
        // checksum; an end record with address 0101 ends the file just the same.
        Check({
            {"malformed text", loadType, End + "this is not a record\n", Ok},
            {"a record after the end", loadType, End + ":0400000005280000CF\n", Ok},
            {"characters right after the checksum", loadType, ":00000001FFjunk", Ok},
            {"end record at an odd address", loadType, ":00000101FE\n:0400000005280000CF\n", Ok},
        });
    }
}

TEST(HexReaders, PlacesWordsWhereEachDialectPutsThem) {
    // Word dialect: byte address 0x400E halves to word 0x2007, which is configuration word 7;
    // 0x4200 is data word 0; 0x3FFE is program word 0x1FFF; 0x43FE is data word 255. Linear
    // dialect: type 04 with 00F0 moves to 0xF00000, the EEPROM window; 0x300000 starts the
    // configuration words and 0x200000 starts at word 8, so byte 6 there is word 11. Byte dialect:
    // address 0x10 is word 8, and a lone third byte lands in word 9's low half.
    Check({
        {"word: configuration word 7, program words 0 and 1, data words 0 and 1",
         Word,
         ":02400E00F23F7F\n:0400000005280000CF\n:044200001200340074\n" + End,
         Ok,
         {{In::Config, 7, 0x3FF2},
          {In::Code, 0, 0x2805},
          {In::Code, 1, 0x0000},
          {In::Data, 0, 0x0012},
          {In::Data, 1, 0x0034}}},
        {"word: last program and data words",
         Word,
         ":023FFE00FF3F83\n:0243FE00770046\n" + End,
         Ok,
         {{In::Code, 0x1FFF, 0x3FFF}, {In::Data, 255, 0x0077}}},
        {"word: every digit",
         Word,
         ":080000000123456789ABCDEF38\n" + End,
         Ok,
         {{In::Code, 0, 0x2301}, {In::Code, 1, 0x6745}, {In::Code, 2, 0xAB89}, {In::Code, 3, 0xEFCD}}},
        {"linear: data at 0xF00000",
         Linear,
         ":0200000400F00A\n:040000001122334452\n" + End,
         Ok,
         {{In::Data, 0, 0x2211}, {In::Data, 1, 0x4433}}},
        {"linear: program words before any extended address",
         Linear,
         ":020006001234B2\n" + End,
         Ok,
         {{In::Code, 3, 0x3412}}},
        {"linear: configuration and identification words",
         Linear,
         ":020000040030CA\n:0400000001020304F2\n:02000C000D0ED7\n:020000040020DA\n:02000600A1A2B5\n" + End,
         Ok,
         {{In::Config, 0, 0x0201},
          {In::Config, 1, 0x0403},
          {In::Config, 6, 0x0E0D},
          {In::Config, 11, 0xA2A1}}},
        {"linear: last data word",
         Linear,
         ":0200000400F00A\n:0201FE005AA500\n" + End,
         Ok,
         {{In::Data, 255, 0xA55A}}},
        {"linear: an extended address at an odd address",
         Linear,
         ":0200010400F009\n:040000001122334452\n" + End,
         Ok,
         {{In::Data, 0, 0x2211}, {In::Data, 1, 0x4433}}},
        {"byte: three bytes at 0x10",
         Byte,
         ":03001000AABBCCBC\n" + End,
         Ok,
         {{In::Code, 8, 0xBBAA}, {In::Code, 9, 0xA5CC}}},
        {"byte: one byte at an odd address", Byte, ":01001100AA44\n" + End, Ok, {{In::Code, 8, 0xAAA5}}},
    });
}

TEST(HexReaders, StopsOnAddressesOutsideTheWindows) {
    // Bytes before the refused address stay stored. Bytes 0x400C–0x400F fill configuration words 6
    // and 7 before 0x4010 fails, and a record at 0x1FFF stores its first byte in word 0xFFF's high
    // half before 0x2000 fails. The linear windows end at configuration word 6, identification
    // word 4 and data word 256.
    Check({
        {"word: configuration word 8", Word, ":02401000F23F7D\n" + End, At(1, BadAddress)},
        {"word: the words before the bad one stay stored",
         Word,
         ":06400C0001020304050699\n" + End,
         At(1, BadAddress),
         {{In::Config, 6, 0x0201}, {In::Config, 7, 0x0403}}},
        {"word: between configuration and data", Word, ":024100000102BA\n" + End, At(1, BadAddress)},
        {"word: past the data",
         Word,
         ":0400000005280000CF\n:024400000102B7\n" + End,
         At(2, BadAddress),
         {{In::Code, 0, 0x2805}, {In::Code, 1, 0}}},
        {"byte: address 0x2000", Byte, ":0120000001DE\n" + End, At(1, BadAddress)},
        {"byte: a record running past 0x1FFF",
         Byte,
         ":021FFF001122AD\n" + End,
         At(1, BadAddress),
         {{In::Code, 0xFFF, 0x11A5}}},
        {"linear: no window at 0x400000", Linear, ":020000040040BA\n:0400000001020304F2\n" + End,
         At(2, LinearBadAddress)},
        {"linear: configuration word 7", Linear, ":020000040030CA\n:02000E000D0ED5\n" + End,
         At(2, LinearBadAddress)},
        {"linear: identification word 4", Linear, ":020000040020DA\n:02000800A1A2B3\n" + End,
         At(2, LinearBadAddress)},
        {"linear: data word 256", Linear, ":0200000400F00A\n:020200005AA5FD\n" + End,
         At(2, LinearBadAddress)},
    });
}

TEST(HexReaders, LinearReaderKeepsWithinTheSlotLengths) {
    // The linear reader stops at the first word past the slot's lengths. With data length 1 only
    // EEPROM word 0 is kept, and with code length 3 only words 0–2 of the four.
    const std::string data = ":0200000400F00A\n:040000001122334452\n" + End;
    const std::string code = ":080000000100020003000400EE\n" + End;
    const std::vector<Stored> fourWords = {
        {In::Code, 0, 1}, {In::Code, 1, 2}, {In::Code, 2, 3}, {In::Code, 3, 4}};
    Check({
        {"data length 2", Linear, data, Ok, {{In::Data, 0, 0x2211}, {In::Data, 1, 0x4433}}, 16384, 2},
        {"data length 1", Linear, data, At(2, LinearBadAddress), {{In::Data, 0, 0x2211}}, 16384, 1},
        {"data length 0", Linear, data, At(2, LinearBadAddress), {}, 16384, 0},
        {"code length 4", Linear, code, Ok, fourWords, 4, 0},
        {"code length 3",
         Linear,
         code,
         At(1, LinearBadAddress),
         {fourWords.begin(), fourWords.begin() + 3},
         3,
         0},
        {"code length 0", Linear, code, At(1, LinearBadAddress), {}, 0, 256},
    });
}

TEST(HexReaders, StopsOnABadChecksumOnlyAfterStoringTheRecord) {
    const std::string badSecond = ":02400E00F23F7F\n:0400000005280000CE\n:044200001200340074\n" + End;
    const std::vector<Stored> firstTwo = {{In::Config, 7, 0x3FF2}, {In::Code, 0, 0x2805}, {In::Code, 1, 0}};
    // Checksums are checked after the record's bytes are stored, so a record with a wrong checksum
    // still shows in the buffers. In the last case the count 03 and the bytes 05 28 00 sum to
    // 0x30, which needs D0; D1 fails, yet 00 already sits in word 1's low half.
    Check({
        {"word", Word, badSecond, At(2, BadChecksum), firstTwo},
        {"linear",
         Linear,
         ":0400000005280000CE\n" + End,
         At(1, LinearBadChecksum),
         {{In::Code, 0, 0x2805}, {In::Code, 1, 0}}},
        {"byte",
         Byte,
         ":0400000005280000CE\n" + End,
         At(1, BadChecksum),
         {{In::Code, 0, 0x2805}, {In::Code, 1, 0}}},
        {"linear: an odd byte count whose last byte is no checksum",
         Linear,
         ":03000000052800D1\n" + End,
         At(1, LinearBadChecksum),
         {{In::Code, 0, 0x2805}, {In::Code, 1, 0xA500}}},
    });
}

// Toolchains write records of any length at any address: gpasm an 18-family part's configuration bytes
// one at a time, sdcc odd counts at odd addresses, srec_cat 255-byte records. Each byte goes to its own
// word, the even one in the low half; the other half keeps what it held.
TEST(HexReaders, ReadsEachByteAtItsOwnAddress) {
    Check({
        {"word: a record at an odd address",
         Word,
         ":020001000528D0\n" + End,
         Ok,
         {{In::Code, 0, 0x05A5}, {In::Code, 1, 0xA528}}},
        {"word: an odd byte count",
         Word,
         ":03000000052800D0\n" + End,
         Ok,
         {{In::Code, 0, 0x2805}, {In::Code, 1, 0xA500}}},
        {"word: a configuration byte alone", Word, ":01400F003F71\n" + End, Ok, {{In::Config, 7, 0x3FA5}}},
        {"word: one record of 255 bytes from an odd address", Word,
         ":FF0001" +
             [] {
                 // Builds a 255-byte record of 0x3F from byte address 1. The sum starts with count
                 // FF and address 00 01, type 00 adds nothing, and the checksum is the two's
                 // complement of the sum's low byte.
                 std::string record = "00";
                 unsigned sum = 0xFF + 0x00 + 0x01;
                 for (int i = 0; i < 255; ++i) {
                     record += "3F";
                     sum += 0x3F;
                 }
                 char checksum[3];
                 std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
                 return record + checksum + "\n";
             }() +
             End,
         Ok,
         [] {
             // Address 1 is word 0's high half (0x3FA5); addresses 2–255 fill words 1–127
             // completely.
             std::vector<Stored> words = {{In::Code, 0, 0x3FA5}};
             for (std::size_t k = 1; k < 128; ++k)
                 words.push_back({In::Code, k, 0x3F3F});
             return words;
         }()},
        {"linear: configuration bytes one at a time, as gpasm writes them",
         Linear,
         ":020000040030CA\n:0100010022DC\n:020005008181F7\n" + End,
         Ok,
         {{In::Config, 0, 0x22A5}, {In::Config, 2, 0x81A5}, {In::Config, 3, 0xA581}}},
        {"linear: three identification bytes",
         Linear,
         ":020000040020DA\n:03000000010203F7\n" + End,
         Ok,
         {{In::Config, 8, 0x0201}, {In::Config, 9, 0xA503}}},
        {"linear: an odd count of EEPROM bytes",
         Linear,
         ":0200000400F00A\n:0300000011223397\n" + End,
         Ok,
         {{In::Data, 0, 0x2211}, {In::Data, 1, 0xA533}}},
    });
}

// Start-address records (03, 05) hold no memory content; an address record of 0 stores nothing either.
TEST(HexReaders, StoresNothingFromAddressAndStartRecords) {
    const std::vector<std::pair<const char*, std::string>> records = {
        {"start segment address, as avr-objcopy writes it", ":0400000300001800E1\n"},
        {"start linear address", ":04000005000000CD2A\n"},
        {"extended linear address 0", ":020000040000FA\n"},
        {"extended segment address 0", ":020000020000FC\n"},
    };
    for (const int loadType : {Word, Linear, Byte}) {
        SCOPED_TRACE(loadType);
        for (const auto& [name, record] : records) {
            Check({{name, loadType, record + End, Ok}});
            // Its checksum is still checked.
            std::string damaged = record;
            // Toggles the last checksum digit to '1' if it is '0' and to '0' otherwise, so it
            // always changes; the record must then fail with the dialect's checksum text.
            damaged[damaged.size() - 2] = damaged[damaged.size() - 2] == '0' ? '1' : '0';
            Check({{name, loadType, damaged + End,
                    At(1, loadType == Linear ? LinearBadChecksum : BadChecksum)}});
        }
    }
}

// Content above the first 64 KiB has no place in the word and byte dialects, nor in the linear one below
// its windows: nothing folds onto the words of a slot.
TEST(HexReaders, RefusesAddressesNoWindowHolds) {
    Check({
        {"word: extended linear address 1", Word, ":020000040001F9\n" + End, At(1, BadAddress)},
        {"byte: extended linear address 1", Byte, ":020000040001F9\n" + End, At(1, BadAddress)},
        {"word: extended segment address 0x1000", Word, ":020000021000EC\n" + End, At(1, BadAddress)},
        {"linear: extended segment address 0x1000", Linear, ":020000021000EC\n" + End,
         At(1, LinearBadAddress)},
        {"linear: an address record of three bytes", Linear, ":03000004000000F9\n" + End,
         At(1, LinearBadAddress)},
        {"linear: a program word at byte 0x8000", Linear, ":02800000123438\n" + End, At(1, LinearBadAddress)},
        {"linear: a program word at byte 0x10000", Linear, ":020000040001F9\n:020000001234B8\n" + End,
         At(2, LinearBadAddress)},
        {"linear: extended linear address 0x0130 is not 0x0030", Linear,
         ":020000040130C9\n:0400000001020304F2\n" + End, At(2, LinearBadAddress)},
        {"word: record type 06", Word, ":00000006FA\n" + End, At(1, BadChecksum)},
        {"linear: record type 06", Linear, ":00000006FA\n" + End, At(1, LinearBadChecksum)},
    });
}

// Every refusal names what is wrong after the fixed text.
TEST(HexReaders, SaysWhyEachRecordIsRefused) {
    struct ReasonCase {
        const char* name;
        int loadType;
        std::string input;
        std::uint16_t codeLength;
        std::string described;
    };
    // DescribeHexFault puts the file name and line first, then the fixed text, then the reason in
    // parentheses.
    const std::vector<ReasonCase> cases = {
        {"lower-case digit", Word, ":0400000005280000cf\n", HexCodeWords,
         "P.hex:1: Hex číslo očakávané v hexfile!!! ('c': use upper-case digits)"},
        {"short record", Byte, ":0400000005\n" + End, HexCodeWords,
         "P.hex:1: Hex číslo očakávané v hexfile!!! (the record is shorter than its byte count says)"},
        {"no end record", Word, ":0400000005280000CF\n", HexCodeWords,
         "P.hex:1: Neočakávaný EOF v hexfile!!! (the file ends without an end record (:00000001FF))"},
        {"text between records", Word, "; comment\n" + End, HexCodeWords,
         "P.hex:1: V hexfile očakávané ':'!!! (';' where a record's ':' belongs)"},
        {"checksum", Word, ":0400000005280000CE\n" + End, HexCodeWords,
         "P.hex:1: Chybná checksum v hexfile!!! (the record's checksum is CE; its bytes need CF)"},
        {"unknown record type", Byte, ":00000006FA\n" + End, HexCodeWords,
         "P.hex:1: Chybná checksum v hexfile!!! (record type 06 is none of Intel HEX's types 00-05)"},
        {"fold", Linear, ":020000040000FA\n:02800000123438\n" + End, HexCodeWords,
         "P.hex:2: Zlá adresa v hexfile! (a program word at byte address 0x8000: a slot holds 16384 words, "
         "0x0000–0x7FFF)"},
        {"past the code length", Linear, ":02080000123444\n" + End, 1024,
         "P.hex:1: Zlá adresa v hexfile! (a program word at byte address 0x0800: the slot holds 1024 words, "
         "0x0000–0x07FF)"},
        {"outside every window", Word, ":02401000F23F7D\n" + End, HexCodeWords,
         "P.hex:1: Zlá adresa v hexfile!!! (byte address 0x4010 lies in none of the windows this dialect "
         "reads: program 0x0000–0x3FFF, configuration 0x4000–0x400F, EEPROM 0x4200–0x43FF)"},
        {"above 64 KiB", Byte, ":020000040001F9\n" + End, HexCodeWords,
         "P.hex:1: Zlá adresa v hexfile!!! (an extended linear address record (type 04) of 0x0001 puts what "
         "follows above the first 64 KiB, where this dialect holds nothing)"},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffers = FilledBuffers();
        MemorySource source{std::as_bytes(std::span(c.input))};
        const auto fault = ReadHexFile(c.loadType, source, *buffers, c.codeLength, HexDataWords);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(DescribeHexFault(*fault, "P.hex"), c.described);
    }
}

TEST(HexReaders, ChoosesTheReaderByLoadType) {
    // A word at byte address 0x2000 and one at 0x4010: program word 0x1000 for the word reader, which
    // refuses the second; program words 0x1000 and 0x2008 for the linear reader; too high for bytes.
    const std::string input = ":02200000AABB79\n:02401000AABB49\n" + End;
    Check({
        {"16", 16, input, At(2, BadAddress), {{In::Code, 0x1000, 0xBBAA}}},
        {"18", 18, input, Ok, {{In::Code, 0x1000, 0xBBAA}, {In::Code, 0x2008, 0xBBAA}}},
        {"0", 0, input, At(1, BadAddress)},
        {"17", 17, input, At(1, BadAddress)},
        {"-1", -1, input, At(1, BadAddress)},
    });
}

TEST(HexReaders, ReportsTheLineWhereItStopped) {
    const std::string record = ":0400000005280000CF\r\n";
    const std::string emptyRecord = ":0000000000\n";  // 12 characters
    struct LineCase {
        const char* name;
        std::string input;
        std::string outcome;
    };
    const std::vector<LineCase> cases = {
        {"after many chunks", Repeat(record, 700) + "\r\n" + ":0400000005280000CE\r\n" + End,
         At(702, BadChecksum)},
        // The file ends with the line end of its last line, exactly at the end of a chunk.
        {"end of file on a chunk boundary",
         std::string(8, '\n') + Repeat(emptyRecord, static_cast<int>((2 * HexScanner::ChunkSize - 8) / 12)),
         At(690, Eof)},
    };
    // Checks the premise of the chunk-boundary case: the input is exactly two chunks long.
    ASSERT_EQ(cases[1].input.size(), 2 * HexScanner::ChunkSize);
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffers = FilledBuffers();
        MemorySource whole{std::as_bytes(std::span(c.input))};
        // Each input is read whole and then one byte at a time; the reported line must not depend
        // on how the reads split the text. The buffers are reused and not checked.
        EXPECT_EQ(Outcome(ReadWordHex(whole, *buffers)), c.outcome);
        TricklingSource trickle(c.input);
        EXPECT_EQ(Outcome(ReadWordHex(trickle, *buffers)), c.outcome);
    }
    // A fault with an empty detail is described without parentheses.
    EXPECT_EQ(DescribeHexFault({std::string(BadChecksum), 3, {}}, "Hex ZEO/ABC.hex"),
              "Hex ZEO/ABC.hex:3: Chybná checksum v hexfile!!!");
}

TEST(HexReaders, GivesEachFaultItsTextInEveryDialect) {
    const std::string badAddress[] = {
        ":02401000F23F7D\n" + End, ":020000040040BA\n:0400000001020304F2\n" + End, ":0120000001DE\n" + End};
    const int badAddressLine[] = {1, 2, 1};
    const int loadTypes[] = {Word, Linear, Byte};
    for (int d = 0; d < 3; ++d) {
        const int loadType = loadTypes[d];
        SCOPED_TRACE(loadType);
        const bool linear = loadType == Linear;
        Check({
            {"not a digit", loadType, ":0G00000005280000CF\n" + End, At(1, NotDigit)},
            {"end of the file", loadType, ":0400", At(1, Eof)},
            {"no colon", loadType, "x" + End, At(1, NoColon)},
            {"bad address", loadType, badAddress[d],
             At(badAddressLine[d], linear ? LinearBadAddress : BadAddress)},
            {"bad checksum",
             loadType,
             ":0400000005280000CE\n" + End,
             At(1, linear ? LinearBadChecksum : BadChecksum),
             {{In::Code, 0, 0x2805}, {In::Code, 1, 0}}},
        });
    }
}

TEST(HexReaders, StopsCleanlyOnVeryLongLinesAndNulBytes) {
    using namespace std::string_literals;
    const std::string record = ":0400000005280000CF";
    const std::vector<Stored> word0 = {{In::Code, 0, 0x2805}, {In::Code, 1, 0x0000}};
    const int megabyte = 1 << 20;
    for (const int loadType : {Word, Linear, Byte}) {
        SCOPED_TRACE(loadType);
        const std::string_view badChecksum = loadType == Linear ? LinearBadChecksum : BadChecksum;
        // The line count reaches 1,048,577 in the second case. The 100 000-character line fails
        // just after its checksum because only one character is dropped, leaving the next '0'
        // where a colon belongs.
        Check({
            {"a megabyte without a colon", loadType, std::string(megabyte, 'A'), At(1, NoColon)},
            {"a megabyte of line ends before a bad record", loadType,
             std::string(megabyte, '\n') + ":0400000005280000CE\n" + End, At(megabyte + 1, badChecksum),
             word0},
            // The one character after the checksum is dropped; the next one should start a record.
            {"a record line of 100 000 characters", loadType,
             record + std::string(100000 - record.size(), '0') + "\n" + End, At(1, NoColon), word0},
            {"a NUL byte in place of a digit", loadType, ":0"s + '\0' + "00000005280000CF\n" + End,
             At(1, NotDigit)},
            {"a NUL byte between records", loadType, record + "\n\0"s + End, At(2, NoColon), word0},
            {"a NUL byte right after a checksum", loadType, record + "\0\n"s + End, Ok, word0},
            {"NUL bytes after the end record", loadType, End + std::string(1000, '\0'), Ok},
            {"a file of NUL bytes", loadType, std::string(1000, '\0'), At(1, NoColon)},
        });
    }
}

// ---------------------------------------------------------------------------------------------------
// Real-world files, held against what srec_cat reads from them

bool HaveSrecCat() {
    // std::system returns 0 only when the shell ran srec_cat and it exited successfully; its
    // output is discarded.
    return std::system("srec_cat -VERSion >/dev/null 2>&1") == 0;
}

// A run of the file's byte addresses and the words it lands on, the even byte as a word's low half.
struct Window {
    std::uint32_t first;  // byte address in the file
    std::uint32_t size;   // bytes
    In buffer;
    std::size_t word;  // the word of the first byte
};

// Word dialect: 0x4000 program bytes (8192 words), 16 configuration bytes and 0x200 EEPROM bytes
// (256 words). Linear dialect: 0x8000 program bytes (16384 words), 14 configuration bytes, 8
// identification bytes from configuration word 8, and 256 EEPROM words. Byte dialect: 0x2000 bytes
// (4096 words).
std::vector<Window> WindowsOf(int loadType) {
    if (loadType == Word)
        return {{0, 0x4000, In::Code, 0}, {0x4000, 0x10, In::Config, 0}, {0x4200, 0x200, In::Data, 0}};
    if (loadType == Linear)
        return {{0, 0x8000, In::Code, 0},
                {0x300000, 0xE, In::Config, 0},
                {0x200000, 0x8, In::Config, 8},
                {0xF00000, 0x200, In::Data, 0}};
    return {{0, 0x2000, In::Code, 0}};
}

// The window's bytes as srec_cat reads them, shifted to 0 and with the gaps given the fill.
std::vector<std::uint8_t> SrecCatWindow(const test::TempDir& dir, const std::filesystem::path& hex,
                                        const Window& w) {
    const auto out = dir / "window.bin", errors = dir / "srec_cat.txt";
    // srec_cat crops the file to [first, first+size), shifts it to 0 and fills every gap in
    // 0..size with FillByte, so its binary output is size bytes long. Paths are single-quoted for
    // the shell.
    const std::string command = "srec_cat '" + hex.string() + "' -Intel -crop " + std::to_string(w.first) +
                                " " + std::to_string(w.first + w.size) + " -offset -" +
                                std::to_string(w.first) + " -fill " + std::to_string(FillByte) + " 0 " +
                                std::to_string(w.size) + " -o '" + out.string() + "' -Binary 2>'" +
                                errors.string() + "'";
    // On failure the captured stderr goes into the failure message, and the empty result leaves
    // that window at the fill.
    if (std::system(command.c_str()) != 0) {
        const auto text = test::ReadFile(errors);
        ADD_FAILURE() << command << "\n" << std::string(text.begin(), text.end());
        return {};
    }
    auto bytes = test::ReadFile(out);
    EXPECT_EQ(bytes.size(), w.size) << command;
    return bytes;
}

std::unique_ptr<HexBuffers> SrecCatBuffers(const test::TempDir& dir, const std::filesystem::path& hex,
                                           int loadType) {
    auto buffers = FilledBuffers();
    for (const Window& w : WindowsOf(loadType)) {
        const auto bytes = SrecCatWindow(dir, hex, w);
        // Pairs bytes little-endian, even byte low; every window size is even, so the i + 1 < size
        // bound drops no byte.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            WordOf(*buffers, w.buffer, w.word + i / 2) =
                static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8);
    }
    return buffers;
}

// Replaces each LF with the chosen line end, so every file is read with both LF and CR LF.
std::string WithLineEnds(const std::string& text, std::string_view lineEnd) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

// One "reason:bytes@0xADDR " entry per left-out run; an empty vector gives the empty string, which
// is the default a Sample expects.
std::string LeftOutText(const std::vector<HexLeftOut>& leftOut) {
    std::string text;
    for (const HexLeftOut& entry : leftOut) {
        char line[64];
        std::snprintf(line, sizeof line, "%d:%zu@0x%X ", static_cast<int>(entry.reason), entry.bytes,
                      static_cast<unsigned>(entry.firstAddress));
        text += line;
    }
    return text;
}

// Files that gputils, avr-gcc, sdcc and srec_cat wrote (tests/data/hex, with their sources). Every byte a
// file holds in the dialect's windows lands where srec_cat, an independent reader, puts it; what the slot
// leaves out is counted; what no window holds is refused.
TEST(HexReaders, ReadsFilesFromRealToolchainsAsSrecCatDoes) {
    // Under Wine srec_cat, a Linux program, is out of reach: the outcomes and counts are still checked.
    const bool srecCat = HaveSrecCat();
#ifndef _WIN32
    // On Windows a missing srec_cat is tolerated: expected stays null, and only outcomes and
    // left-out counts are compared.
    if (!srecCat) GTEST_FAIL() << "srec_cat is not installed (Debian package srecord; ./run setup)";
#endif
    const std::filesystem::path data = ZV_TEST_DATA "/hex";
    using R = LeftOutReason;
    struct Sample {
        const char* file;
        int loadType;
        std::uint16_t codeLength, dataLength;
        std::string outcome;
        std::string leftOut = {};
    };
    // Word and byte readers store bytes past the slot lengths, since the whole buffers must still
    // match srec_cat, and FindLeftOut then reports them. For example, 64 EEPROM words are 128
    // bytes from 0x4200, so high877a's remaining 192 bytes start at 0x4280, and avr/table's 1024
    // program words end at byte 0x0800.
    const std::vector<Sample> cases = {
        {"pic16/blink628a.hex", Word, 2048, 128, Ok},
        // Nothing but the first address record lies at 0: word 0 keeps the fill.
        {"pic16/app877a_org800.hex", Word, 8192, 256, Ok},
        {"pic16/high877a.hex", Word, 1024, 64, Ok,
         LeftOutText({{R::PastCodeLength, 12, 0x3000}, {R::PastDataLength, 192, 0x4280}})},
        {"pic18/blink452.hex", Linear, 16384, 256, Ok, LeftOutText({{R::OddEepromBytes, 3, 0xF00001}})},
        {"pic18/high4620.hex", Linear, 16384, 256, At(3, LinearBadAddress)},
        {"pic18/far8722.hex", Linear, 16384, 256, At(4, LinearBadAddress)},
        {"avr/blink.hex", Byte, 4096, 0, Ok},
        {"avr/boot.hex", Byte, 4096, 0, Ok},
        {"avr/table.hex", Byte, 1024, 0, Ok, LeftOutText({{R::PastCodeLength, 5210, 0x0800}})},
        {"mcs51/blink.hex", Byte, 4096, 0, Ok},
        {"srec/blink628a_fill255.hex", Word, 2048, 128, Ok},
        {"srec/blink628a_start05.hex", Word, 2048, 128, Ok},
        {"srec/blink628a_start03.hex", Word, 2048, 128, Ok},
        {"srec/blink628a_eofaddr.hex", Word, 2048, 128, Ok},
    };
    for (const Sample& s : cases) {
        SCOPED_TRACE(s.file);
        test::TempDir dir;
        const auto raw = test::ReadFile(data / s.file);
        ASSERT_FALSE(raw.empty());
        const std::string text(raw.begin(), raw.end());
        // srec_cat runs once per file, and its buffers serve both line-end variants.
        const auto expected = srecCat ? SrecCatBuffers(dir, data / s.file, s.loadType) : nullptr;
        for (const std::string_view lineEnd : {"\n", "\r\n"}) {
            SCOPED_TRACE(lineEnd.size() == 1 ? "LF" : "CR LF");
            const std::string input = WithLineEnds(text, lineEnd);
            auto buffers = FilledBuffers();
            MemorySource source{std::as_bytes(std::span(input))};
            EXPECT_EQ(Outcome(ReadHexFile(s.loadType, source, *buffers, s.codeLength, s.dataLength)),
                      s.outcome);
            // A refused file's buffers are not compared, since the reader stopped part way.
            if (s.outcome != Ok) continue;
            if (expected) ExpectSameBuffers(*buffers, *expected);
            EXPECT_EQ(
                LeftOutText(FindLeftOut(DialectOfLoadType(s.loadType), *buffers, s.codeLength, s.dataLength)),
                s.leftOut);
        }
    }
}

}  // namespace
}  // namespace zv
