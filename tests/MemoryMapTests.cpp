/*
 * Tests the memory map zvtool draws of a package at two levels. First the layout itself:
 * MapPackage on what the loader loaded, and MapMemory on hand-built regions, checked for bands,
 * axis segments, boxes and conflicts, with conflicts flattened into Drawn rows so each case can
 * list them as a table. Then the SVG that `inspect --map` and `build --map` write: a Python helper
 * script turns the file's elements with data-* attributes into JSON, and the tests compare
 * positions, colours, labels and bytes. Checks that need python3 or rsvg-convert are skipped when
 * the build found neither; the MapOfPackage fixture writes each package into a temporary folder
 * before running inspect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/MemoryMapLayout.h"
#include "cli/MemoryMapSvg.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "signature/PackageSignature.h"
#include "tests/ZvtoolBuildFixture.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;

// Returns the file's bytes unchanged, with no decoding, so two maps can be compared byte for byte
// and the parser's error text shown as written.
std::string ReadText(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = test::ReadFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// The elements of an SVG file that carry data-* attributes, as Python's XML parser reads them; nothing
// (and a failed expectation) when the file is no well-formed SVG.
std::optional<Json> ParsedSvg(const std::filesystem::path& svg, const std::filesystem::path& folder) {
    // Both outputs go into the caller's folder; a later call with the same folder overwrites them.
    // Stderr is kept apart so it can be shown when the script fails.
    const std::filesystem::path json = folder / "elements.json", errors = folder / "parser.txt";
    // Every path is put in double quotes so folders with blanks, such as "Hex ZEO" or "no such
    // folder", reach the script as one argument.
    const std::string command = std::string("\"") + ZV_PYTHON3 + "\" \"" + ZV_SOURCE_DIR +
                                "/tests/support/SvgElements.py\" \"" + svg.string() + "\" > \"" +
                                json.string() + "\" 2> \"" + errors.string() + "\"";
    // A nonzero exit, e.g. for a file that is no well-formed XML, records a failure without
    // leaving the test; the caller's ASSERT_TRUE on the empty result then stops it.
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << svg << ": " << ReadText(errors);
        return std::nullopt;
    }
    // The tests read each element of the result through "tag", "attrs" and "text".
    return Json::parse(ReadText(json));
}

// This is a macro and not a function because GTEST_SKIP returns from the enclosing body; inside a
// helper it would end only the helper.
#define SKIP_WITHOUT_PYTHON() \
    if (std::string(ZV_PYTHON3).empty()) GTEST_SKIP() << "python3 is not installed"

// The attribute is read as hexadecimal, so "4C000" gives 0x4C000.
std::uint64_t Address(const Json& e, const char* name) {
    return std::stoull(e["attrs"][name].get<std::string>(), nullptr, 16);
}
// Decimal and possibly fractional, for coordinates such as x, y and width.
double Number(const Json& e, const char* name) {
    return std::stod(e["attrs"][name].get<std::string>());
}
bool Has(const Json& e, const char* name) {
    return e["attrs"].contains(name);
}

// In field order: the slot, the kind, the first address, the number of requests and the bytes of
// content. In the cases below each request covers 16 bytes, and a region with 0 requests writes
// nothing.
UploadRegion Region(int slot, RegionKind kind, std::uint32_t address, std::uint32_t requests,
                    std::uint32_t content) {
    return {slot, kind, address, requests, content};
}

// Only the listed slots are valid, each named "P" and its index, e.g. {0, 16} gives "P0" and
// "P16"; the others stay default-constructed. Every index must be below SlotCount.
std::array<MapSlot, SlotCount> SlotsValid(const std::vector<int>& valid) {
    std::array<MapSlot, SlotCount> slots;
    for (int k : valid)
        slots[k] = {true, "P" + std::to_string(k)};
    return slots;
}

// Throws instead of returning something, so a missing band fails the test with an exception and
// not with a read of a band that isn't there.
const MapBand& BandOf(const MemoryMap& map, RegionKind kind) {
    for (const MapBand& band : map.bands) {
        if (band.kind == kind) return band;
    }
    throw std::logic_error("no band");
}

// A conflict as a table row: the band it is drawn in, whose bytes, which bytes, and what lies under them
// (-1: past the memory).
struct Drawn {
    RegionKind band;
    int slot;
    std::uint64_t begin, end;
    bool outside;
    // Set to -1 by ConflictsDrawn whenever outside is true, so rows past the memory compare equal
    // whatever the map stores there.
    int underSlot;

    friend bool operator==(const Drawn&, const Drawn&) = default;
};

// Rows come in band order and then in each band's conflict order, so every expected table lists
// the code band's rows before the data band's.
std::vector<Drawn> ConflictsDrawn(const MemoryMap& map) {
    std::vector<Drawn> drawn;
    for (const MapBand& band : map.bands) {
        for (const MapConflict& x : band.conflicts)
            drawn.push_back({band.kind, x.slot, x.begin, x.end, x.outside, x.outside ? -1 : x.underSlot});
    }
    return drawn;
}

// The ASSERT ends only this helper, not the calling test; each field is compared on its own and
// the row index is streamed, so a failure names the row and the field.
void ExpectDrawn(const std::vector<Drawn>& found, const std::vector<Drawn>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].band, expected[i].band) << i;
        EXPECT_EQ(found[i].slot, expected[i].slot) << i;
        EXPECT_EQ(found[i].begin, expected[i].begin) << i;
        EXPECT_EQ(found[i].end, expected[i].end) << i;
        EXPECT_EQ(found[i].outside, expected[i].outside) << i;
        EXPECT_EQ(found[i].underSlot, expected[i].underSlot) << i;
    }
}

// Real package files, loaded by the loader and mapped from what it loaded: the loader refuses a package
// exactly when the map draws a conflict, and the clash it names is one the map draws.
TEST(MemoryMap, FindsConflictsAsTheLoaderDoes) {
    using K = RegionKind;
    // Code is counted in 2-byte words: 16384 words take 0x8000 bytes.
    struct Slot {
        int slot, codeWords, dataBytes;
    };
    // Slots 0-6 of 16384 words fill the code space from 0x10000 to 0x48000; the data begins at 0x4C000.
    const auto fullUpTo7 = [](int slot7Words) {
        std::vector<Slot> slots;
        for (int k = 0; k < 7; ++k)
            slots.push_back({k, 16384, 32});
        slots.push_back({7, slot7Words, 32});
        return slots;
    };
    // What the loader reports: its error, the slot and kind of the region it was writing, and the
    // slot and kind of what lay under it.
    struct Refusal {
        LoadError error;
        int slot;
        K kind;
        int underSlot;
        K underKind;
    };
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        std::optional<Refusal> refused;
        std::vector<Drawn> conflicts;
    };
    // In the third case 8321 words spill 129 words (258 bytes), which take 17 requests of 16 bytes
    // and end at 0x4C110. That covers slot 0's 32 data bytes at 0x4C000 and the first 16 of slot
    // 1's data at 0x4C100.
    const std::vector<Case> cases = {
        {"the code space filled to the data's first byte: no conflict", fullUpTo7(8192), std::nullopt, {}},
        {"one word more: its last request lands on slot 0's data, shown in both bands",
         fullUpTo7(8193),
         Refusal{LoadError::Overlap, 7, K::Code, 0, K::Data},
         {{K::Code, 7, 0x4C000, 0x4C010, false, 0}, {K::Data, 0, 0x4C000, 0x4C010, false, 7}}},
        {"over two slots' data: the loader names the first written",
         fullUpTo7(8321),
         Refusal{LoadError::Overlap, 7, K::Code, 0, K::Data},
         {{K::Code, 7, 0x4C000, 0x4C020, false, 0},
          {K::Code, 7, 0x4C100, 0x4C110, false, 1},
          {K::Data, 0, 0x4C000, 0x4C020, false, 7},
          {K::Data, 1, 0x4C100, 0x4C110, false, 7}}},
        {"a request behind an earlier slot's length only: no conflict",
         {{0, 20, 32}, {1, 64, 32}},
         std::nullopt,
         {}},
        {"empty slots' headers replaced by the next valid slot's: no conflict",
         {{0, 64, 32}, {4, 64, 32}},
         std::nullopt,
         {}},
    };
    // One folder serves every case: each case writes package.bin over the last one.
    const test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Package p;
        for (const Slot& s : c.slots)
            test::MakeValidSlot(p, s.slot, s.codeWords, s.dataBytes, 1);
        test::WritePackageFile(p, dir / "package.bin");
        InputFile file;
        // ASSERT here ends the whole test, since no later check makes sense without the file.
        ASSERT_TRUE(file.Open(dir / "package.bin")) << file.Error();
        auto image = std::make_unique<FirmwareImage>();
        auto directory = std::make_unique<PackageDirectory>();
        // The map is drawn from what the loader filled in even when it refused the package, so a
        // refused package still has its conflicts drawn.
        const PackageLoad load = LoadPackage(file, *image, *directory);
        const std::vector<Drawn> drawn = ConflictsDrawn(MapPackage(*image, *directory));
        ExpectDrawn(drawn, c.conflicts);
        // In a case without a refusal the loader must be ready, and DescribeLoad says why when it
        // isn't.
        if (!c.refused) {
            EXPECT_TRUE(load.Ready()) << DescribeLoad(load);
            continue;
        }
        EXPECT_EQ(load.error, c.refused->error) << DescribeLoad(load);
        EXPECT_EQ(load.slot, c.refused->slot);
        const auto conflict = load.DetailAs<RegionConflict>();
        EXPECT_EQ(conflict.written.slot, c.refused->slot);
        EXPECT_EQ(conflict.written.kind, c.refused->kind);
        EXPECT_EQ(conflict.under.slot, c.refused->underSlot);
        EXPECT_EQ(conflict.under.kind, c.refused->underKind);
        // The map draws the clash the loader names, in the band of the region written.
        const bool shown = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& d) {
            return d.band == conflict.written.kind && d.slot == conflict.written.slot &&
                   d.underSlot == conflict.under.slot;
        });
        EXPECT_TRUE(shown);
    }
}

// Clashes that no package the loader lets through the address plan can hold: the map draws them from the
// rule the loader applies (FindClashes).
TEST(MemoryMap, DrawsClashesOfAnyRegions) {
    using K = RegionKind;
    // Regions are given directly, and the valid slots decide which regions count as written.
    struct Case {
        const char* name;
        std::vector<UploadRegion> regions;
        std::vector<int> valid;
        std::vector<Drawn> conflicts;
    };
    // With only slot 5 valid, slot 4's header at the same address is not a conflict; with both
    // valid, slot 5 is drawn over slot 4 across 0x4D4C0 + 48 = 0x4D4F0. At 0xFFFF0 + 32 bytes, the
    // 16 bytes from 0x100000 lie past the memory and have no slot under them.
    const std::vector<Case> cases = {
        {"code on code",
         {Region(0, K::Code, 0x10000, 4, 64), Region(1, K::Code, 0x10020, 2, 32)},
         {0, 1},
         {{K::Code, 1, 0x10020, 0x10040, false, 0}}},
        {"an empty slot's header replaced at the same address: no conflict",
         {Region(4, K::Header, 0x4D4C0, 3, 48), Region(5, K::Header, 0x4D4C0, 3, 48)},
         {5},
         {}},
        {"a valid slot's header written over",
         {Region(4, K::Header, 0x4D4C0, 3, 48), Region(5, K::Header, 0x4D4C0, 3, 48)},
         {4, 5},
         {{K::Header, 5, 0x4D4C0, 0x4D4F0, false, 4}}},
        {"past the Dorvat's 1 MiB",
         {Region(0, K::Code, 0xFFFF0, 2, 32)},
         {0},
         {{K::Code, 0, 0x100000, 0x100010, true, -1}}},
        {"a region without requests writes nothing",
         {Region(0, K::Code, 0x10000, 1, 16), Region(0, K::Data, 0x10000, 0, 0)},
         {0},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case maps its regions against the slots made valid from its list and compares the
        // rows in order.
        ExpectDrawn(ConflictsDrawn(MapMemory(c.regions, SlotsValid(c.valid))), c.conflicts);
    }
}

TEST(MemoryMap, BreaksTheAxisOnlyAtLongStretchesAndMeasuresTheSpan) {
    // 1 KiB, a 64-byte gap (drawn), 1 KiB, then 446 KiB of nothing (left out) and 2 KiB.
    const MemoryMap map = MapMemory(
        {Region(0, RegionKind::Code, 0x10000, 64, 1024), Region(1, RegionKind::Code, 0x10440, 64, 1024),
         Region(16, RegionKind::Code, 0x80000, 128, 2048)},
        SlotsValid({0, 1, 16}));
    const MapBand& code = BandOf(map, RegionKind::Code);
    // The first segment runs from 0x10000 to the end of slot 1 at 0x10840 and keeps the 64-byte
    // gap from 0x10400 to 0x10440. The 0x6F7C0 bytes from there to 0x80000 are cut out of the
    // axis.
    ASSERT_EQ(code.segments.size(), 2u);
    EXPECT_EQ(code.segments[0].begin, 0x10000u);
    EXPECT_EQ(code.segments[0].end, 0x10840u);
    EXPECT_EQ(code.segments[1].begin, 0x80000u);
    EXPECT_EQ(code.segments[1].end, 0x80800u);
    // Used counts content bytes only: 1024 + 1024 + 2048.
    EXPECT_EQ(code.used, 4096u);
    // The span runs from 0x10000 to 0x80800, 460800 bytes; 4096 of them is about 0.9 %.
    EXPECT_EQ(code.PercentUsed(), 1);  // 4 KiB of a 450 KiB span: not shown as 0
    EXPECT_TRUE(BandOf(map, RegionKind::Data).boxes.empty());
}

TEST(MemoryMap, StacksEmptyHeadersAtOneAddressIntoOneBox) {
    // Slot 3's header sits alone; slots 4 to 15 share 0x4D4C0. No slot is valid, so none of them
    // counts as written over.
    std::vector<UploadRegion> regions = {Region(3, RegionKind::Header, 0x4D490, 3, 48)};
    for (int k = 4; k < 16; ++k)
        regions.push_back(Region(k, RegionKind::Header, 0x4D4C0, 3, 48));
    std::array<MapSlot, SlotCount> slots;
    slots[3].name = "KOMIN";
    const MemoryMap map = MapMemory(regions, slots);
    const MapBand& headers = BandOf(map, RegionKind::Header);
    ASSERT_EQ(headers.boxes.size(), 2u);
    // A named slot's box shows its number and name; the stack shows its first and last slot joined
    // by an en dash (U+2013).
    EXPECT_EQ(BoxLabel(map, headers.boxes[0]), "3 KOMIN");
    EXPECT_EQ(BoxLabel(map, headers.boxes[1]), "4\u201315");
    // The stacked box reports its last slot.
    EXPECT_EQ(headers.boxes[1].Slot(), 15);
    EXPECT_TRUE(headers.conflicts.empty());
    // Two boxes of 48 bytes: the twelve headers stacked at one address are counted once.
    EXPECT_EQ(headers.used, 96u);
    // Slots are sorted, and consecutive numbers are joined into a range with an en dash.
    EXPECT_EQ(SlotList({7, 3, 5, 6}), "3, 5\u20137");
}

// The map of a package file, written by inspect.
class MapOfPackage : public testing::Test {
protected:
    // Each call writes the package over the last one at the same path and the map to the same
    // map_, so a second call in a test replaces the first map.
    ToolRun Inspect(const test::Package& p, std::vector<std::string> extra = {}) {
        test::WritePackageFile(p, package_);
        std::vector<std::string> args = {"inspect", package_.string(), "--map", map_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Zvtool(args);
    }
    test::TempDir dir_;
    std::filesystem::path package_ = dir_ / "Fw_Zv410k.bin";
    std::filesystem::path map_ = dir_ / "map.svg";
};

TEST_F(MapOfPackage, BoxesOfTwoSlotsSitWhereTheirAddressesSay) {
    SKIP_WITHOUT_PYTHON();
    test::Package p;
    test::MakeValidSlot(p, 0, 96, 32, 1);
    test::MakeValidSlot(p, 1, 200, 256, 2);
    const ToolRun r = Inspect(p);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("map: " + map_.string()), std::string::npos) << r.out;
    const auto svg = ParsedSvg(map_, dir_.Path());
    ASSERT_TRUE(svg);
    // The axis of each band: its drawn segments, each at its own place on the page.
    std::vector<Json> segments, boxes;
    for (const Json& e : *svg) {
        if (e["tag"] == "rect" && Has(e, "data-begin")) segments.push_back(e);
        if (e["tag"] == "rect" && Has(e, "data-region")) boxes.push_back(e);
    }
    struct Box {
        int slot;
        const char* region;
        std::uint64_t address, size;
    };
    // Slot 1's code follows slot 0's 96 words; data, configuration and headers get HighSlotBase.
    const std::vector<Box> expected = {
        {0, "code", 0x10000, 192},  {1, "code", 0x100C0, 400},         {0, "data", 0x4C000, 32},
        {1, "data", 0x4C100, 256},  {0, "configuration", 0x4D000, 64}, {1, "configuration", 0x4D040, 64},
        {0, "header", 0x4D400, 48}, {1, "header", 0x4D430, 48},
    };
    for (const Box& want : expected) {
        SCOPED_TRACE(std::to_string(want.slot) + " " + want.region);
        const Json* box = nullptr;
        // When several boxes match, the last one is kept.
        for (const Json& b : boxes) {
            if (b["attrs"]["data-slot"] == std::to_string(want.slot) &&
                b["attrs"]["data-region"] == want.region)
                box = &b;
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Address(*box, "data-address"), want.address);
        EXPECT_EQ(std::stoull((*box)["attrs"]["data-size"].get<std::string>()), want.size);
        const Json* segment = nullptr;
        for (const Json& s : segments) {
            // A segment's data-band takes the same name as a box's data-region, and the box's
            // whole byte range must lie inside the segment.
            if (s["attrs"]["data-band"] == want.region && Address(s, "data-begin") <= want.address &&
                want.address + want.size <= Address(s, "data-end"))
                segment = &s;
        }
        ASSERT_NE(segment, nullptr);
        // The segment's width spread over its bytes gives the scale, so a box's x is the segment's
        // x plus its offset in bytes times that scale. The 0.11 tolerance leaves room for
        // coordinates rounded in the file.
        const double pixelsPerByte =
            Number(*segment, "width") /
            static_cast<double>(Address(*segment, "data-end") - Address(*segment, "data-begin"));
        const double x = Number(*segment, "x") +
                         static_cast<double>(want.address - Address(*segment, "data-begin")) * pixelsPerByte;
        EXPECT_NEAR(Number(*box, "x"), x, 0.11);
        EXPECT_NEAR(Number(*box, "width"), static_cast<double>(want.size) * pixelsPerByte, 0.11);
        EXPECT_EQ(Number(*box, "y"), Number(*segment, "y"));
        // #e00000 is the red of conflicts, which a package that fits must not use.
        EXPECT_NE((*box)["attrs"]["fill"], "#e00000");
    }
}

TEST_F(MapOfPackage, RegionsWrittenOverEachOtherAreRed) {
    SKIP_WITHOUT_PYTHON();
    // Eight slots of 16384 words run from 0x10000 to 0x50000, over the data, configuration and headers
    // from 0x4C000: the loader refuses the package, and the map shows where.
    test::Package p;
    // 8 × 0x8000 bytes from 0x10000 end at 0x50000, so slot 7's code at 0x48000-0x4FFFF runs over
    // everything from 0x4C000 on.
    for (int k = 0; k < 8; ++k)
        test::MakeValidSlot(p, k, 16384, 16, 1);
    const ToolRun r = Inspect(p);
    // Exit code 3 is a refused package; unlike a corrupt one (RejectedPackageGivesNoMap), this
    // refusal still writes a map.
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_NE(r.err.find("would write slot 7's code at 0x48000-0x4FFFF over slot 0's data"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the map " + map_.string() + " shows it in red"), std::string::npos) << r.err;
    const auto svg = ParsedSvg(map_, dir_.Path());
    ASSERT_TRUE(svg);
    bool codeOverData = false;
    int red = 0;
    for (const Json& e : *svg) {
        if (!Has(e, "data-conflict")) continue;
        ++red;
        EXPECT_EQ(e["attrs"]["fill"], "#e00000");
        codeOverData =
            codeOverData || (e["attrs"]["data-slot"] == "7" && Address(e, "data-address") == 0x4C000);
    }
    EXPECT_TRUE(codeOverData);
    // More than one red element: the region written and the region under it are both drawn in red.
    EXPECT_GT(red, 1);
    // A package that fits has nothing red.
    test::Package fits;
    test::MakeValidSlot(fits, 0, 16384, 16, 1);
    // The same package and map paths are written again, so the text read next is the new map.
    ASSERT_EQ(Inspect(fits).code, 0);
    EXPECT_EQ(ReadText(map_).find("data-conflict"), std::string::npos);
}

TEST_F(MapOfPackage, NamesAreConvertedFromCodePage1250AndEscaped) {
    SKIP_WITHOUT_PYTHON();
    test::Package p;
    test::MakeValidSlot(p, 0, 64, 16, 1);
    // The directory's name is outside every CRC; "Š" is 0x8A in code page 1250.
    const std::string name = "<A&B>\"'\x8A";
    // The bytes are copied into the first directory name and ended with a NUL, so the name field
    // must have room for size() + 1 bytes.
    std::copy(name.begin(), name.end(), p.directory->name[0].begin());
    p.directory->name[0][name.size()] = '\0';
    ASSERT_EQ(Inspect(p).code, 0);
    const std::string text = ReadText(map_);
    // In the raw file the five XML special characters appear as entities, and the byte 0x8A
    // appears as U+0160 in UTF-8.
    EXPECT_NE(text.find("&lt;A&amp;B&gt;&quot;&apos;\u0160"), std::string::npos);
    const auto svg = ParsedSvg(map_, dir_.Path());
    ASSERT_TRUE(svg);
    bool found = false;
    for (const Json& e : *svg) {
        // The parser has already resolved the entities, so the text shows the plain characters.
        // rfind(..., 0) == 0 tests only whether the label starts with this.
        found = found || e["text"].get<std::string>().rfind("0 <A&B>\"'\u0160: code 10000", 0) == 0;
    }
    EXPECT_TRUE(found);
}

// No Python is needed here, since only the bytes of two maps are compared.
TEST_F(MapOfPackage, SamePackageGivesTheSameBytes) {
    test::Package p;
    test::MakeValidSlot(p, 0, 96, 32, 1);
    test::MakeValidSlot(p, 17, 1024, 256, 1);
    ASSERT_EQ(Inspect(p).code, 0);
    const std::string first = ReadText(map_);
    // Another file of the same package (other keys) and another map name.
    test::WritePackageFile(p, dir_ / "copy.bin", 77);
    const std::filesystem::path other = dir_ / "other.svg";
    ASSERT_EQ(Zvtool({"inspect", (dir_ / "copy.bin").string(), "--map", other.string()}).code, 0);
    EXPECT_EQ(ReadText(other), first);
}

TEST_F(MapOfPackage, RejectedPackageGivesNoMap) {
    test::Package p;
    test::MakeValidSlot(p, 0, 96, 32, 1);
    // A corrupt package is refused before any map is drawn, so map_ must not exist.
    test::WriteCorruptPackageFile(p, package_);
    const ToolRun r = Zvtool({"inspect", package_.string(), "--map", map_.string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("no map was written"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(map_));
}

TEST_F(MapOfPackage, JsonNamesTheMap) {
    test::Package p;
    test::MakeValidSlot(p, 0, 96, 32, 1);
    const ToolRun r = Inspect(p, {"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // With --json, the standard output is one JSON object whose "map" field is the path as given.
    EXPECT_EQ(Json::parse(r.out)["map"], map_.string());
}

// The demo workspace's map, as the README shows it.
class SampleMap : public test::ZvtoolBuild {};

TEST_F(SampleMap, BuildDrawsWhatInspectDrawsAndRsvgRendersIt) {
    const std::filesystem::path built = dir_ / "built.svg", inspected = dir_ / "inspected.svg";
    const ToolRun r = Build({"--map", built.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("map: " + built.string()), std::string::npos) << r.out;
    ASSERT_EQ(Zvtool({"inspect", output_.string(), "--map", inspected.string()}).code, 0);
    // Both commands draw from the same package, so their maps must match byte for byte.
    EXPECT_EQ(ReadText(built), ReadText(inspected));
    if (!std::string(ZV_PYTHON3).empty()) {
        const auto svg = ParsedSvg(built, dir_.Path());
        ASSERT_TRUE(svg);
        // Slots 0-2 and 16 hold programs; the twenty headers fill the header band.
        int codeBoxes = 0;
        for (const Json& e : *svg)
            codeBoxes += Has(e, "data-region") && e["attrs"]["data-region"] == "code";
        EXPECT_EQ(codeBoxes, 4);
    }
    if (std::string(ZV_RSVG_CONVERT).empty()) GTEST_SKIP() << "rsvg-convert is not installed";
    const std::filesystem::path png = dir_ / "map.png";
    const std::string command =
        std::string("\"") + ZV_RSVG_CONVERT + "\" \"" + built.string() + "\" -o \"" + png.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::uint8_t> bytes = test::ReadFile(png);
    ASSERT_GT(bytes.size(), 8u);
    // A PNG file starts with the byte 0x89 followed by "PNG".
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
}

TEST_F(SampleMap, TheReadmeShowsTheDemoWorkspacesMap) {
    const std::filesystem::path map = dir_ / "m.svg";
    ASSERT_EQ(Build({"--map", map.string()}).code, 0);
    // EXPECT_TRUE on the comparison prints only the message on a mismatch, not both whole SVG
    // files.
    EXPECT_TRUE(ReadText(map) == ReadText(ZV_SOURCE_DIR "/docs/sample-map.svg"))
        << "docs/sample-map.svg is not what the program draws now; in the project folder: zvtool build "
           "--config samples/progzv.Ini --hex-dir \"samples/Hex ZEO\" --output /tmp/sample.bin --map "
           "docs/sample-map.svg";
}

TEST_F(SampleMap, BuildJsonNamesTheMap) {
    const std::filesystem::path map = dir_ / "m.svg";
    const ToolRun r = Build({"--json", "--map", map.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["map"], map.string());
    EXPECT_TRUE(std::filesystem::exists(map));
}

// A map that would replace what the command reads or writes is refused before anything is written; one
// that cannot be written fails the command after its work, and says so.
TEST_F(SampleMap, RefusesAMapInThePlaceOfAnotherFile) {
    ASSERT_EQ(Build().code, 0);
    const std::string package = output_.string();
    const std::vector<std::uint8_t> packageBytes = test::ReadFile(output_);
    test::WriteFile(SignaturePathOf(output_), std::string("not a signature"));
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "build" gets the workspace's options besides
        int code;
        std::string message;
    };
    // This folder does not exist, so the map there can't be written and the command fails only
    // after its work is done.
    const std::string missing = (dir_ / "no such folder" / "m.svg").string();
    const std::vector<Case> cases = {
        {"inspect: the package",
         {"inspect", package, "--map", package},
         1,
         "is the same file as the package"},
        {"inspect: its signature",
         {"inspect", package, "--map", SignaturePathOf(output_).string()},
         1,
         "is the same file as the signature"},
        {"build: the package", {"build", "--map", package}, 1, "is the same file as the package"},
        {"build: the configuration",
         {"build", "--map", (dir_ / "progzv.Ini").string()},
         1,
         "is the same file as the configuration"},
        {"build: a HEX file", {"build", "--map", (dir_ / "Hex ZEO" / "KOTOL.hex").string()}, 1, "KOTOL.hex"},
        {"inspect: a folder that does not exist",
         {"inspect", package, "--map", missing},
         1,
         "the map could not be written: "},
        {"build: a folder that does not exist",
         {"build", "--map", missing},
         1,
         package + " was built, but its map could not be written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> ini = test::ReadFile(dir_ / "progzv.Ini");
        const std::vector<std::uint8_t> hex = test::ReadFile(dir_ / "Hex ZEO" / "KOTOL.hex");
        // For build, the word "build" is dropped, and Build adds the workspace's options to the
        // rest.
        const ToolRun r = c.args[0] == "build" ? Build({c.args.begin() + 1, c.args.end()}) : Zvtool(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Whatever the case, the configuration, the HEX file and the signature must be unchanged.
        EXPECT_EQ(test::ReadFile(dir_ / "progzv.Ini"), ini);
        EXPECT_EQ(test::ReadFile(dir_ / "Hex ZEO" / "KOTOL.hex"), hex);
        EXPECT_EQ(ReadText(SignaturePathOf(output_)), "not a signature");
        // The package is the same one (a build with other keys would give other bytes), except where the
        // build went through and only its map failed.
        if (std::string(c.name) != "build: a folder that does not exist") {
            EXPECT_EQ(test::ReadFile(output_), packageBytes);
        }
    }
    // The failed map of a successful build: the listing and the package are there.
    const ToolRun r = Build({"--map", missing});
    EXPECT_NE(r.out.find("wrote " + package), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zv
