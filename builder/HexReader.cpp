/*
 * Reads one Intel HEX file into the caller's work buffers and then reports what the file held that
 * a slot leaves out. HexScanner reads the file a chunk at a time, hands out characters and hex
 * bytes, and keeps a running byte sum. It records the first fault with its line and then reads
 * nothing more. RecordReader drives the scanner record by record: colon and header, then data,
 * then checksum, then any address change, until the end record or a fault. It sends each data byte
 * to a buffer by the dialect's windows and marks its bit in `held`. FindLeftOut and
 * DescribeLeftOut then compare those bits with the slot's lengths.
 */
#include "builder/HexReader.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/File.h"

namespace zv {

// The first three kinds read the same for every dialect; only a bad address and a bad checksum
// take their texts from the dialect's description.
std::string_view HexFaultText(HexFaultKind kind, HexDialect dialect) {
    switch (kind) {
        case HexFaultKind::NotHexDigit:
            return "Hex číslo očakávané v hexfile!!!";
        case HexFaultKind::UnexpectedEof:
            return "Neočakávaný EOF v hexfile!!!";
        case HexFaultKind::MissingColon:
            return "V hexfile očakávané ':'!!!";
        case HexFaultKind::BadAddress:
            return DialectInfo(dialect).badAddressText;
        case HexFaultKind::BadChecksum:
            return DialectInfo(dialect).badChecksumText;
    }
    // Reached only by a value outside the enum, which gets an empty text.
    return {};
}

// The reason and its parentheses are added only when the reason is not empty.
std::string DescribeHexFault(const HexFault& fault, const std::filesystem::path& path) {
    std::string text = Utf8Of(path) + ":" + std::to_string(fault.line) + ": " + fault.text;
    if (!fault.reason.empty()) text += " (" + fault.reason + ")";
    return text;
}

// ---------------------------------------------------------------------------------------------------
// HexScanner

namespace {

// Only LF counts, so a file whose lines end in a lone CR reads as one line.
int LineEnds(const unsigned char* first, const unsigned char* last) {
    return static_cast<int>(std::count(first, last, static_cast<unsigned char>('\n')));
}

}  // namespace

// Stop sets next_ to end_, so once stopped every ReadChar comes here and gets false, and nothing
// more is read.
bool HexScanner::Refill() {
    if (Stopped()) return false;
    // The lines of the chunk in hand count only once another chunk replaces it: at the end of the file
    // the last character read must stay in view for CurrentLine().
    const int chunkLines = LineEnds(chunk_.data(), end_);
    const std::size_t n = file_.Read(std::as_writable_bytes(std::span(chunk_)));
    // A read of nothing, at the end of the file or on a failed read, leaves the old chunk and its
    // line count as they were.
    if (n == 0) return false;
    linesBeforeChunk_ += chunkLines;
    next_ = chunk_.data();
    end_ = next_ + n;
    return true;
}

// The line of the last character read; a line end belongs to the line it ends.
int HexScanner::CurrentLine() const {
    if (next_ == chunk_.data()) return linesBeforeChunk_ + 1;
    return linesBeforeChunk_ + 1 + LineEnds(chunk_.data(), next_ - 1);
}

// Only the first fault is kept: a later Stop, such as the one ReadHexDigit makes on the EndOfText
// of a stopped scanner, changes nothing.
void HexScanner::Stop(HexFaultKind kind, std::string reason) {
    if (Stopped()) return;
    fault_ = kind;
    faultReason_ = std::move(reason);
    faultLine_ = CurrentLine();
    // Empties the chunk, so the next ReadChar calls Refill, which refuses because the scanner has
    // stopped.
    next_ = end_;
}

std::optional<HexFault> HexScanner::Fault() const {
    if (!fault_) return std::nullopt;
    return HexFault{std::string(HexFaultText(*fault_, dialect_)), faultLine_, faultReason_};
}

namespace {

// A value with its high nibble set, so a single OR of two table values shows whether either is no
// digit.
constexpr std::uint8_t NoDigit = 0xFF;

// A table rather than two range tests: with digits and letters mixed at random, the branches between
// them were mispredicted on about every other character. Lower-case digits were never accepted; files
// with them keep being refused.
constexpr std::array<std::uint8_t, 256> DigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(NoDigit);
    for (int c = '0'; c <= '9'; ++c)
        values[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return values;
}();

// Why a character is no digit, in the words a maker needs to mend the file.
std::string NotADigitReason(int c) {
    // The tests run in this order, so a lower-case hex letter gets its own advice before the
    // general printable case, and 'g' gets "'g' is not a hex digit".
    if (c >= 'a' && c <= 'f') return "'" + std::string(1, static_cast<char>(c)) + "': use upper-case digits";
    if (c == '\r' || c == '\n' || c == ':') return "the record is shorter than its byte count says";
    if (c > ' ' && c < 0x7F) return "'" + std::string(1, static_cast<char>(c)) + "' is not a hex digit";
    // Bytes below the space and from 0x7F up, such as a tab or a NUL, are shown by their value
    // rather than printed.
    char text[40];
    std::snprintf(text, sizeof text, "the byte 0x%02X is not a hex digit", static_cast<unsigned>(c));
    return text;
}

}  // namespace

std::uint8_t HexScanner::ReadHexDigit() {
    const int c = ReadChar();
    // EndOfText is -1 and is tested before the table lookup, which would otherwise index out of
    // range.
    const std::uint8_t value = c == EndOfText ? NoDigit : DigitValues[static_cast<unsigned char>(c)];
    if (value != NoDigit) [[likely]]
        return value;
    if (c == EndOfText) {
        Stop(HexFaultKind::UnexpectedEof, "the file ends inside a record");
    } else {
        Stop(HexFaultKind::NotHexDigit, NotADigitReason(c));
    }
    // A fault yields 0, so callers go on without checking each digit and test Stopped()
    // afterwards.
    return 0;
}

std::uint8_t HexScanner::ReadHexByte() {
    // Both digits in the chunk in hand and valid: the common case, without the checks of one digit each.
    if (end_ - next_ >= 2) [[likely]] {
        const unsigned high = DigitValues[next_[0]], low = DigitValues[next_[1]];
        // For "3A", high is 3 and low is 10; neither has a high bit, so the byte is 0x3A. If
        // either character is no digit, its 0xFF fails this test.
        if (((high | low) & 0xF0u) == 0) [[likely]] {
            next_ += 2;
            const auto byte = static_cast<std::uint8_t>(high << 4 | low);
            hexChecksum_ += byte;
            return byte;
        }
    }
    // The slow path handles a digit pair split across two chunks, the end of the file and bad
    // characters, where each digit is checked and faulted on its own.
    const unsigned high = ReadHexDigit();
    const unsigned low = ReadHexDigit();
    const auto byte = static_cast<std::uint8_t>(high << 4 | low);
    hexChecksum_ += byte;
    return byte;
}

std::uint16_t HexScanner::ReadHexWord() {
    const unsigned high = ReadHexByte();
    const unsigned low = ReadHexByte();
    return static_cast<std::uint16_t>(high << 8 | low);
}

// ---------------------------------------------------------------------------------------------------
// The record loop

namespace {

constexpr std::uint8_t DataRecord = 0;
constexpr std::uint8_t EndOfFileRecord = 1;
constexpr std::uint8_t ExtendedSegmentAddressRecord = 2;
constexpr std::uint8_t ExtendedLinearAddressRecord = 4;
// Any type above this one is refused in ReadData.
constexpr std::uint8_t LastRecordType = 5;  // start linear address

struct HexRecord {
    std::uint8_t count = 0;
    std::uint16_t address = 0;
    std::uint8_t type = 0;
};

// Two upper-case hex digits, such as "07" for type 7.
std::string TypeText(std::uint8_t type) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(type));
    return text;
}

