#pragma once
// The package file: the plain directory, the scrambled and run-length encoded records of the twenty
// slots, and a trailer with the initial running key and the CRC of every plain payload value.
// Loaded and checked in PackageLoad.cpp, written in PackageWrite.cpp, a load described in
// PackageDescribe.cpp, read from disk in PackageRead.cpp; the scrambling both directions share is in
// PackageScramble.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "image/FirmwareImage.h"
#include "image/UploadPlan.h"
#include "platform/ByteStream.h"
#include "platform/Random.h"

namespace zv {

// The scrambling parameters. They are the file format: every package ever written depends on them.
namespace PackageFormat {
inline constexpr std::uint8_t LengthLowMask = 0x5A;
inline constexpr std::uint8_t KindMask = 0xC3;
inline constexpr std::uint8_t LengthHighMask = 0x96;
inline constexpr std::uint8_t ByteMask = 0x3D;
inline constexpr std::uint16_t CodeWordMask = 0x6B29;
inline constexpr std::uint16_t ConfigWordMask = 0x1E87;
inline constexpr std::uint8_t KeyStep = 0x35;
struct KeyRule {
    unsigned multiplier;
    unsigned modulus;
};
inline constexpr KeyRule DataKeyRule{5, 7};
inline constexpr KeyRule ItemKeyRule{3, 11};
}  // namespace PackageFormat

enum class RecordKind : std::uint8_t {
    EmptySlotRecord = 0x76,
    HeaderRecord = 0x7C,
    DataLiteral = 0x86,
    DataBlankLiteral = 0x87,
    CodeLiteral = 0x88,
    CodeBlankLiteral = 0x89,
    ConfigRecord = 0x8A,
    DataRun = 0xB7,
    CodeRun = 0xC9,
};

inline constexpr int RecordHeaderSize = 4;
inline constexpr int PackageTrailerSize = 3;
inline constexpr int MinimumPackageSize = PackageDirectorySize + PackageTrailerSize;

// The name of a recognised kind ("CodeRun"), or nothing.
std::string_view RecordKindName(std::uint8_t kind);

enum class LoadError {
    None,
    TooShort,         // no room for the directory and the trailer
    ReadFailed,       // the file could not be read
    Truncated,        // the records end before the twentieth slot-ending record
    UnknownKind,      // a header descrambles to no known kind
    PastRegion,       // a record would fill its region of the slot past its limit
    CrcMismatch,      // stored and computed CRC differ
    NoValidSlot,      // no slot carries the valid mark
    DirectoryLength,  // a valid slot's code or data length lies outside its region
    PlanMismatch,     // a slot's address differs from the address plan of the directory's own fields
    OddLength,        // a code literal or configuration record of an odd number of bytes
    HeaderLength,     // a header record of a length other than 48
    NotCovered,       // a valid slot's records leave part of its configuration unfilled
    LengthMismatch,   // a valid slot's code or data length differs from what its records hold
    HighSlotLength,   // a valid slot 16-19 whose code length is not 1024 words
    EmptySlotRow,     // an empty slot's directory row holds what the build never writes for such a slot
    AddressMismatch,  // a valid slot's header gives other code or data addresses than the directory
    SlotCrcMismatch,  // a valid slot's content differs from the CRC its header carries
    OutsideMemory,    // a region the upload writes runs past the Dorvat's 1 MiB
    Overlap,          // the upload would write one region over another
};

// What each reason for a rejection names, beside the slot.
// A record that stopped the load (ReadFailed, Truncated, UnknownKind, PastRegion, OddLength,
// HeaderLength): its header's file offset (0: the directory or the trailer could not be read), its plain
// kind (0 when the file ended inside its header) and its plain length field.
struct RecordAt {
    std::uint64_t offset = 0;
    std::uint8_t kind = 0;
    std::uint32_t length = 0;
};
// TooShort: the file's size.
struct FileTooShort {
    std::uint64_t fileSize = 0;
};
// DirectoryLength: the valid slot's code or data length that lies outside its region.
struct LengthOutOfRange {
    RegionKind region = RegionKind::Code;  // Code or Data
    std::int32_t length = 0;
};
// PlanMismatch: an address of the directory against the address plan of its own fields.
struct AddressOffPlan {
    RegionKind region = RegionKind::Code;
    std::int32_t directoryAddress = 0;
    std::int64_t planned = 0;
};
// LengthMismatch and HighSlotLength: a valid slot's directory length (code in words, data in bytes) and
// how much of that region its records fill.
struct LengthNotHeld {
    RegionKind region = RegionKind::Code;  // Code or Data
    std::int32_t length = 0;
    std::uint32_t held = 0;
};
// EmptySlotRow: the field of an empty slot's directory row, its value, and what the build writes there:
// one value, or any from `lowest` to `highest`, for the kind of slot named (empty: for any).
enum class RowField { NameLength, Processor, Options, KalExp, Kontrola, CodeLength, DataLength };
// "name length", "processor", "options", "kalExp", "kontrola", "codeLength", "dataLength".
std::string_view RowFieldName(RowField field);
struct RowNotBuilt {
    RowField field = RowField::Processor;
    std::int64_t found = 0;
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::string_view slotKind;  // "a slot without a name", ...
};
// NotCovered: how much of a valid slot's configuration its records fill and how much the upload sends, in
// bytes.
struct RegionNotCovered {
    RegionKind region = RegionKind::Code;
    std::uint32_t filled = 0;
    std::uint32_t sent = 0;
};
// AddressMismatch: a valid slot's header and its directory place a region at different addresses.
struct HeaderAddressDiffers {
    RegionKind region = RegionKind::Code;
    std::int32_t header = 0;
    std::int32_t directory = 0;
};
// SlotCrcMismatch: the CRC a valid slot's header carries and the one of its content.
struct SlotCrcDiffers {
    std::uint16_t stored = 0;
    std::uint16_t computed = 0;
};
// OutsideMemory (without `under`) and Overlap: the region the upload would write, and the region written
// before that it would overwrite.
struct RegionConflict {
    UploadRegion written{};
    UploadRegion under{};
};

// The outcome of a load. The package is ready to send exactly when Ready(); every other outcome leaves
// the caller's PackageReady cleared.
struct PackageLoad {
    LoadError error = LoadError::None;
    int slot = -1;  // slot concerned, where there is one
    // The reason's own fields; nothing for None, CrcMismatch and NoValidSlot.
    std::variant<std::monostate, RecordAt, FileTooShort, LengthOutOfRange, AddressOffPlan, RegionNotCovered,
                 HeaderAddressDiffers, SlotCrcDiffers, RegionConflict, LengthNotHeld, RowNotBuilt>
        detail;
    std::uint16_t storedCrc = 0;  // the trailer's file CRC, once every record was read
    std::uint16_t computedCrc = 0;
    int validSlots = 0;

