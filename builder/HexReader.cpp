#include "builder/HexReader.h"

#include <algorithm>
#include <span>

#include "platform/File.h"

namespace zv {

std::string_view HexFaultText(HexFaultKind kind, HexDialect dialect) {
    const bool linear = dialect == HexDialect::Linear;
    switch (kind) {
        case HexFaultKind::NotHexDigit:
            return "Hex číslo očakávané v hexfile!!!";
        case HexFaultKind::UnexpectedEof:
            return "Neočakávaný EOF v hexfile!!!";
        case HexFaultKind::MissingColon:
            return "V hexfile očakávané ':'!!!";
        case HexFaultKind::BadAddress:
            return linear ? "Zlá adresa v hexfile!" : "Zlá adresa v hexfile!!!";
        case HexFaultKind::BadChecksum:
            return linear ? "Chybná checksum v hexfile!" : "Chybná checksum v hexfile!!!";
    }
    return {};
}

std::string DescribeHexFault(const HexFault& fault, const std::filesystem::path& path) {
    return Utf8Of(path) + ":" + std::to_string(fault.line) + ": " + fault.text;
}

// ---------------------------------------------------------------------------------------------------
// HexScanner

namespace {

int LineEnds(const unsigned char* first, const unsigned char* last) {
    return static_cast<int>(std::count(first, last, static_cast<unsigned char>('\n')));
}

}  // namespace

bool HexScanner::Refill() {
    if (Stopped()) return false;
    // The lines of the chunk in hand count only once another chunk replaces it: at the end of the file
    // the last character read must stay in view for CurrentLine().
    const int chunkLines = LineEnds(chunk_.data(), end_);
    const std::size_t n = file_.Read(std::as_writable_bytes(std::span(chunk_)));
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

void HexScanner::Stop(HexFaultKind kind) {
    if (Stopped()) return;
    fault_ = kind;
    faultLine_ = CurrentLine();
    next_ = end_;
}

std::optional<HexFault> HexScanner::Fault() const {
    if (!fault_) return std::nullopt;
    return HexFault{std::string(HexFaultText(*fault_, dialect_)), faultLine_};
}

namespace {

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

}  // namespace

std::uint8_t HexScanner::ReadHexDigit() {
    const int c = ReadChar();
    const std::uint8_t value = c == EndOfText ? NoDigit : DigitValues[static_cast<unsigned char>(c)];
    if (value != NoDigit) [[likely]]
        return value;
    Stop(c == EndOfText ? HexFaultKind::UnexpectedEof : HexFaultKind::NotHexDigit);
    return 0;
}

std::uint8_t HexScanner::ReadHexByte() {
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
constexpr std::uint8_t ExtendedLinearAddressRecord = 4;

struct HexRecord {
    std::uint8_t count = 0;
    std::uint16_t address = 0;
    std::uint8_t type = 0;

    unsigned WordCount() const { return count / 2u; }
    // Words read from a byte address that does not start a word would pair the wrong bytes.
    bool StoresWordsAtOddAddress() const { return WordCount() > 0 && address % 2 != 0; }
};

// The file's first byte of a word is its low byte.
constexpr std::uint16_t Swapped(std::uint16_t word) {
    return static_cast<std::uint16_t>(word << 8 | word >> 8);
}

// Up to the ':' and the record's count, address and type. An end of the file counts as a ':', so a file
// without an end record stops at the first digit with the end-of-file fault.
bool ReadRecordStart(HexScanner& scanner, HexRecord& record) {
    for (;;) {
        const int c = scanner.ReadChar();
        if (c == '\r' || c == '\n') continue;
        if (c == ':' || c == HexScanner::EndOfText) break;
        scanner.Stop(HexFaultKind::MissingColon);
        return false;
    }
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
    scanner.ReadHexByte();
    scanner.ReadChar();
    if (scanner.Stopped()) return false;
    if ((scanner.HexChecksum() & 0xFFu) != 0) {
        scanner.Stop(HexFaultKind::BadChecksum);
        return false;
    }
    return true;
}

// Runs the records through storeData until the end record; nothing after it is read.
template <class StoreData>
std::optional<HexFault> ReadRecords(ByteSource& file, HexDialect dialect, StoreData storeData) {
    HexScanner scanner(file, dialect);
    HexRecord record;
    while (ReadRecordStart(scanner, record)) {
        storeData(scanner, record);
        if (!ReadRecordEnd(scanner) || record.type == EndOfFileRecord) break;
    }
    return scanner.Fault();
}

// Reads a word for `target` and stores it byte-swapped; false once the scanner has stopped.
bool StoreWord(HexScanner& scanner, std::uint16_t* target) {
    if (target == nullptr) {
        scanner.Stop(HexFaultKind::BadAddress);
        return false;
    }
    const std::uint16_t word = scanner.ReadHexWord();
    if (scanner.Stopped()) return false;
    *target = Swapped(word);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Word dialect

std::uint16_t* WordWindow(HexBuffers& buffers, unsigned wordAddress) {
    if (wordAddress < 0x2000) return &buffers.code[wordAddress];
    if (wordAddress >= 0x2000 && wordAddress <= 0x2007) return &buffers.config[wordAddress - 0x2000];
    if (wordAddress >= 0x2100 && wordAddress <= 0x21FF) return &buffers.data[wordAddress - 0x2100];
    return nullptr;
}

// The record type is not examined: every record but the end record stores its words, an extended
// address record included.
void StoreWordRecord(HexScanner& scanner, const HexRecord& record, HexBuffers& buffers) {
    if (record.StoresWordsAtOddAddress()) return scanner.Stop(HexFaultKind::BadAddress);
    unsigned wordAddress = record.address / 2u;
    for (unsigned i = 0; i < record.WordCount(); ++i, ++wordAddress) {
        if (!StoreWord(scanner, WordWindow(buffers, wordAddress))) return;
    }
}

// ---------------------------------------------------------------------------------------------------
// Linear dialect

struct LinearLimits {
    std::uint16_t code;
    std::uint16_t data;
};

// The rows are tested in this order; program words keep only 14 bits of the address, so higher program
// addresses fold onto words 0-0x3FFF.
std::uint16_t* LinearWindow(HexBuffers& buffers, std::uint32_t address, LinearLimits limits) {
    if (address < 0x200000) {
        const std::uint32_t index = address & 0x3FFF;
        return index < limits.code ? &buffers.code[index] : nullptr;
    }
    if (address >= 0x300000 && address <= 0x300006) return &buffers.config[address - 0x300000];
    if (address >= 0x200000 && address <= 0x200003) return &buffers.config[8 + (address - 0x200000)];
    if (address >= 0xF00000 && address <= 0xF000FF) {
        const std::uint32_t index = address - 0xF00000;
        return index < limits.data ? &buffers.data[index] : nullptr;
    }
    return nullptr;
}

// The combined address lives from record to record. Only its bits 16-23 survive a new record, and the
// address field is halved while the upper part is not. Records of types other than 0 and 4 leave their
// data unread, so their first data byte is taken as the checksum.
void StoreLinearRecord(HexScanner& scanner, const HexRecord& record, HexBuffers& buffers, LinearLimits limits,
                       std::uint32_t& combined) {
    combined = (combined & 0x00FF0000u) + record.address / 2u;
    if (record.type == DataRecord && record.StoresWordsAtOddAddress()) {
        return scanner.Stop(HexFaultKind::BadAddress);
    }
    for (unsigned i = 0; i < record.WordCount(); ++i, ++combined) {
        if (record.type == DataRecord) {
            if (!StoreWord(scanner, LinearWindow(buffers, combined, limits))) return;
        } else if (record.type == ExtendedLinearAddressRecord) {
            const std::uint16_t upper = scanner.ReadHexWord();
            if (scanner.Stopped()) return;
            combined = std::uint32_t{upper} << 16;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Byte dialect

constexpr unsigned ByteAddressLimit = 0x2000;

void StoreCodeByte(HexCodeBuffer& code, unsigned byteAddress, std::uint8_t byte) {
    std::uint16_t& word = code[byteAddress / 2];
    word = byteAddress % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00u) | byte)
                                : static_cast<std::uint16_t>((word & 0x00FFu) | unsigned{byte} << 8);
}

// No windows and no type test: every record but the end record stores its bytes where it says.
void StoreByteRecord(HexScanner& scanner, const HexRecord& record, HexBuffers& buffers) {
    unsigned byteAddress = record.address;
    for (unsigned i = 0; i < record.count; ++i, ++byteAddress) {
        if (byteAddress >= ByteAddressLimit) return scanner.Stop(HexFaultKind::BadAddress);
        const std::uint8_t byte = scanner.ReadHexByte();
        if (scanner.Stopped()) return;
        StoreCodeByte(buffers.code, byteAddress, byte);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

std::optional<HexFault> ReadWordHex(ByteSource& file, HexBuffers& buffers) {
    return ReadRecords(file, HexDialect::Word, [&](HexScanner& scanner, const HexRecord& record) {
        StoreWordRecord(scanner, record, buffers);
    });
}

std::optional<HexFault> ReadLinearHex(ByteSource& file, HexBuffers& buffers, std::uint16_t currentCodeLength,
                                      std::uint16_t currentDataLength) {
    const LinearLimits limits{currentCodeLength, currentDataLength};
    std::uint32_t combined = 0;
    return ReadRecords(file, HexDialect::Linear, [&](HexScanner& scanner, const HexRecord& record) {
        StoreLinearRecord(scanner, record, buffers, limits, combined);
    });
}

std::optional<HexFault> ReadByteHex(ByteSource& file, HexBuffers& buffers) {
    return ReadRecords(file, HexDialect::Byte, [&](HexScanner& scanner, const HexRecord& record) {
        StoreByteRecord(scanner, record, buffers);
    });
}

HexDialect DialectOfLoadType(int loadType) {
    if (loadType == WordHexLoadType) return HexDialect::Word;
    if (loadType == LinearHexLoadType) return HexDialect::Linear;
    return HexDialect::Byte;
}

std::uint16_t HexCodeFill(HexDialect dialect) {
    return dialect == HexDialect::Word ? 0x3FFF : 0xFFFF;
}

std::optional<HexFault> ReadHexFile(int loadType, ByteSource& file, HexBuffers& buffers,
                                    std::uint16_t currentCodeLength, std::uint16_t currentDataLength) {
    switch (DialectOfLoadType(loadType)) {
        case HexDialect::Word:
            return ReadWordHex(file, buffers);
        case HexDialect::Linear:
            return ReadLinearHex(file, buffers, currentCodeLength, currentDataLength);
        case HexDialect::Byte:
            break;
    }
    return ReadByteHex(file, buffers);
}

}  // namespace zv
