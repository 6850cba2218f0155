#pragma once
// Package files made by changing a valid one in every way a disk, a copy or a hand can change it, each
// with the loader's verdict and its reason. The loader's tests and the command line's share the table.
// Header-only, so that the support library's build stays as it is.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/PackageFile.h"
#include "tests/support/PackageBuilder.h"

namespace zv::test {

struct MalformedPackage {
    std::string name;
    std::vector<std::uint8_t> file;
    std::optional<LoadError> error;  // None: the file is accepted; nothing: rejected, whatever the reason
    int slot;                        // PackageLoad::slot, where the error is given
    std::string reason;              // part of DescribeLoad
};

namespace malformed {

inline SlotHeader ValidHeader() {
    SlotHeader h{};
    h.mark = ValidMark;
    h.titleMarker = TitleMarker;
    for (int i = 0; i < 16; ++i)
        h.title[static_cast<std::size_t>(i)] = "ABC       221209"[i];
    return h;
}

inline std::vector<std::uint16_t> ConfigWords() {
    std::vector<std::uint16_t> words(ConfigWordsPerSlot);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(0x3F00 + 3 * i);
    return words;
}

// Slot 0 with one record of every payload kind, in the order a writer puts them; nothing else valid.
inline PackageBuilder& ValidSlot0(PackageBuilder& b) {
    b.Directory().dataLength[0] = 13;
    b.Directory().codeLength[0] = 22;
    return b.DataLiteral({1, 2, 3})
        .DataRun(9, 10)
        .CodeLiteral({0x1234, 0x2345})
        .CodeRun(0x3FFF, 20)
        .Config(ConfigWords())
        .Header(ValidHeader());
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
        Overflow(
            "header of 47 bytes", [](PackageBuilder&) {}, 0x7C, 47),
        Overflow(
            "header of 49 bytes", [](PackageBuilder&) {}, 0x7C, 49),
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
        {"extra bytes after the twentieth slot", extra.Bytes(), LoadError::None, -1,
         Text("ready: 1 valid slot, CRC 0x%04llX", crc)},
    };
}

}  // namespace zv::test