    bool Ready() const { return error == LoadError::None; }
    // The reason's fields when they are of this kind, else defaults.
    template <typename Detail>
    Detail DetailAs() const {
        const Detail* d = std::get_if<Detail>(&detail);
        return d != nullptr ? *d : Detail{};
    }
};

// The slot CRC as the build computes it: the first `codeLength` program words (low byte, then high
// byte), the first `dataLength` data bytes and the 32 configuration words; lengths are clamped to the
// regions.
std::uint16_t SlotCrc(const FirmwareImage& image, int slot, std::int32_t codeLength, std::int32_t dataLength);

// One line for the command line: why the file was rejected, or "ready" with the slot count and CRC.
std::string DescribeLoad(const PackageLoad& load);

// Reads a package into the image and the directory. A load does not clear the image: what the file's
// records reach is replaced, every other byte keeps what it held. A file too short for the format is
// rejected before anything changes; a malformed record stops the load with what came before it kept.
PackageLoad LoadPackage(ByteSource& file, FirmwareImage& image, PackageDirectory& directory);

// Far above the largest package the format can describe; a larger file is refused before it is read whole.
inline constexpr std::uint64_t MaxPackageFileSize = 64ull << 20;

// A package file from disk as the loader saw it: why it could not be read, or what the loader made of it.
struct PackageFileLoad {
    std::string readError;            // "PATH: reason": the file cannot be read (the loader may have run)
    std::optional<PackageLoad> load;  // set when the loader ran
};
PackageFileLoad LoadPackageFromFile(const std::filesystem::path& file, FirmwareImage& image,
                                    PackageDirectory& directory);

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    std::string error;  // "PATH: reason"
    bool Ok() const { return error.empty(); }
};
// A whole file read into memory, so that the bytes that are checked are the bytes that are used.
FileBytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize = MaxPackageFileSize);

enum class WriteError {
    None,
    LengthOutOfRange,  // a valid slot's directory length does not fit its region; nothing was written
    WriteFailed,       // the sink refused a write; the sink knows why
};

struct PackageWrite {
    WriteError error = WriteError::None;
    int slot = -1;
    std::uint16_t crc = 0;  // the file CRC written into the trailer

    bool Ok() const { return error == WriteError::None; }
};

// Writes the records of slots 0 to 19 and the trailer, behind a directory the caller has written.
// Scrambles the image in place: afterwards the literals, configuration words and headers of the valid
// slots hold their scrambled forms, so the image must be loaded again before it can be sent.
PackageWrite WritePackageRecords(ByteSink& out, FirmwareImage& image, const PackageDirectory& directory,
                                 RandomBytes& random);

// The directory followed by WritePackageRecords: a whole package file.
PackageWrite WritePackage(ByteSink& out, FirmwareImage& image, const PackageDirectory& directory,
                          RandomBytes& random);

}  // namespace zv
