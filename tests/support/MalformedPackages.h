#pragma once
// Package files made by changing a valid one in every way a disk, a copy or a hand can change it, each
// with the loader's verdict and its reason. The loader's tests and the command line's share the table.
// Header-only, so that the support library's build stays as it is.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "image/AddressPlan.h"
#include "image/Crc16.h"
#include "image/PackageFile.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TempDir.h"

namespace zv::test {

struct MalformedPackage {
    std::string name;
    std::vector<std::uint8_t> file;
    std::optional<LoadError> error;  // None: the file is accepted; nothing: rejected, whatever the reason
    int slot;                        // PackageLoad::slot, where the error is given
    std::string reason;              // part of DescribeLoad
};

namespace malformed {

inline std::vector<std::uint16_t> ConfigWords() {
    std::vector<std::uint16_t> words(ConfigWordsPerSlot);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(0x3F00 + 3 * i);
    return words;
}

// The records of slot 0 before its header: one of every payload kind, in the order a writer puts them.
inline PackageBuilder& Slot0Content(PackageBuilder& b) {
    b.Directory().dataLength[0] = 13;
    b.Directory().codeLength[0] = 22;
    return b.DataLiteral({1, 2, 3})
        .DataRun(9, 10)
        .CodeLiteral({0x1234, 0x2345})
        .CodeRun(0x3FFF, 20)
        .Config(ConfigWords());
}

// Slot 0 as a build makes it; nothing else valid. Every slot has the address plan's addresses.
inline PackageBuilder& ValidSlot0(PackageBuilder& b) {
    return Slot0Content(b).Seal(ValidHeader());
}

inline PackageBuilder& EmptyFrom(PackageBuilder& b, int slot) {
    for (int k = slot; k < SlotCount; ++k)
        b.Empty();
    return b;
}

inline std::string Text(const char* format, unsigned long long a, unsigned long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The first `keep` bytes with the trailer after them, where a cut file that kept its trailer has it.
inline std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& file, std::size_t keep) {
    std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
    out.insert(out.end(), file.end() - 3, file.end());
    return out;
}

// The first `keep` bytes alone: the trailer the loader finds is whatever the cut left last.
inline std::vector<std::uint8_t> Chop(const std::vector<std::uint8_t>& file, std::size_t keep) {
    return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep)};
}

inline std::vector<std::uint8_t> Flip(std::vector<std::uint8_t> file, std::size_t at, std::uint8_t bits) {
    file.at(at) ^= bits;
    return file;
}

// Records that fill slot `slot` (0 or 1; slot 0 valid before slot 1) up to `kind`, a record that runs
// past its region, then empty slots.
inline MalformedPackage Overflow(const char* name, const std::function<void(PackageBuilder&)>& before,
                                 std::uint8_t kind, unsigned length, std::vector<std::uint8_t> payload = {},
                                 int slot = 0) {
    PackageBuilder b;
    if (slot == 1) ValidSlot0(b);
    before(b);
    const std::size_t offset = b.Offset();
    b.Raw(kind, length, payload);
    EmptyFrom(b, slot + 1);
    return {name, b.Bytes(), LoadError::PastRegion, slot,
            std::string(RecordKindName(kind)) +
                Text(" of length %llu at offset %llu runs past its region of slot ", length, offset) +
                std::to_string(slot)};
}

// The valid file with its directory changed afterwards: the directory lies outside the file CRC.
inline MalformedPackage Redirected(const char* name, const std::function<void(PackageDirectory&)>& change,
                                   std::optional<LoadError> error, int slot, std::string reason) {
    PackageBuilder b;
    EmptyFrom(ValidSlot0(b), 1).Redirect(change);
    return {name, b.Bytes(), error, slot, std::move(reason)};
}

// Slot 0 valid and `second` (1 to 19) valid with one code word, then `change` to the directory.
inline MalformedPackage TwoSlots(const char* name, int second,
                                 const std::function<void(PackageDirectory&)>& change,
                                 std::optional<LoadError> error, int slot, std::string reason) {
    PackageBuilder b;
    b.Redirect(change);
    ValidSlot0(b);
    for (int k = 1; k < second; ++k)
        b.Empty();
    b.Directory().codeLength[second] = 1;
    b.CodeLiteral({0x0ABC}).Config(ConfigWords()).Seal(ValidHeader());
    EmptyFrom(b, second + 1);
    return {name, b.Bytes(), error, slot, std::move(reason)};
}