// Up to the ':' and the record's count, address and type.
bool ReadRecordStart(HexScanner& scanner, HexRecord& record) {
    for (;;) {
        const int c = scanner.ReadChar();
        // CR and LF between records are skipped in any number, so blank lines and either kind of
        // line end are accepted.
        if (c == '\r' || c == '\n') continue;
        if (c == ':') break;
        if (c == HexScanner::EndOfText) {
            scanner.Stop(HexFaultKind::UnexpectedEof, "the file ends without an end record (:00000001FF)");
        } else if (c > ' ' && c < 0x7F) {
            scanner.Stop(HexFaultKind::MissingColon,
                         "'" + std::string(1, static_cast<char>(c)) + "' where a record's ':' belongs");
        } else {
            char text[48];
            std::snprintf(text, sizeof text, "the byte 0x%02X where a record's ':' belongs",
                          static_cast<unsigned>(c));
            scanner.Stop(HexFaultKind::MissingColon, text);
        }
        return false;
    }
    // The sum starts after the ':' and covers the count, the two address bytes, the type, the data
    // and finally the checksum byte.
    scanner.ClearHexChecksum();
    record.count = scanner.ReadHexByte();
    record.address = scanner.ReadHexWord();
    record.type = scanner.ReadHexByte();
    return !scanner.Stopped();
}

