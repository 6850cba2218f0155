/*
 * Tests for writing a firmware image and its directory as a package file and loading it back.
 * Write serializes into a MemorySink with a seeded RandomBytes, and Load reads a MemorySource into
 * a Package's existing image and directory. WalkRecords re-parses written bytes into per-slot
 * records, so the tests can check the run-length rule, the in-place scrambling and the record
 * order. Rejection tests pair each malformed file with its LoadError, slot and reason text, and a
 * guarded layout checks that no load writes outside the image or directory. A golden file fixes
 * the exact bytes for one seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/PackageFile.h"
#include "platform/ByteStream.h"
#include "platform/File.h"
#include "tests/support/MalformedPackages.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SystemWords.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

using test::Package;
using test::PackageBuilder;
using test::ValidHeader;

// Record kind bytes as they appear in the file. The Raw calls below use the same values as
// literals, for example 0x86 for a DataLiteral and 0x7C for a HeaderRecord, as the expected reason
// texts show.
constexpr std::uint8_t KEmpty = 0x76, KHeader = 0x7C, KDataLit = 0x86, KCodeLit = 0x88, KConfig = 0x8A,
                       KDataRun = 0xB7, KCodeRun = 0xC9;

// Takes the package by non-const reference because writing scrambles literals, config and headers
// in the image in place, as a test below shows; callers that need the plain image clone it first.
// The fixed seed makes the output repeatable, and the golden test depends on that.
std::vector<std::uint8_t> Write(Package& package, std::uint32_t seed = 7) {
    MemorySink sink;
    RandomBytes random(seed);
    EXPECT_TRUE(WritePackage(sink, *package.image, *package.directory, random).Ok());
    return sink.Bytes();
}

// Loads into whatever the package already holds; regions that no record covers keep their old
// contents.
PackageLoad Load(const std::vector<std::uint8_t>& file, Package& into) {
    MemorySource source{std::span<const std::uint8_t>(file)};
    return LoadPackage(source, *into.image, *into.directory);
}

// One record's kind and length field. The length counts bytes for literals, config and headers,
// but words for code runs: two equal code words give CodeLiteral 4, while nine give CodeRun 9.
struct Rec {
    std::uint8_t kind;
    unsigned length;
    bool operator==(const Rec&) const = default;
};

// Lets gtest print record lists readably; a kind with no name prints as "?".
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    const auto name = RecordKindName(r.kind);
    return os << (name.empty() ? "?" : std::string(name)) << "(" << r.length << ")";
}

// The records of slot 0, read back from the written file.
std::vector<Rec> RecordsOfSlot0(const std::vector<std::uint8_t>& file) {
    std::vector<Rec> out;
    for (const auto& r : test::WalkRecords(file)) {
        if (r.slot == 0) out.push_back({r.kind, r.length});
    }
    return out;
}

// A slot that ends its records: one empty slot record each for slots 1 to 19.
void EmptyRest(PackageBuilder& b, int from = 1) {
    for (int k = from; k < SlotCount; ++k)
        b.Empty();
}

// ---------------------------------------------------------------------------------------------------

TEST(PackageFile, RoundTripsAFullImage) {
    Package plain = test::MixedFullPackage(11);
    // Write scrambles written's image, so plain stays the unscrambled reference for the checks.
    Package written = plain.Clone();
    const auto file = Write(written);

    Package loaded = test::IncompressiblePackage(99);  // whatever an earlier package left
    const PackageLoad load = Load(file, loaded);
    ASSERT_TRUE(load.Ready()) << DescribeLoad(load);
    // MixedFullPackage(11) has 17 valid slots. Slots that are not valid come back marked
    // LoadedEmptyMark and their contents are not compared.
    EXPECT_EQ(load.validSlots, 17);
    EXPECT_EQ(std::memcmp(loaded.directory.get(), plain.directory.get(), PackageDirectorySize), 0);
    for (int k = 0; k < SlotCount; ++k) {
        SCOPED_TRACE(k);
        if (!plain.image->headerRegion[k].IsValid()) {
            EXPECT_EQ(loaded.image->headerRegion[k].mark, LoadedEmptyMark);
            continue;
        }
        EXPECT_EQ(loaded.image->dataRegion[k], plain.image->dataRegion[k]);
        // Code lengths are in words, so 2 * code bytes are compared; words past the length are
        // never written and may differ.
        const auto code = static_cast<std::size_t>(plain.directory->codeLength[k]);
        EXPECT_EQ(
            std::memcmp(loaded.image->codeRegion[k].data(), plain.image->codeRegion[k].data(), 2 * code), 0);
        EXPECT_EQ(loaded.image->configRegion[k], plain.image->configRegion[k]);
        // A header is 48 bytes, the fixed HeaderRecord length.
        EXPECT_EQ(std::memcmp(&loaded.image->headerRegion[k], &plain.image->headerRegion[k], 48), 0);
    }
}

TEST(PackageFile, WritingLeavesLiteralsConfigAndHeadersScrambledInTheImage) {
    Package plain = test::MixedFullPackage(12);
    plain.directory->dataLength[0] = 200;  // bytes past the lengths are not written
    plain.directory->codeLength[0] = 1000;
    Package written = plain.Clone();
    const auto file = Write(written);
    const FirmwareImage& before = *plain.image;
    const FirmwareImage& after = *written.image;

    // Views count elements of a region, starting at element first, as raw bytes; for a code
    // region, count words give 2 * count bytes.
    auto bytesOf = [](const auto& region, std::size_t first, std::size_t count) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(region.data() + first);
        return std::vector<std::uint8_t>(p, p + count * sizeof(region[0]));
    };
    auto payload = [](const test::RecordInfo& r) {
        return std::vector<std::uint8_t>(r.payload.begin(), r.payload.end());
    };
    int slot = -1;
    std::size_t data = 0, code = 0;
    int runs = 0, literals = 0;
    // data and code track the next region index in the current slot and reset when a record of a
    // new slot appears. Each literal's payload must equal the image bytes at that index after
    // writing, which shows the literal was scrambled in place and written from there.
    for (const auto& r : test::WalkRecords(file)) {
        const int k = r.slot;
        if (k != slot) slot = k, data = 0, code = 0;
        SCOPED_TRACE(testing::Message() << "slot " << k << " record at " << r.offset);
        switch (r.kind) {
            case KDataLit:  // literals are scrambled in place and written from there
                EXPECT_EQ(payload(r), bytesOf(after.dataRegion[k], data, r.length));
                data += r.length, ++literals;
                break;
            case KCodeLit:
                // A code literal's length is in bytes, so it advances the code index by length / 2
                // words.
                EXPECT_EQ(payload(r), bytesOf(after.codeRegion[k], code, r.length / 2));
                code += r.length / 2, ++literals;
                break;
            case KDataRun:  // a run's values stay plain in the image
                EXPECT_EQ(bytesOf(after.dataRegion[k], data, r.length),
                          bytesOf(before.dataRegion[k], data, r.length));
                data += r.length, ++runs;
                break;
            case KCodeRun:
                EXPECT_EQ(bytesOf(after.codeRegion[k], code, r.length),
                          bytesOf(before.codeRegion[k], code, r.length));
                // A code run's length is already in words.
                code += r.length, ++runs;
                break;
            case KConfig:
                // The config record carries all 32 config words, 64 bytes.
                EXPECT_EQ(payload(r), bytesOf(after.configRegion[k], 0, 32));
                break;
            case KHeader:
                // The header closes a slot, so by then the record lengths must have added up to
                // the directory's data and code lengths.
                EXPECT_EQ(payload(r), bytesOf(after.headerRegion, k, 1));
                EXPECT_EQ(data, std::size_t(plain.directory->dataLength[k]));
                EXPECT_EQ(code, std::size_t(plain.directory->codeLength[k]));
                break;
            default:
                break;
        }
    }
    // Both record kinds must occur many times, or the checks above would cover little.
    EXPECT_GT(runs, 100);
    EXPECT_GT(literals, 100);

    // Only valid slots have their header and config scrambled. In every slot the bytes past the
    // written lengths stay as they were: a data region is 256 bytes and a code region 16384 words.
    for (int k = 0; k < SlotCount; ++k) {
        SCOPED_TRACE(k);
        const bool valid = before.headerRegion[k].IsValid();
        EXPECT_EQ(bytesOf(after.headerRegion, k, 1) == bytesOf(before.headerRegion, k, 1), !valid);
        EXPECT_EQ(after.configRegion[k] == before.configRegion[k], !valid);
        const int dataLength = valid ? plain.directory->dataLength[k] : 0;
        const int codeLength = valid ? plain.directory->codeLength[k] : 0;
        EXPECT_EQ(bytesOf(after.dataRegion[k], dataLength, 256 - dataLength),
                  bytesOf(before.dataRegion[k], dataLength, 256 - dataLength));
        EXPECT_EQ(bytesOf(after.codeRegion[k], codeLength, 16384 - codeLength),
                  bytesOf(before.codeRegion[k], codeLength, 16384 - codeLength));
    }
    // Writing leaves the directory unchanged.
    EXPECT_EQ(std::memcmp(written.directory.get(), plain.directory.get(), PackageDirectorySize), 0);
}

// ---------------------------------------------------------------------------------------------------
// The run-length rule, seen in the records the writer produces for slot 0.

struct RunCase {
    const char* name;
    std::vector<std::uint8_t> data;
    std::vector<std::uint16_t> code;
    std::vector<Rec> records;  // before the ConfigRecord and HeaderRecord
};

// Each (value, count) pair appends count copies of value; for example {{5, 8}, {6, 1}} gives eight
// 5s and then one 6.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::pair<int, int>> stretches) {
    std::vector<std::uint8_t> out;
    for (auto [value, count] : stretches)
        out.insert(out.end(), count, static_cast<std::uint8_t>(value));
    return out;
}

// Adjacent words differ by 7 (mod 65536), so no two neighbours are equal and no run can form.
std::vector<std::uint16_t> Distinct(int count) {
    std::vector<std::uint16_t> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<std::uint16_t>(i * 7 + 1);
    return out;
}

TEST(PackageFile, EncodesRunsByTheEightEqualValuesRule) {
    // A run needs eight equal values starting at the current position, and the writer does not
    // look ahead. Seven 1s then eight 2s give a literal of 7 and a run of 8, but eight 1s, seven
    // 2s and a 3 give a run of 8 and then one literal of 8.
    const std::vector<RunCase> cases = {
        {"eight equal then one other", Bytes({{5, 8}, {6, 1}}), {}, {{KDataRun, 8}, {KDataLit, 1}}},
        {"seven equal stay in a literal", Bytes({{5, 7}, {6, 1}}), {}, {{KDataLit, 8}}},
        {"all 256 equal", Bytes({{0xFF, 256}}), {}, {{KDataRun, 256}}},
        {"ten and ten", Bytes({{1, 10}, {2, 10}}), {}, {{KDataRun, 10}, {KDataRun, 10}}},
        {"literal, run, literal",
         Bytes({{1, 1}, {2, 1}, {3, 1}, {9, 12}, {4, 1}}),
         {},
         {{KDataLit, 3}, {KDataRun, 12}, {KDataLit, 1}}},
        {"no look-ahead: seven then eight", Bytes({{1, 7}, {2, 8}}), {}, {{KDataLit, 7}, {KDataRun, 8}}},
        {"run then seven of another and one",
         Bytes({{1, 8}, {2, 7}, {3, 1}}),
         {},
         {{KDataRun, 8}, {KDataLit, 8}}},
        {"length 0 gives no record", {}, {}, {}},
        {"16384 words without runs", {}, Distinct(16384), {{KCodeLit, 32768}}},
        {"code run is counted in words", {}, std::vector<std::uint16_t>(9, 0x3FFF), {{KCodeRun, 9}}},
        {"data before code", Bytes({{1, 2}}), {0x1234, 0x1234}, {{KDataLit, 2}, {KCodeLit, 4}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Package p;
        // Makes slot 0 valid with the case's code length in words and data length in bytes; the
        // data and code are copied in afterwards.
        test::MakeValidSlot(p, 0, static_cast<int>(c.code.size()), static_cast<int>(c.data.size()), 1);
        std::copy(c.data.begin(), c.data.end(), p.image->dataRegion[0].begin());
        std::copy(c.code.begin(), c.code.end(), p.image->codeRegion[0].begin());
        std::vector<Rec> expected = c.records;
        // Every valid slot ends with its 64-byte config record and its 48-byte header, after the
        // data and code records.
        expected.push_back({KConfig, 64});
        expected.push_back({KHeader, 48});
        EXPECT_EQ(RecordsOfSlot0(Write(p)), expected);
    }
}

TEST(PackageFile, EmptySlotsGetOneEmptySlotRecord) {
    Package p;
    // Slot 3 is valid with zero lengths, so it gets no data or code records, only config and
    // header; every other slot gets exactly one empty-slot record.
    test::MakeValidSlot(p, 3, 0, 0, 2);
    std::vector<std::pair<int, std::uint8_t>> kinds;
    for (const auto& r : test::WalkRecords(Write(p)))
        kinds.emplace_back(r.slot, r.kind);
    std::vector<std::pair<int, std::uint8_t>> expected;
    for (int k = 0; k < SlotCount; ++k) {
        if (k == 3) {
            expected.emplace_back(3, KConfig);
            expected.emplace_back(3, KHeader);
        } else {
            expected.emplace_back(k, KEmpty);
        }
    }
    EXPECT_EQ(kinds, expected);
}

TEST(PackageFile, WriterRefusesLengthsPastTheRegions) {
    // One past each region (16385 words, 257 bytes) and a negative code length. Each must be
    // refused before any byte is written, with the slot named.
    for (auto [code, data] : {std::pair{16385, 0}, {0, 257}, {-1, 0}}) {
        Package p;
        test::MakeValidSlot(p, 4, code, data, 1);
        MemorySink sink;
        RandomBytes random(1);
        const PackageWrite w = WritePackageRecords(sink, *p.image, *p.directory, random);
        EXPECT_EQ(w.error, WriteError::LengthOutOfRange);
        EXPECT_EQ(w.slot, 4);
        EXPECT_TRUE(sink.Bytes().empty());
    }
}

TEST(PackageFile, WriterReportsAFailedWrite) {
    test::TempDir dir;
    Package p = test::MixedFullPackage(3);
    OutputFile out;
    // Opening /dev/full succeeds but writes to it fail for lack of space. The failure may surface
    // in the write or only when buffered bytes are flushed on Close, so either one failing passes.
    ASSERT_TRUE(out.Open("/dev/full"));
    RandomBytes random(1);
    const PackageWrite w = WritePackage(out, *p.image, *p.directory, random);
    const bool closed = out.Close();
    EXPECT_FALSE(w.Ok() && closed);
    EXPECT_NE(out.Error().find(test::DiskFullWords()), std::string::npos) << out.Error();
}

// ---------------------------------------------------------------------------------------------------
// Loading records the writer never produces, built by the test encoder.

TEST(PackageFile, LoadsBlankLiteralsAndKeepsIndexesBehindRuns) {
    struct Case {
        const char* name;
        std::int32_t processor;
        std::uint16_t expected;  // what a blank word becomes; 0 for "the descrambled word"
    };
    // A blank code literal becomes 0x3FFF for processors 0 and 1 and 0xFFFF for 2 and 3. For 7 or
    // no processor it keeps its descrambled payload, which expected = 0 stands for. A blank data
    // literal gives 0xFF in every case.
    for (const Case& c :
         {Case{"processor 0", 0, 0x3FFF}, Case{"processor 1", 1, 0x3FFF}, Case{"processor 2", 2, 0xFFFF},
          Case{"processor 3", 3, 0xFFFF}, Case{"processor 7", 7, 0}, Case{"no processor", -1, 0}}) {
        SCOPED_TRACE(c.name);
        PackageBuilder b;
        b.Directory().processor[0] = c.processor;
        b.Directory().codeLength[0] = 6;
        b.Directory().dataLength[0] = 18;
        // Indexes run on across records. The data run fills bytes 0–9, the literal 10–13, the
        // blank literal 14–17, and the empty literal adds nothing, so the total is 18. On the code
        // side the run gives words 0–1, the blank literal 2–3 and the last literal 4–5, which is
        // 6.
        b.DataRun(0x42, 10)
            .DataLiteral({1, 2, 3, 4})
            .DataLiteral({9, 9, 9, 9}, /*blank=*/true)
            .DataLiteral({})
            .CodeRun(0x1111, 2)
            .CodeLiteral({0x0102, 0x0304}, /*blank=*/true)
            .CodeLiteral({0xABCD, 0x0EEF})
            .Config(std::vector<std::uint16_t>(32, 0x3FFF))
            .Seal(ValidHeader());
        EmptyRest(b);
        Package p;
        const PackageLoad load = Load(b.Bytes(), p);
        // A valid slot without a processor takes no space in the address plan, so slot 1's header would
        // land on its own; the records are in the image all the same.
        EXPECT_EQ(load.error, c.processor < 0 ? LoadError::Overlap : LoadError::None) << DescribeLoad(load);
        const auto& data = p.image->dataRegion[0];
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 18),
                  (std::vector<std::uint8_t>{0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 1, 2,
                                             3, 4, 0xFF, 0xFF, 0xFF, 0xFF}));
        const auto& code = p.image->codeRegion[0];
        // With expected = 0 the blank words read back as the literal's own values.
        const std::uint16_t blank0 = c.expected ? c.expected : 0x0102;
        const std::uint16_t blank1 = c.expected ? c.expected : 0x0304;
        EXPECT_EQ(std::vector<std::uint16_t>(code.begin(), code.begin() + 6),
                  (std::vector<std::uint16_t>{0x1111, 0x1111, blank0, blank1, 0xABCD, 0x0EEF}));
        EXPECT_EQ(p.image->configRegion[0][31], 0x3FFF);
    }
}

