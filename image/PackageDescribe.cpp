/*
 * Renders a PackageLoad as one line of text by switching on its error and formatting, into a fixed
 * buffer with snprintf, the detail that case carries. The record kind and offset are taken once up
 * front and serve only the cases that name a record; the other cases read their own typed detail
 * through DetailAs. RecordKindName and RowFieldName turn raw values into the names the messages
 * use, and two local helpers print a region's span and a signed directory address.
 */
#include <cstdio>
#include <string>

#include "image/AddressPlan.h"
#include "image/PackageFile.h"

// What a load found, as one line for people: the reason a package was rejected, or that it is ready.

namespace zv {

// Takes the raw kind byte as a record header decoded it, so a byte that matches no RecordKind
// enumerator falls out of the switch and gets an empty view; DescribeLoad checks for that
// emptiness to write "record" instead.
std::string_view RecordKindName(std::uint8_t kind) {
    switch (static_cast<RecordKind>(kind)) {
        case RecordKind::EmptySlotRecord:
            return "EmptySlotRecord";
        case RecordKind::HeaderRecord:
            return "HeaderRecord";
        case RecordKind::DataLiteral:
            return "DataLiteral";
        case RecordKind::DataBlankLiteral:
            return "DataBlankLiteral";
        case RecordKind::CodeLiteral:
            return "CodeLiteral";
        case RecordKind::CodeBlankLiteral:
            return "CodeBlankLiteral";
        case RecordKind::ConfigRecord:
            return "ConfigRecord";
        case RecordKind::DataRun:
            return "DataRun";
        case RecordKind::CodeRun:
            return "CodeRun";
    }
    return {};
}

// A value outside the enumerators falls through to an empty view, which the EmptySlotRow message
// then prints as nothing.
std::string_view RowFieldName(RowField field) {
    switch (field) {
        case RowField::NameLength:
            return "name length";
        case RowField::Processor:
            return "processor";
        case RowField::Options:
            return "options";
        case RowField::KalExp:
            return "kalExp";
        case RowField::Kontrola:
            return "kontrola";
        case RowField::CodeLength:
            return "codeLength";
        case RowField::DataLength:
            return "dataLength";
    }
    return {};
}

namespace {

std::string DescribeRegion(const UploadRegion& region) {
    char text[96];
    // The second address is End() - 1, so the span printed is inclusive: a region at 0x31400 whose
    // End() is 0x31410 reads 0x31400-0x3140F.
    std::snprintf(text, sizeof text, "slot %d's %s at 0x%05llX-0x%05llX", region.slot,
                  std::string(RegionKindName(region.kind)).c_str(),
                  static_cast<unsigned long long>(region.address),
                  static_cast<unsigned long long>(region.End() - 1));
    return text;
}

// An address as the directory holds it: 0x31400, or -0x1C000 for a negative one.
std::string SignedHex(std::int64_t value) {
    // The sign is printed apart from the magnitude because %llX takes only unsigned values; %05
    // pads to five digits, so 0x400 prints as 0x00400.
    char text[32];
    const auto magnitude = static_cast<unsigned long long>(value < 0 ? -value : value);
    std::snprintf(text, sizeof text, "%s0x%05llX", value < 0 ? "-" : "", magnitude);
    return text;
}

}  // namespace

std::string DescribeLoad(const PackageLoad& load) {
    // snprintf cuts a longer message to fit the buffer and still ends it with a terminator.
    char text[240];
    // Read for every error, but only ReadFailed, Truncated, UnknownKind, PastRegion, OddLength and
    // HeaderLength use its kind, length or offset.
    const RecordAt record = load.DetailAs<RecordAt>();
    const std::string_view name = RecordKindName(record.kind);
    // An unnamed kind byte prints as the word "record", so the PastRegion and OddLength messages
    // still read as sentences.
    const std::string kind = name.empty() ? std::string("record") : std::string(name);
    const auto offset = static_cast<unsigned long long>(record.offset);
    switch (load.error) {
        case LoadError::None:
            std::snprintf(text, sizeof text, "ready: %d valid slot%s, CRC 0x%04X", load.validSlots,
                          load.validSlots == 1 ? "" : "s", load.computedCrc);
            break;
        case LoadError::TooShort:
            std::snprintf(text, sizeof text, "too short for a package: %llu bytes, at least %d needed",
                          static_cast<unsigned long long>(load.DetailAs<FileTooShort>().fileSize),
                          MinimumPackageSize);
            break;
        case LoadError::ReadFailed:
            std::snprintf(text, sizeof text, "read error at offset %llu", offset);
            break;
        case LoadError::Truncated:
            // With no kind name the message speaks only of the slot being incomplete; with a name
            // it places the end inside that record's payload.
            if (name.empty()) {
                std::snprintf(text, sizeof text, "file ends at offset %llu, before slot %d is complete",
                              offset, load.slot);
            } else {
                std::snprintf(text, sizeof text,
                              "file ends inside the payload of %s at offset %llu (slot %d)", kind.c_str(),
                              offset, load.slot);
            }
            break;
        case LoadError::UnknownKind:
            std::snprintf(text, sizeof text, "unknown record kind 0x%02X at offset %llu (slot %d)",
                          record.kind, offset, load.slot);
            break;
        case LoadError::PastRegion:
            std::snprintf(text, sizeof text, "%s of length %u at offset %llu runs past its region of slot %d",
                          kind.c_str(), record.length, offset, load.slot);
            break;
        case LoadError::CrcMismatch:
            std::snprintf(text, sizeof text, "CRC mismatch: stored 0x%04X, computed 0x%04X", load.storedCrc,
                          load.computedCrc);
            break;
        case LoadError::NoValidSlot:
            std::snprintf(text, sizeof text, "no valid slot");
            break;
        case LoadError::DirectoryLength: {
            const auto bad = load.DetailAs<LengthOutOfRange>();
            // The region picks both the word in the message and the upper bound printed:
            // CodeWordsPerSlot for code, DataBytesPerSlot for anything else.
            const bool code = bad.region == RegionKind::Code;
            std::snprintf(text, sizeof text, "directory %s length %d of valid slot %d is out of range (0-%d)",
                          code ? "code" : "data", bad.length, load.slot,
                          code ? CodeWordsPerSlot : DataBytesPerSlot);
            break;
        }
        case LoadError::OddLength:
            std::snprintf(text, sizeof text, "%s of odd length %u at offset %llu (slot %d): words are whole",
                          kind.c_str(), record.length, offset, load.slot);
            break;
        case LoadError::HeaderLength:
            std::snprintf(text, sizeof text,
                          "HeaderRecord of length %u at offset %llu (slot %d): a header is %d bytes",
                          record.length, offset, load.slot, SlotHeaderSize);
            break;
        case LoadError::PlanMismatch: {
            const auto off = load.DetailAs<AddressOffPlan>();
            // Both addresses go through SignedHex because the directory holds them signed, and a
            // negative one must show its sign.
            std::snprintf(text, sizeof text,
                          "slot %d: the directory's %s address %s differs from the address plan's %s",
                          load.slot, std::string(RegionKindName(off.region)).c_str(),
                          SignedHex(off.directoryAddress).c_str(), SignedHex(off.planned).c_str());
            break;
        }
        case LoadError::NotCovered: {
            const auto gap = load.DetailAs<RegionNotCovered>();
            // filled comes first, so the message reads as what the records wrote out of what the
            // slot sends.
            std::snprintf(text, sizeof text, "the records of valid slot %d fill %u of its %u %s bytes",
                          load.slot, gap.filled, gap.sent, std::string(RegionKindName(gap.region)).c_str());
            break;
        }
        case LoadError::LengthMismatch: {
            const auto length = load.DetailAs<LengthNotHeld>();
            // codeLength is counted in words and dataLength in bytes, so the region also picks the
            // unit printed after the held count.
            const bool code = length.region == RegionKind::Code;
            std::snprintf(text, sizeof text,
                          "valid slot %d: the directory's %s %d differs from the %u %s its records hold",
                          load.slot, code ? "codeLength" : "dataLength", length.length, length.held,
                          code ? "words" : "bytes");
            break;
        }
        case LoadError::HighSlotLength: {
            const auto length = load.DetailAs<LengthNotHeld>();
            // The required value is the constant HighSlotCodeLength; held shows what the records
            // carry beside it.
            std::snprintf(text, sizeof text,
                          "valid slot %d: the directory's codeLength %d is not %d, the code length of slots "
                          "16-19 (its records hold %u words)",
                          load.slot, length.length, HighSlotCodeLength, length.held);
            break;
        }
        case LoadError::EmptySlotRow: {
            const auto row = load.DetailAs<RowNotBuilt>();
            // Builds the value or range the build writes: lowest 0 and highest 3 with no slot kind
            // give "0 to 3"; equal bounds give one number, and a non-empty slotKind appends " for
            // " and that kind.
            std::string built = std::to_string(row.lowest);
            if (row.highest != row.lowest) built += " to " + std::to_string(row.highest);
            if (!row.slotKind.empty()) built += " for " + std::string(row.slotKind);
            std::snprintf(text, sizeof text,
                          "slot %d holds no program: its %s is %lld, but the build writes %s", load.slot,
                          std::string(RowFieldName(row.field)).c_str(), static_cast<long long>(row.found),
                          built.c_str());
            break;
        }
        case LoadError::AddressMismatch: {
            const auto differs = load.DetailAs<HeaderAddressDiffers>();
            std::snprintf(text, sizeof text,
                          "valid slot %d: its header's %s address 0x%05X differs from the directory's 0x%05X",
                          load.slot, std::string(RegionKindName(differs.region)).c_str(),
                          static_cast<unsigned>(differs.header), static_cast<unsigned>(differs.directory));
            break;
        }
        case LoadError::SlotCrcMismatch: {
            const auto crc = load.DetailAs<SlotCrcDiffers>();
            // The braces widen each CRC to the unsigned that %X expects; a narrowing conversion
            // there would not compile.
            std::snprintf(text, sizeof text, "valid slot %d: slot CRC stored 0x%04X, computed 0x%04X",
                          load.slot, unsigned{crc.stored}, unsigned{crc.computed});
            break;
        }
        case LoadError::OutsideMemory:
            std::snprintf(text, sizeof text, "%s lies outside the Dorvat's memory (0x00000-0xFFFFF)",
                          DescribeRegion(load.DetailAs<RegionConflict>().written).c_str());
            break;
        case LoadError::Overlap: {
            const auto conflict = load.DetailAs<RegionConflict>();
            // written is the region the upload would send and under the earlier one whose content
            // it would land on.
            std::snprintf(text, sizeof text, "the upload would write %s over %s",
                          DescribeRegion(conflict.written).c_str(), DescribeRegion(conflict.under).c_str());
            break;
        }
    }
    return text;
}

}  // namespace zv