// The checksum is tested only after the record's data are stored. The character after it is dropped
// unseen: it is normally the CR of the line end, and two records on one line lose the second ':' here.
bool ReadRecordEnd(HexScanner& scanner) {
    if (scanner.Stopped()) return false;
    // For ":00000001FF", the sum before is 0x01, the text would ask for (0x100 - 0x01) & 0xFF =
    // 0xFF, and adding 0xFF leaves a low byte of 0.
    const unsigned sumBefore = scanner.HexChecksum() & 0xFFu;
    const unsigned checksum = scanner.ReadHexByte();
    scanner.ReadChar();
    if (scanner.Stopped()) return false;
    if ((scanner.HexChecksum() & 0xFFu) != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "the record's checksum is %02X; its bytes need %02X", checksum,
                      (0x100u - sumBefore) & 0xFFu);
        scanner.Stop(HexFaultKind::BadChecksum, text);
        return false;
    }
    return true;
}

// Reads the records of one file into the buffers, each data byte to its window.
class RecordReader {
public:
    // The lengths are counts of words and of data bytes; they limit storing only where the dialect
    // refuses past them.
    RecordReader(HexBuffers& buffers, HexDialect dialect, std::uint16_t codeLength, std::uint16_t dataLength)
        : buffers_(buffers),
          dialect_(DialectInfo(dialect)),
          codeLength_(codeLength),
          dataLength_(dataLength) {
        // Only the held bits are cleared; the words keep whatever the caller filled them with
        // until the file names them.
        buffers_.held = {};
    }

    // Until the end record; nothing after it is read.
    std::optional<HexFault> Read(ByteSource& file) {
        HexScanner scanner(file, dialect_.dialect);
        HexRecord record;
        // Each record goes through start, data and checksum in turn, so an address record takes
        // effect only after its checksum has passed.
        while (ReadRecordStart(scanner, record)) {
            ReadData(scanner, record);
            if (!ReadRecordEnd(scanner)) break;
            ApplyAddressRecord(scanner, record);
            if (scanner.Stopped() || record.type == EndOfFileRecord) break;
        }
        return scanner.Fault();
    }

private:
    void ReadData(HexScanner& scanner, const HexRecord& record) {
        if (record.type > LastRecordType) {
            // An unknown record type is reported as the checksum kind of fault, whose dialect text
            // then stands for it.
            return scanner.Stop(HexFaultKind::BadChecksum, "record type " + TypeText(record.type) +
                                                               " is none of Intel HEX's types 00-05");
        }
        if (record.type != DataRecord) {
            // Address, start and end records: their bytes are read for the checksum, never stored.
            for (unsigned i = 0; i < record.count && !scanner.Stopped(); ++i)
                other_[i] = scanner.ReadHexByte();
            return;
        }
        // Bytes run on in one window until it or the slot's length ends; the window is found once a run.
        std::uint32_t address = upper_ + record.address;
        for (unsigned i = 0; i < record.count;) {
            const unsigned n = StoreRun(scanner, address, record.count - i);
            // When a run ends at the end of a window, the loop goes on at the next address and
            // WindowAt looks for a window again; a return of 0 means a fault was recorded.
            if (n == 0) return;
            i += n;
            address += n;
        }
    }