// The words it leaves would go to the Dorvat as the image held them: the slot cannot be sent.
TEST(PackageFile, ShortConfigRecordFillsFromTheFirstWordAndLeavesTheSlotUnsendable) {
    PackageBuilder b;
    // Only two of the 32 config words are given. Words 2 onward keep the 0x5555 already in the
    // image, and the load reports NotCovered instead of Ready.
    b.Config({0x1111, 0x2222}).Seal(ValidHeader());
    EmptyRest(b);
    Package p;
    p.image->configRegion[0].fill(0x5555);
    const PackageLoad load = Load(b.Bytes(), p);
    EXPECT_EQ(load.error, LoadError::NotCovered) << DescribeLoad(load);
    EXPECT_EQ(p.image->configRegion[0][0], 0x1111);
    EXPECT_EQ(p.image->configRegion[0][1], 0x2222);
    EXPECT_EQ(p.image->configRegion[0][2], 0x5555);
}

TEST(PackageFile, IgnoresBytesAfterTheTwentiethSlot) {
    PackageBuilder b;
    b.Directory().dataLength[0] = 1;
    b.DataLiteral({7}).Config(std::vector<std::uint16_t>(32, 0)).Seal(ValidHeader());
    EmptyRest(b);
    // Bytes after the last slot's record are not parsed as records, and the load still succeeds.
    b.Extra({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    Package p;
    const PackageLoad load = Load(b.Bytes(), p);
    EXPECT_TRUE(load.Ready()) << DescribeLoad(load);
    EXPECT_EQ(p.image->dataRegion[0][0], 7);
}

TEST(PackageFile, LoadDoesNotClearTheImage) {
    PackageBuilder b;
    b.Directory().dataLength[0] = 2;
    b.DataLiteral({7, 8}).Config(std::vector<std::uint16_t>(32, 0)).Seal(ValidHeader());
    EmptyRest(b);
    Package p;
    p.image->dataRegion[0].fill(0xEE);
    p.image->configRegion[1].fill(0x1234);
    // Slot 1's empty record sets only its mark to LoadedEmptyMark. Its config, its processor field
    // and slot 0's bytes past the data length keep their old values.
    p.image->headerRegion[1].processor = 0x66;
    ASSERT_TRUE(Load(b.Bytes(), p).Ready());
    EXPECT_EQ(p.image->dataRegion[0][1], 8);
    EXPECT_EQ(p.image->dataRegion[0][2], 0xEE);
    EXPECT_EQ(p.image->configRegion[1][0], 0x1234);
    EXPECT_EQ(p.image->headerRegion[1].mark, LoadedEmptyMark);
    EXPECT_EQ(p.image->headerRegion[1].processor, 0x66);
}

// ---------------------------------------------------------------------------------------------------
// Rejections: every one leaves the package unsendable and names its reason.

struct RejectCase {
    const char* name;
    std::vector<std::uint8_t> file;
    LoadError error;
    int slot;
    std::string text;  // expected in DescribeLoad
};

// The smallest valid file: slot 0 holds one 2-byte data literal. The directory fills the first 940
// bytes, so that record starts at offset 940 and its payload at 944.
std::vector<std::uint8_t> Good() {
    PackageBuilder b;
    b.Directory().dataLength[0] = 2;
    b.DataLiteral({1, 2}).Config(std::vector<std::uint16_t>(32, 0)).Seal(ValidHeader());
    EmptyRest(b);
    return b.Bytes();
}

// The captureless lambdas in the cases convert to this function pointer.
std::vector<std::uint8_t> With(void (*build)(PackageBuilder&)) {
    PackageBuilder b;
    build(b);
    return b.Bytes();
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> file, std::size_t keep) {
    // Keep the trailer where a cut file would have it: in its last three bytes.
    std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
    // A 4-byte record header is assumed by the offsets in the reason texts below.
    out.insert(out.end(), file.end() - 3, file.end());
    return out;
}

TEST(PackageFile, RejectsMalformedFilesWithTheirReason) {
    const auto good = Good();
    auto flipped = good;
    flipped[PackageDirectorySize + 4] ^= 0x01;  // the first payload byte
    const std::vector<RejectCase> cases = {
        {"empty file", {}, LoadError::TooShort, -1, "too short for a package: 0 bytes, at least 943"},
        {"two bytes", {1, 2}, LoadError::TooShort, -1, "2 bytes"},
        {"942 bytes", std::vector<std::uint8_t>(942, 0), LoadError::TooShort, -1, "942 bytes"},
        {"directory and trailer only", std::vector<std::uint8_t>(943, 0), LoadError::Truncated, 0,
         "file ends at offset 940, before slot 0 is complete"},
        {"cut inside a record header", Cut(good, 942), LoadError::Truncated, 0, "before slot 0 is complete"},
        {"cut inside a payload", Cut(good, 945), LoadError::Truncated, 0,
         "file ends inside the payload of DataLiteral at offset 940 (slot 0)"},
        {"cut between slots", Cut(good, good.size() - 3 - 4 * 5), LoadError::Truncated, 15,
         "before slot 15 is complete"},
        {"unknown kind", With([](PackageBuilder& b) { b.Empty().Raw(0x00, 0); }), LoadError::UnknownKind, 1,
         "unknown record kind 0x00 at offset 944 (slot 1)"},
        {"data literal past byte 256",
         With([](PackageBuilder& b) { b.DataRun(1, 200).Raw(0x86, 57, std::vector<std::uint8_t>(57)); }),
         LoadError::PastRegion, 0, "DataLiteral of length 57 at offset 945 runs past its region of slot 0"},
        {"data run past byte 256", With([](PackageBuilder& b) { b.Raw(0xB7, 257, {0}); }),
         LoadError::PastRegion, 0, "DataRun of length 257"},
        {"code literal past word 16384", With([](PackageBuilder& b) {
             b.CodeRun(1, 16383).Raw(0x88, 4, {0, 0, 0, 0});
         }),
         LoadError::PastRegion, 0, "CodeLiteral of length 4"},
        {"code run past word 16384", With([](PackageBuilder& b) {
             b.Raw(0xC9, 16385, {0, 0});
         }),
         LoadError::PastRegion, 0, "CodeRun of length 16385"},
        {"header of 49 bytes",
         With([](PackageBuilder& b) { b.Raw(0x7C, 49, std::vector<std::uint8_t>(49)); }),
         LoadError::HeaderLength, 0,
         "HeaderRecord of length 49 at offset 940 (slot 0): a header is 48 bytes"},
        {"header of 47 bytes",
         With([](PackageBuilder& b) { b.Raw(0x7C, 47, std::vector<std::uint8_t>(47)); }),
         LoadError::HeaderLength, 0, "HeaderRecord of length 47"},
        {"config of 66 bytes",
         With([](PackageBuilder& b) { b.Raw(0x8A, 66, std::vector<std::uint8_t>(66)); }),
         LoadError::PastRegion, 0, "ConfigRecord of length 66"},
        {"flipped payload byte", flipped, LoadError::CrcMismatch, -1, "CRC mismatch: stored 0x"},
        {"no valid slot", With([](PackageBuilder& b) { EmptyRest(b, 0); }), LoadError::NoValidSlot, -1,
         "no valid slot"},
        {"code length past the region", With([](PackageBuilder& b) {
             b.Directory().codeLength[2] = 16385;
             b.Empty().Empty().Header(ValidHeader());
             EmptyRest(b, 3);
         }),
         LoadError::DirectoryLength, 2,
         "directory code length 16385 of valid slot 2 is out of range (0-16384)"},
        {"negative data length", With([](PackageBuilder& b) {
             b.Directory().dataLength[0] = -1;
             b.Header(ValidHeader());
             EmptyRest(b);
         }),
         LoadError::DirectoryLength, 0, "directory data length -1"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads over a fully loaded package. Only a TooShort file is required to leave
        // the image and directory byte for byte as they were.
        Package p = test::MixedFullPackage(1);
        Package before = p.Clone();
        const PackageLoad load = Load(c.file, p);
        EXPECT_FALSE(load.Ready());
        EXPECT_EQ(load.error, c.error);
        EXPECT_EQ(load.slot, c.slot);
        EXPECT_NE(DescribeLoad(load).find(c.text), std::string::npos) << DescribeLoad(load);
        if (c.error == LoadError::TooShort) {
            // Nothing changes for a file that cannot hold the format.
            EXPECT_EQ(std::memcmp(p.image.get(), before.image.get(), sizeof(FirmwareImage)), 0);
            EXPECT_EQ(std::memcmp(p.directory.get(), before.directory.get(), PackageDirectorySize), 0);
        }
    }
}

TEST(PackageFile, ReportsBothCrcValues) {
    auto file = Good();
    const std::uint16_t stored =
        static_cast<std::uint16_t>(file[file.size() - 2] | (file[file.size() - 1] << 8));
    file[file.size() - 1] ^= 0x80;
    Package p;
    const PackageLoad load = Load(file, p);
    EXPECT_EQ(load.error, LoadError::CrcMismatch);
    EXPECT_EQ(load.computedCrc, stored);
    EXPECT_EQ(load.storedCrc, stored ^ 0x8000);
}

// An image and a directory with guard bytes before, between and after them, so that a load that writes
// past either shows even where the memory around it belongs to the same allocation.
struct GuardedImage {
    static constexpr std::size_t GuardSize = 4096;
    static constexpr std::uint8_t Guard = 0xC5;

    // The fill value is checked after each load; any guard byte that differs means a write landed
    // outside the image or directory.
    std::array<std::uint8_t, GuardSize> front;
    FirmwareImage image;
    std::array<std::uint8_t, GuardSize> between;
    PackageDirectory directory;
    std::array<std::uint8_t, GuardSize> back;

    void SetGuards() {
        for (auto* guard : {&front, &between, &back})
            guard->fill(Guard);
    }
    bool GuardsIntact() const {
        for (const auto* guard : {&front, &between, &back}) {
            if (std::any_of(guard->begin(), guard->end(), [](std::uint8_t b) { return b != Guard; }))
                return false;
        }
        return true;
    }
    PackageLoad Load(const std::vector<std::uint8_t>& file) {
        MemorySource source{std::span<const std::uint8_t>(file)};
        return LoadPackage(source, image, directory);
    }
};
// Together these asserts put a guard directly before the image and directly after the directory,
// with no padding between, so a write just past either end lands in a guard.
static_assert(offsetof(GuardedImage, image) == GuardedImage::GuardSize);
static_assert(offsetof(GuardedImage, back) == offsetof(GuardedImage, directory) + sizeof(PackageDirectory));

TEST(PackageFile, RejectsEveryMalformedFileWithoutWritingOutsideTheImage) {
    // Allocated on the heap because the struct holds a whole image and directory plus 12 KiB of
    // guards.
    auto guarded = std::make_unique<GuardedImage>();
    for (const test::MalformedPackage& c : test::MalformedPackages()) {
        SCOPED_TRACE(c.name);
        guarded->SetGuards();
        // A package that was ready before must not stay so.
        ASSERT_TRUE(guarded->Load(test::ValidPackageFile()).Ready());
        const PackageLoad load = guarded->Load(c.file);
        const std::string reason = DescribeLoad(load);
        // A malformed entry whose error is None is expected to load as Ready. For every other
        // entry, the error code and slot must match as well.
        EXPECT_EQ(load.Ready(), c.error == LoadError::None) << reason;
        if (c.error) {
            EXPECT_EQ(load.error, *c.error) << reason;
            EXPECT_EQ(load.slot, c.slot) << reason;
        }
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(guarded->GuardsIntact());
    }
}

// ---------------------------------------------------------------------------------------------------
// The golden file pins the scrambling constants: they are the file format.

Package GoldenImage() {
    // Slot 0 has 20 data bytes: ten equal 0x11s form a run, and the ten distinct bytes after them
    // form a literal. Its 40 code words hold the twelve 0x3FFF words at 14–25 between distinct
    // literals. Slot 1 is marked empty, and slot 2 holds nine equal code words, which make one
    // code run of 9.
    Package p;
    test::MakeValidSlot(p, 0, 40, 20, 1);
    for (int i = 0; i < 20; ++i)
        p.image->dataRegion[0][i] = static_cast<std::uint8_t>(i < 10 ? 0x11 : 0x30 + i);
    for (int i = 0; i < 40; ++i)
        p.image->codeRegion[0][i] = static_cast<std::uint16_t>(i >= 14 && i < 26 ? 0x3FFF : 0x2800 + i);
    for (int i = 0; i < 32; ++i)
        p.image->configRegion[0][i] = static_cast<std::uint16_t>(0xFF00 + i);
    p.image->headerRegion[1].mark = BuiltEmptyMark;
    test::MakeValidSlot(p, 2, 9, 0, 3);
    p.image->codeRegion[2].fill(0x0A0B);
    // Sealing comes after every region is filled.
    test::SealSlots(p);
    return p;
}

TEST(PackageFile, MatchesTheGoldenFile) {
    const std::filesystem::path golden = ZV_TEST_DATA "/golden-package.bin";
    Package p = GoldenImage();
    // The fixed seed makes the scrambled output the same on every run, so the bytes can be
    // compared with the stored file.
    const auto written = Write(p, 20091222);
    // Setting ZV_UPDATE_GOLDEN rewrites the stored file from the current writer before the
    // comparison.
    if (std::getenv("ZV_UPDATE_GOLDEN") != nullptr) test::WriteFile(golden, written);
    EXPECT_EQ(written, test::ReadFile(golden)) << "the package format changed; old packages would not load";

    Package loaded;
    // Loading the stored file and comparing the result with a fresh plain image shows that loading
    // undoes the scrambling. Word 25 is the last word of slot 0's 0x3FFF run.
    const PackageLoad load = Load(test::ReadFile(golden), loaded);
    ASSERT_TRUE(load.Ready()) << DescribeLoad(load);
    const Package plain = GoldenImage();
    EXPECT_EQ(load.validSlots, 2);
    EXPECT_EQ(loaded.image->dataRegion[0], plain.image->dataRegion[0]);
    EXPECT_EQ(loaded.image->codeRegion[0][25], 0x3FFF);
    EXPECT_EQ(loaded.image->codeRegion[2][8], 0x0A0B);
    EXPECT_EQ(loaded.image->configRegion[0], plain.image->configRegion[0]);
    EXPECT_EQ(std::memcmp(&loaded.image->headerRegion[2], &plain.image->headerRegion[2], 48), 0);
}

}  // namespace
}  // namespace zv