// Slot 17 as a build makes it: 1024 words of code, 256 data bytes.
inline std::vector<std::uint8_t> Slot17Data() {
    std::vector<std::uint8_t> bytes(DataBytesPerSlot);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 29 + 3);
    return bytes;
}
inline std::vector<std::uint16_t> Slot17Code(unsigned words) {
    std::vector<std::uint16_t> code(words);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint16_t>((i * 0x2F1 + 0x155) & 0x3FFF);
    return code;
}

// Lengths short of slot 17's 1024 words and 256 bytes that give its content the same slot CRC: a change
// of the directory, outside the file CRC, that the slot CRC does not see.
inline std::pair<std::int32_t, std::int32_t> LengthsOfTheSameSlotCrc() {
    const std::vector<std::uint16_t> code = Slot17Code(HighSlotCodeLength);
    const std::vector<std::uint8_t> data = Slot17Data();
    const std::vector<std::uint16_t> config = ConfigWords();
    const auto finish = [&config](Crc16 crc) {
        for (std::uint16_t w : config)
            crc.FeedWord(w);
        return crc.Finish();
    };
    Crc16 whole;
    whole.Clear();
    for (std::uint16_t w : code)
        whole.FeedWord(w);
    whole.Feed(std::span(data));
    const std::uint16_t target = finish(whole);
    Crc16 prefix;
    prefix.Clear();
    for (std::size_t words = 0; words < code.size(); ++words) {
        Crc16 crc = prefix;
        for (std::size_t bytes = 0; bytes <= data.size(); ++bytes) {
            if (finish(crc) == target)
                return {static_cast<std::int32_t>(words), static_cast<std::int32_t>(bytes)};
            if (bytes < data.size()) crc.Feed(data[bytes]);
        }
        prefix.FeedWord(code[words]);
    }
    throw std::logic_error("no shorter lengths give slot 17 the same CRC");
}

// Slot 0 valid, and slot 17 valid with `codeWords` words of code (1024 as a build makes it) and 256 data
// bytes, then `change` to the written directory.
inline MalformedPackage HighSlot(const char* name, unsigned codeWords,
                                 const std::function<void(PackageDirectory&)>& change,
                                 std::optional<LoadError> error, int slot, std::string reason) {
    PackageBuilder b;
    b.Redirect(change);
    ValidSlot0(b);
    for (int k = 1; k < 17; ++k)
        b.Empty();
    b.Directory().codeLength[17] = static_cast<std::int32_t>(codeWords);
    b.Directory().dataLength[17] = DataBytesPerSlot;
    b.DataLiteral(Slot17Data()).CodeLiteral(Slot17Code(codeWords)).Config(ConfigWords()).Seal(ValidHeader());
    EmptyFrom(b, 18);
    return {name, b.Bytes(), error, slot, std::move(reason)};
}

// The valid file with an empty slot named and given `processor` and lengths, the addresses moved to match,
// as a build writes a named slot whose HEX file is missing when its lengths are the processor's.
inline MalformedPackage NamedEmpty(const char* name, int slot, std::int32_t processor, std::int32_t code,
                                   std::int32_t data, std::optional<LoadError> error, std::string reason) {
    return Redirected(
        name,
        [=](PackageDirectory& d) {
            std::snprintf(d.name[slot].data(), d.name[slot].size(), "KOMIN");
            d.processor[slot] = processor;
            d.codeLength[slot] = code;
            d.dataLength[slot] = data;
            PlaceSlots(d);
        },
        error, *error == LoadError::None ? -1 : slot, std::move(reason));
}

inline MalformedPackage BadLength(const char* name, bool code, std::int32_t length) {
    PackageBuilder b;
    ValidSlot0(b);
    EmptyFrom(b, 1);
    (code ? b.Directory().codeLength : b.Directory().dataLength)[0] = length;
    return {name, b.Bytes(), LoadError::DirectoryLength, 0,
            std::string("directory ") + (code ? "code" : "data") + " length " + std::to_string(length) +
                " of valid slot 0 is out of range (0-" + (code ? "16384" : "256") + ")"};
}

}  // namespace malformed