    // Up to `count` bytes from `address` on, as far as one window within the slot's lengths takes them;
    // how many were stored, 0 when the first has no place or the scanner stopped.
    unsigned StoreRun(HexScanner& scanner, std::uint32_t address, unsigned count) {
        const HexWindow* window = WindowAt(dialect_, address);
        if (window == nullptr) {
            scanner.Stop(HexFaultKind::BadAddress, WhyNot(address));
            return 0;
        }
        // The window's first file byte lands on buffer byte `offset`, and the bytes after it
        // follow in order.
        const std::uint32_t byte = window->offset + (address - window->first);
        std::uint32_t end = window->offset + window->size;  // bytes of the buffer the window reaches
        switch (window->buffer) {
            case HexBufferKind::Code:
                // With a code length of 1024, end becomes 2048, so a program byte at file address
                // 0x0800 is past the end and Store refuses it.
                if (dialect_.refusesPastLengths) end = std::min<std::uint32_t>(end, 2u * codeLength_);
                return Store(scanner, buffers_.code.data(), buffers_.held.code, byte, end, address, count);
            case HexBufferKind::Data:
                if (dialect_.refusesPastLengths) end = std::min<std::uint32_t>(end, 2u * dataLength_);
                return Store(scanner, buffers_.data.data(), buffers_.held.data, byte, end, address, count);
            case HexBufferKind::Config:
                break;
        }
        // Configuration bytes have no slot length; only the size of their window bounds them.
        return Store(scanner, buffers_.config.data(), buffers_.held.config, byte, end, address, count);
    }

    template <std::size_t N>
    unsigned Store(HexScanner& scanner, std::uint16_t* words, std::bitset<N>& held, std::uint32_t byte,
                   std::uint32_t end, std::uint32_t address, unsigned count) {
        // The window always holds the byte, so this is reached only when a slot length has cut
        // `end` below it.
        if (byte >= end) {
            scanner.Stop(HexFaultKind::BadAddress, WhyNot(address));
            return 0;
        }
        // Stores as many bytes as fit before `end`; ReadData carries on with the rest of the
        // record from the next address.
        const unsigned n = std::min<std::uint32_t>(count, end - byte);
        for (unsigned k = 0; k < n; ++k, ++byte) {
            const std::uint8_t value = scanner.ReadHexByte();
            if (scanner.Stopped()) return 0;
            std::uint16_t& word = words[byte / 2];
            // Byte 5 goes into the high half of word 2, and byte 4 into its low half; the other
            // half of the word keeps its value.
            word = byte % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00u) | value)
                                 : static_cast<std::uint16_t>((word & 0x00FFu) | unsigned{value} << 8);
            held[byte] = true;
        }
        return n;
    }

    // An address record moves what follows; none but the linear dialect's type 04 may point anywhere but
    // the first 64 KiB. Start-address records hold no memory content.
    void ApplyAddressRecord(HexScanner& scanner, const HexRecord& record) {
        if (record.type != ExtendedSegmentAddressRecord && record.type != ExtendedLinearAddressRecord) return;
        const std::string what = record.type == ExtendedLinearAddressRecord
                                     ? "an extended linear address record (type 04)"
                                     : "an extended segment address record (type 02)";
        // An address record with any count other than 2 is refused before its value is used.
        if (record.count != 2) {
            return scanner.Stop(HexFaultKind::BadAddress,
                                what + " holds 2 bytes, not " + std::to_string(record.count));
        }
        // The two data bytes in file order, the first one high: "0030" gives 0x0030.
        const std::uint32_t value = std::uint32_t{other_[0]} << 8 | other_[1];
        if (record.type == ExtendedLinearAddressRecord && dialect_.linearAddresses) {
            // For example, ":020000040030CA" makes upper_ 0x300000, so a later data record at
            // 0x0000 lands at file address 0x300000.
            upper_ = value << 16;
            return;
        }
        // A type 02 record, or a type 04 outside the linear dialect, is accepted only with a value
        // of 0, and then it changes nothing.
        if (value != 0) {
            return scanner.Stop(
                HexFaultKind::BadAddress,
                what + " of " + AddressText(value) +
                    " puts what follows above the first 64 KiB, where this dialect holds nothing");
        }
    }

    std::string WhyNot(std::uint32_t address) const {
        const HexWindow* window = WindowAt(dialect_, address);
        // The cases are tried in order: the address lies in a window but past the slot's words; in
        // a window but past its data bytes; above the program window but below 0x200000 in a
        // dialect with linear addresses; and otherwise outside every window.
        if (window != nullptr && window->buffer == HexBufferKind::Code) {
            return "a program word at byte address " + AddressText(address) + ": the slot holds " +
                   HeldRange(codeLength_, "words", window->first);
        }
        if (window != nullptr && window->buffer == HexBufferKind::Data) {
            return "an EEPROM byte at " + AddressText(address) + ": the slot holds " +
                   HeldRange(dataLength_, "data bytes", window->first);
        }
        const HexWindow& program = dialect_.windows.front();
        if (address > program.Last() && address < 0x200000 && dialect_.linearAddresses) {
            return "a program word at byte address " + AddressText(address) + ": a slot holds " +
                   std::to_string(HexCodeWords) + " words, " +
                   AddressRangeText(program.first, program.Last());
        }
        return "byte address " + AddressText(address) +
               " lies in none of the windows this dialect reads: " + WindowsText(dialect_);
    }

    // "1024 words, 0x0000–0x07FF": each word or data byte takes two bytes of the file.
    static std::string HeldRange(std::uint32_t count, const char* what, std::uint32_t first) {
        // A length of 0 gives "no words" or "no data bytes" with no address range.
        if (count == 0) return std::string("no ") + what;
        return std::to_string(count) + " " + what + ", " + AddressRangeText(first, first + 2 * count - 1);
    }

    HexBuffers& buffers_;
    const HexDialectInfo& dialect_;
    const std::uint16_t codeLength_;
    const std::uint16_t dataLength_;
    std::uint32_t upper_ = 0;  // the linear dialect's last extended linear address, shifted into place
    // The data bytes of the latest non-data record, kept until ApplyAddressRecord reads them.
    std::array<std::uint8_t, 255> other_{};
};

}  // namespace

// ---------------------------------------------------------------------------------------------------

std::optional<HexFault> ReadWordHex(ByteSource& file, HexBuffers& buffers) {
    // The word and byte readers pass the buffers' full sizes as the lengths.
    return RecordReader(buffers, HexDialect::Word, HexCodeWords, HexDataWords).Read(file);
}

std::optional<HexFault> ReadLinearHex(ByteSource& file, HexBuffers& buffers, std::uint16_t currentCodeLength,
                                      std::uint16_t currentDataLength) {
    return RecordReader(buffers, HexDialect::Linear, currentCodeLength, currentDataLength).Read(file);
}

std::optional<HexFault> ReadByteHex(ByteSource& file, HexBuffers& buffers) {
    return RecordReader(buffers, HexDialect::Byte, HexCodeWords, HexDataWords).Read(file);
}

std::optional<HexFault> ReadHexFile(int loadType, ByteSource& file, HexBuffers& buffers,
                                    std::uint16_t currentCodeLength, std::uint16_t currentDataLength) {
    // Chooses the dialect by the load type; the lengths matter only where that dialect refuses
    // data past them.
    return RecordReader(buffers, DialectOfLoadType(loadType), currentCodeLength, currentDataLength)
        .Read(file);
}

// ---------------------------------------------------------------------------------------------------
// What stays out of the slot

namespace {

template <std::size_t N>
void Tally(std::vector<HexLeftOut>& leftOut, LeftOutReason reason, const std::bitset<N>& held,
           std::size_t first, std::size_t step, std::uint32_t fileAddress, const auto& counts) {
    // Walks the bits from `first` in steps of `step`, counting those the file held and `counts`
    // accepts; the first one counted fixes the entry's file address.
    HexLeftOut entry{reason};
    for (std::size_t bit = first; bit < N; bit += step) {
        if (!held.test(bit) || !counts(bit)) continue;
        // With a code length of 1024, the scan starts at bit 2048, and a held byte there is
        // reported at file address 0x0800.
        if (entry.bytes++ == 0) entry.firstAddress = fileAddress + static_cast<std::uint32_t>(bit);
    }
    if (entry.bytes != 0) leftOut.push_back(entry);
}

}  // namespace