inline std::vector<std::uint8_t> ValidPackageFile() {
    PackageBuilder b;
    malformed::ValidSlot0(b);
    malformed::EmptyFrom(b, 1);
    return b.Bytes();
}

inline std::vector<MalformedPackage> MalformedPackages() {
    using namespace malformed;
    const std::vector<std::uint8_t> good = ValidPackageFile();
    const std::size_t size = good.size();
    const auto crc = static_cast<unsigned>(good[size - 2] | good[size - 1] << 8);
    const std::string crcMismatch = Text("CRC mismatch: stored 0x%04llX, computed 0x", crc);
    // Where each kind's first payload byte lies.
    const auto records = WalkRecords(good);
    const auto payloadOf = [&records](RecordKind kind) {
        for (const RecordInfo& r : records) {
            if (r.kind == static_cast<std::uint8_t>(kind)) return r.offset + RecordHeaderSize;
        }
        return std::size_t{0};
    };
    const std::size_t emptySlotsFrom15 = size - 3 - 4 * 5;
    PackageBuilder unknown;
    ValidSlot0(unknown);
    const std::size_t unknownAt = unknown.Offset();
    unknown.Raw(0x00, 0);
    EmptyFrom(unknown, 2);
    PackageBuilder extra;
    EmptyFrom(ValidSlot0(extra), 1).Extra({0x76, 0x00, 0xFF, 0x11, 0x22});
    PackageBuilder none;
    EmptyFrom(none, 0);
    constexpr std::size_t slot0At = PackageDirectorySize;
    // A record of `kind` with an odd length as slot 0's first record.
    const auto Odd = [](const char* name, std::uint8_t kind, unsigned length, std::size_t at) {
        PackageBuilder b;
        b.Raw(kind, length, std::vector<std::uint8_t>(length));
        EmptyFrom(b, 1);
        return MalformedPackage{
            name, b.Bytes(), LoadError::OddLength, 0,
            std::string(RecordKindName(kind)) +
                Text(" of odd length %llu at offset %llu (slot 0): words are whole", length, at)};
    };
    const auto HeaderOf = [](const char* name, unsigned length, std::size_t at) {
        PackageBuilder b;
        b.Raw(0x7C, length, std::vector<std::uint8_t>(length));
        EmptyFrom(b, 1);
        return MalformedPackage{
            name, b.Bytes(), LoadError::HeaderLength, 0,
            Text("HeaderRecord of length %llu at offset %llu (slot 0): a header is 48 bytes", length, at)};
    };
    // Slot 0's records, then its header as `header` makes it from the sealed one.
    const auto Slot0 = [](const char* name, const std::function<void(PackageBuilder&)>& content,
                          const std::function<void(SlotHeader&)>& header, LoadError error,
                          std::string reason) {
        PackageBuilder b;
        content(b);
        SlotHeader h = b.Sealed(ValidHeader());
        header(h);
        b.Header(h);
        EmptyFrom(b, 1);
        return MalformedPackage{name, b.Bytes(), error, 0, std::move(reason)};
    };
    const auto keep = [](SlotHeader&) {};
    PackageBuilder sealed;
    Slot0Content(sealed);
    const unsigned slotCrc = sealed.Sealed(ValidHeader()).crc;

    return {
        {"empty", {}, LoadError::TooShort, -1, "too short for a package: 0 bytes, at least 943 needed"},
        {"2 bytes", {0x21, 0x00}, LoadError::TooShort, -1, "too short for a package: 2 bytes"},
        {"942 bytes", Chop(good, 942), LoadError::TooShort, -1, "too short for a package: 942 bytes"},
        {"cut inside the first record header", Cut(good, 942), LoadError::Truncated, 0,
         "file ends at offset 940, before slot 0 is complete"},
        {"cut inside a payload", Cut(good, 945), LoadError::Truncated, 0,
         "file ends inside the payload of DataLiteral at offset 940 (slot 0)"},
        {"cut between slots", Cut(good, emptySlotsFrom15), LoadError::Truncated, 15,
         Text("file ends at offset %llu, before slot 15 is complete", emptySlotsFrom15)},
        // What a chopped file ends with becomes its key and CRC.
        {"chopped inside the first record header", Chop(good, 945), LoadError::Truncated, 0,
         "file ends at offset 940, before slot 0 is complete"},
        {"chopped inside a payload", Chop(good, payloadOf(RecordKind::ConfigRecord) + 10), {}, 0, ""},
        {"chopped between slots", Chop(good, emptySlotsFrom15), {}, 0, ""},
        {"unknown kind", unknown.Bytes(), LoadError::UnknownKind, 1,
         Text("unknown record kind 0x00 at offset %llu (slot 1)", unknownAt)},
        Overflow(
            "data literal past byte 256", [](PackageBuilder& b) { b.DataRun(1, 200); }, 0x86, 57),
        Overflow(
            "blank data literal past byte 256", [](PackageBuilder&) {}, 0x87, 257),
        Overflow("data run past byte 256", [](PackageBuilder& b) { b.DataLiteral({1}); }, 0xB7, 256, {0}),
        Overflow(
            "data literal of 65535 bytes", [](PackageBuilder&) {}, 0x86, 0xFFFF),
        Overflow(
            "code literal past word 16384", [](PackageBuilder& b) { b.CodeRun(1, 16383); }, 0x88, 4),
        Overflow(
            "odd code literal past word 16384", [](PackageBuilder& b) { b.CodeRun(1, 16383); }, 0x88, 3),
        Overflow(
            "blank code literal past word 16384", [](PackageBuilder&) {}, 0x89, 32770),
        Overflow("code run past word 16384", [](PackageBuilder& b) { b.CodeLiteral({1}); }, 0xC9, 16384,
                 {0, 0}),
        Overflow(
            "configuration of 66 bytes", [](PackageBuilder&) {}, 0x8A, 66),
        Odd("odd code literal", 0x88, 3, slot0At),
        Odd("odd configuration record", 0x8A, 63, slot0At),
        HeaderOf("header of 0 bytes", 0, slot0At),
        HeaderOf("header of 47 bytes", 47, slot0At),
        HeaderOf("header of 49 bytes", 49, slot0At),
        Overflow(
            "a later slot's data run past byte 256", [](PackageBuilder&) {}, 0xB7, 300, {0}, 1),
        BadLength("code length 16385", true, 16385),
        BadLength("code length -1", true, -1),
        BadLength("code length INT_MIN", true, INT_MIN),
        BadLength("data length 257", false, 257),
        BadLength("data length -1", false, -1),
        BadLength("data length INT_MAX", false, INT_MAX),
        {"a flipped data literal byte", Flip(good, payloadOf(RecordKind::DataLiteral), 0x01),
         LoadError::CrcMismatch, -1, crcMismatch},
        {"a flipped data run value", Flip(good, payloadOf(RecordKind::DataRun), 0x10), LoadError::CrcMismatch,
         -1, crcMismatch},
        {"a flipped code literal byte", Flip(good, payloadOf(RecordKind::CodeLiteral) + 1, 0x80),
         LoadError::CrcMismatch, -1, crcMismatch},
        {"a flipped code run value", Flip(good, payloadOf(RecordKind::CodeRun), 0x01), LoadError::CrcMismatch,
         -1, crcMismatch},
        {"a flipped configuration byte", Flip(good, payloadOf(RecordKind::ConfigRecord) + 63, 0x04),
         LoadError::CrcMismatch, -1, crcMismatch},
        // The mark byte: the slot is no longer valid, but the CRC says so first.
        {"a flipped header byte", Flip(good, payloadOf(RecordKind::HeaderRecord), 0x02),
         LoadError::CrcMismatch, -1, crcMismatch},
        // Every record header descrambles differently; the first one's kind 0x86 becomes 0x06.
        {"a flipped key byte", Flip(good, size - 3, 0x80), LoadError::UnknownKind, 0,
         "unknown record kind 0x06 at offset 940 (slot 0)"},
        {"a flipped CRC low byte", Flip(good, size - 2, 0x01), LoadError::CrcMismatch, -1,
         Text("CRC mismatch: stored 0x%04llX, computed 0x%04llX", crc ^ 0x0001, crc)},
        {"a flipped CRC high byte", Flip(good, size - 1, 0x80), LoadError::CrcMismatch, -1,
         Text("CRC mismatch: stored 0x%04llX, computed 0x%04llX", crc ^ 0x8000, crc)},
        {"no valid slot", none.Bytes(), LoadError::NoValidSlot, -1, "no valid slot"},
        // A valid slot sends its regions whole: each byte must come from the file and match the slot CRC.
        // A valid slot's lengths are exactly what its records hold: the slot CRC alone guards them.
        Slot0(
            "records short of the code length",
            [](PackageBuilder& b) { Slot0Content(b).Directory().codeLength[0] = 23; }, keep,
            LoadError::LengthMismatch,
            "valid slot 0: the directory's codeLength 23 differs from the 22 words its records hold"),
        Slot0(
            "records short of the data length",
            [](PackageBuilder& b) { Slot0Content(b).Directory().dataLength[0] = 14; }, keep,
            LoadError::LengthMismatch,
            "valid slot 0: the directory's dataLength 14 differs from the 13 bytes its records hold"),
        Slot0(
            "records past the code length",
            [](PackageBuilder& b) { Slot0Content(b).Directory().codeLength[0] = 21; }, keep,
            LoadError::LengthMismatch,
            "valid slot 0: the directory's codeLength 21 differs from the 22 words its records hold"),
        Slot0(
            "a data length of 0 behind data records",
            [](PackageBuilder& b) { Slot0Content(b).Directory().dataLength[0] = 0; }, keep,
            LoadError::LengthMismatch,
            "valid slot 0: the directory's dataLength 0 differs from the 13 bytes its records hold"),
        HighSlot(
            "slot 17 as a build makes it", HighSlotCodeLength, [](PackageDirectory&) {}, LoadError::None, -1,
            "ready: 2 valid slots"),
        // Both lengths changed, 8 bytes of the directory, to a pair that gives the content the same slot
        // CRC: the upload would send a shorter program and leave the rest of the Dorvat's slot as it was.
        HighSlot(
            "slot 17's two lengths changed to a pair of the same slot CRC", HighSlotCodeLength,
            [](PackageDirectory& d) {
                const auto [code, data] = LengthsOfTheSameSlotCrc();
                d.codeLength[17] = code;
                d.dataLength[17] = data;
            },
            LoadError::LengthMismatch, 17,
            "valid slot 17: the directory's codeLength " + std::to_string(LengthsOfTheSameSlotCrc().first) +
                " differs from the 1024 words its records hold"),
        HighSlot(
            "slot 17's data length one short", HighSlotCodeLength,
            [](PackageDirectory& d) { d.dataLength[17] = 255; }, LoadError::LengthMismatch, 17,
            "valid slot 17: the directory's dataLength 255 differs from the 256 bytes its records hold"),
        HighSlot(
            "slot 17 of 512 words, as its records hold", 512, [](PackageDirectory&) {},
            LoadError::HighSlotLength, 17,
            "valid slot 17: the directory's codeLength 512 is not 1024, the code length of slots 16-19 (its "
            "records hold 512 words)"),
        Slot0(
            "no configuration record",
            [](PackageBuilder& b) {
                b.Directory().codeLength[0] = 1;
                b.CodeLiteral({0x1234});
            },
            keep, LoadError::NotCovered, "the records of valid slot 0 fill 0 of its 64 configuration bytes"),
        Slot0(
            "a configuration record of 31 words",
            [](PackageBuilder& b) { b.Config(std::vector<std::uint16_t>(31, 0x3FFF)); }, keep,
            LoadError::NotCovered, "the records of valid slot 0 fill 62 of its 64 configuration bytes"),
        Slot0(
            "a slot CRC one off", Slot0Content, [](SlotHeader& h) { h.crc ^= 0x0001; },
            LoadError::SlotCrcMismatch,
            Text("valid slot 0: slot CRC stored 0x%04llX, computed 0x%04llX", slotCrc ^ 0x0001, slotCrc)),
        Slot0(
            "a slot CRC of 0", Slot0Content, [](SlotHeader& h) { h.crc = 0; }, LoadError::SlotCrcMismatch,
            Text("valid slot 0: slot CRC stored 0x0000, computed 0x%04llX", slotCrc)),
        // The directory lies outside the file CRC: every address must be the one the address plan gives
        // from the directory's own processors and code lengths, for empty slots too.
        Redirected(
            "the directory moves slot 0's code", [](PackageDirectory& d) { d.codeAddress[0] += 0x40000; },
            LoadError::PlanMismatch, 0,
            "slot 0: the directory's code address 0x50000 differs from the address plan's 0x10000"),
        Redirected(
            "the directory moves slot 0's data", [](PackageDirectory& d) { d.dataAddress[0] = 0x2000; },
            LoadError::PlanMismatch, 0,
            "slot 0: the directory's data address 0x02000 differs from the address plan's 0x30000"),
        Redirected(
            "slot 0's configuration one word on", [](PackageDirectory& d) { d.configAddress[0] += 2; },
            LoadError::PlanMismatch, 0,
            "slot 0: the directory's configuration address 0x31002 differs from the address plan's 0x31000"),
        Redirected(
            "slot 0's header moved behind the header space",
            [](PackageDirectory& d) { d.headerAddress[0] = 0x31D00; }, LoadError::PlanMismatch, 0,
            "slot 0: the directory's header address 0x31D00 differs from the address plan's 0x31400"),
        Redirected(
            "an empty slot's header at 0 in the Dorvat",
            [](PackageDirectory& d) { d.headerAddress[4] = -0x1C000; }, LoadError::PlanMismatch, 4,
            "slot 4: the directory's header address -0x1C000 differs from the address plan's 0x31430"),
        Redirected(
            "slot 0's header address copied to empty slot 3",
            [](PackageDirectory& d) { d.headerAddress[3] = d.headerAddress[0]; }, LoadError::PlanMismatch, 3,
            "slot 3: the directory's header address 0x31400 differs from the address plan's 0x31430"),
        Redirected(
            "slot 16's code near 2^31", [](PackageDirectory& d) { d.codeAddress[16] = 0x7FFFFFF0; },
            LoadError::PlanMismatch, 16,
            "slot 16: the directory's code address 0x7FFFFFF0 differs from the address plan's 0x32000"),
        // The plan follows the processors and code lengths: a changed one moves every later slot of 0-15.
        Redirected(
            "a valid slot's code length and the addresses behind it",
            [](PackageDirectory& d) {
                d.codeLength[0] = 30;
                PlaceSlots(d);
            },
            LoadError::LengthMismatch, 0,
            "valid slot 0: the directory's codeLength 30 differs from the 22 words its records hold"),
        Redirected(
            "an empty slot's code length", [](PackageDirectory& d) { d.codeLength[1] = 8; },
            LoadError::EmptySlotRow, 1,
            "slot 1 holds no program: its codeLength is 8, but the build writes 0 for a slot without a name"),
        // An empty slot's row is what the build writes for it: the rows of unnamed slots are all alike, so
        // no change of the directory alone moves a header of theirs.
        Redirected(
            "an unnamed empty slot given a processor, the addresses behind it moved to match",
            [](PackageDirectory& d) {
                d.processor[14] = 0;
                PlaceSlots(d);
            },
            LoadError::EmptySlotRow, 14,
            "slot 14 holds no program: its processor is 0, but the build writes -1 for a slot without a "
            "name"),
        Redirected(
            "an unnamed empty slot's KONTROLA cleared", [](PackageDirectory& d) { d.kontrola[9] = 0; },
            LoadError::EmptySlotRow, 9,
            "slot 9 holds no program: its kontrola is 0, but the build writes 1 for a slot without a name"),
        Redirected(
            "an unnamed empty slot's options", [](PackageDirectory& d) { d.options[19] = 2; },
            LoadError::EmptySlotRow, 19,
            "slot 19 holds no program: its options is 2, but the build writes 0 for a slot without a name"),
        NamedEmpty("a named empty slot with a processor, as a build leaves one without its HEX file", 3, 0,
                   22, 13, LoadError::None, "ready: 1 valid slot"),
        NamedEmpty("a named empty slot without a processor", 3, NoProcessor, 0, 0, LoadError::None,
                   "ready: 1 valid slot"),
        NamedEmpty("a named empty slot 18 with a processor and 1024 words", 18, 2, 1024, 0, LoadError::None,
                   "ready: 1 valid slot"),
        NamedEmpty(
            "a named empty slot without a processor but with data", 3, NoProcessor, 0, 16,
            LoadError::EmptySlotRow,
            "slot 3 holds no program: its dataLength is 16, but the build writes 0 for a slot without a "
            "processor"),
        NamedEmpty("a named empty slot of processor 10", 3, 10, 22, 13, LoadError::EmptySlotRow,
                   "slot 3 holds no program: its processor is 10, but the build writes -1 to 9"),
        NamedEmpty("a named empty slot of processor -2", 3, -2, 0, 0, LoadError::EmptySlotRow,
                   "slot 3 holds no program: its processor is -2, but the build writes -1 to 9"),
        NamedEmpty(
            "a named empty slot 18 of 512 words", 18, 2, 512, 0, LoadError::EmptySlotRow,
            "slot 18 holds no program: its codeLength is 512, but the build writes 1024 for slots 16-19"),
        NamedEmpty("a named empty slot of 16385 words", 3, 0, 16385, 0, LoadError::EmptySlotRow,
                   "slot 3 holds no program: its codeLength is 16385, but the build writes 0 to 16384"),
        NamedEmpty("a named empty slot of 257 bytes", 3, 0, 0, 257, LoadError::EmptySlotRow,
                   "slot 3 holds no program: its dataLength is 257, but the build writes 0 to 256"),
        Redirected(
            "an empty slot's name without a terminator", [](PackageDirectory& d) { d.name[5].fill('N'); },
            LoadError::EmptySlotRow, 5,
            "slot 5 holds no program: its name length is 16, but the build writes 1 to 15"),
        // A slot without a processor takes no space: its header lies where the next slot's does, which
        // replaces it. That is how a build places unnamed slots, and harmless while the slot is empty.
        {"an empty slot's header replaced by the next valid slot's, as a build places unnamed slots",
         [] {
             PackageBuilder b;
             ValidSlot0(b).Empty();
             b.Directory().processor[1] = -1;
             b.Directory().codeLength[2] = 1;
             b.CodeLiteral({0x0ABC}).Config(ConfigWords()).Seal(ValidHeader());
             return EmptyFrom(b, 3).Bytes();
         }(),
         LoadError::None, -1, "ready: 2 valid slots"},
        {"a valid slot without a processor, whose header the next slot's replaces",
         [] {
             PackageBuilder b;
             ValidSlot0(b);
             b.Directory().processor[1] = -1;
             b.Directory().codeLength[1] = 1;
             b.CodeLiteral({0x0ABC}).Config(ConfigWords()).Seal(ValidHeader());
             return EmptyFrom(b, 2).Bytes();
         }(),
         LoadError::Overlap, 2,
         "the upload would write slot 2's header at 0x4D430-0x4D45F over slot 1's header at "
         "0x4D430-0x4D45F"},
        // Requests are whole: what the last one carries behind a slot's length may land where a later
        // region is written, but never on an earlier region's content.
        TwoSlots(
            "slot 0's last code request under slot 1's code, as the plan packs them", 1,
            [](PackageDirectory&) {}, LoadError::None, -1, "ready: 2 valid slots"),
        // Code lengths that add up past the space for code put a slot's code over the data the upload
        // wrote before.
        {"code lengths past the space for code",
         [] {
             PackageBuilder b;
             ValidSlot0(b);
             for (int k = 1; k <= 8; ++k) {
                 b.Directory().codeLength[k] = CodeWordsPerSlot;
                 b.CodeRun(0x3FFF, CodeWordsPerSlot).Config(ConfigWords()).Seal(ValidHeader());
             }
             return EmptyFrom(b, 9).Bytes();
         }(),
         LoadError::Overlap, 8,
         "the upload would write slot 8's code at 0x4802C-0x5002B over slot 0's data at 0x4C000-0x4C00F"},
        {"extra bytes after the twentieth slot", extra.Bytes(), LoadError::None, -1,
         Text("ready: 1 valid slot, CRC 0x%04llX", crc)},
    };
}

// For a program that reads the package from a file: each malformed package written to `file` in turn,
// then checked; `accepted` says whether the loader takes it.
inline void ForEachMalformedPackageFile(
    const std::filesystem::path& file,
    const std::function<void(const MalformedPackage&, bool accepted)>& check) {
    for (const MalformedPackage& c : MalformedPackages()) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.file);
        check(c, c.error == LoadError::None);
    }
}

}  // namespace zv::test