std::vector<HexLeftOut> FindLeftOut(HexDialect dialect, const HexBuffers& buffers, std::size_t codeLength,
                                    std::size_t dataLength) {
    std::vector<HexLeftOut> leftOut;
    const HexDialectInfo& info = DialectInfo(dialect);
    const auto always = [](std::size_t) { return true; };
    // Lengths above the buffers' sizes are cut to them, so the scan starts no later than the end
    // of the bitset.
    const std::size_t codeBytes = 2 * std::min(codeLength, HexCodeWords);
    const std::size_t dataBytes = 2 * std::min(dataLength, HexDataWords);
    // A dialect that refuses past its lengths never stores such bytes, so there is nothing to
    // count.
    if (!info.refusesPastLengths)
        Tally(leftOut, LeftOutReason::PastCodeLength, buffers.held.code, codeBytes, 1, 0, always);
    // The last window in address order is used as the EEPROM window.
    const HexWindow& eeprom = info.windows.back();
    switch (info.eeprom) {
        case HexEepromLayout::PaddedWords: {
            // A data word carries its byte in the low half; a high half of 0 is the format's padding.
            const auto content = [&](std::size_t bit) {
                // Past the data length, a low byte always counts, but a high byte counts only when
                // it is not 0, since 0 is the format's padding.
                return bit % 2 == 0 || (buffers.data[bit / 2] >> 8) != 0;
            };
            Tally(leftOut, LeftOutReason::PastDataLength, buffers.held.data, dataBytes, 1, eeprom.first,
                  content);
            const auto highByte = [&](std::size_t bit) {
                // Only high bytes within the length count here, so a non-zero high byte past the
                // length is counted once, as past the length.
                return bit < dataBytes && (buffers.data[bit / 2] >> 8) != 0;
            };
            Tally(leftOut, LeftOutReason::EepromHighBytes, buffers.held.data, 1, 2, eeprom.first, highByte);
            break;
        }
        case HexEepromLayout::EvenBytes:
            // Every odd data byte counts, wherever it lies; data bytes past the length are not
            // tallied for this layout.
            Tally(leftOut, LeftOutReason::OddEepromBytes, buffers.held.data, 1, 2, eeprom.first, always);
            break;
        case HexEepromLayout::None:
            break;
    }
    return leftOut;
}

std::string DescribeLeftOut(const std::vector<HexLeftOut>& leftOut, std::size_t codeLength,
                            std::size_t dataLength) {
    std::size_t total = 0;
    // Starts at the largest value, so the first entry's address replaces it.
    std::uint32_t first = UINT32_MAX;
    std::string why;
    for (const HexLeftOut& entry : leftOut) {
        total += entry.bytes;
        first = std::min(first, entry.firstAddress);
        if (!why.empty()) why += ", ";
        why += std::to_string(entry.bytes) + " ";
        switch (entry.reason) {
            case LeftOutReason::PastCodeLength:
                why += "past the slot's " + std::to_string(codeLength) + " words";
                break;
            case LeftOutReason::PastDataLength:
                why += "past its " + std::to_string(dataLength) + " data bytes";
                break;
            case LeftOutReason::OddEepromBytes:
                // The singular or plural wording follows this entry's own count.
                why += entry.bytes == 1 ? "odd EEPROM byte of an 18-family file, which is not sent"
                                        : "odd EEPROM bytes of an 18-family file, which are not sent";
                break;
            case LeftOutReason::EepromHighBytes:
                why += entry.bytes == 1
                           ? "high byte of an EEPROM word, which is not sent (one data byte a word)"
                           : "high bytes of EEPROM words, which are not sent (one data byte a word)";
                break;
        }
    }
    // A total of 1 uses "at"; any other total uses "the first at", with the lowest address among
    // the entries.
    return std::to_string(total) +
           (total == 1 ? " byte that the file holds is not in the package, at "
                       : " bytes that the file holds are not in the package, the first at ") +
           AddressText(first) + ": " + why;
}

}  // namespace zv
