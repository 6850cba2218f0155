/*
 * Tests zvtool diff from the command line. The fixture builds package A from the untouched demo
 * workspace in SetUp. Each case changes the workspace, builds B, and rescrambles B with a fixed
 * seed so that A and B never match byte for byte. It then runs diff in text and JSON form and
 * checks the per-slot verdicts, differing directory fields, region counts and first addresses
 * against the expected facts. The workspace is restored before the next case. Other tests cover
 * packages that fail to load, refused argument lists and the comparison of .sig files that sign
 * writes beside packages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "image/FirmwareImage.h"
#include "image/PackageFile.h"
#include "platform/ByteStream.h"
#include "platform/Random.h"
#include "tests/ZvtoolBuildFixture.h"
#include "tests/support/SystemWords.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Joins name onto the signature folder of the test data; the cases pass key file names such as
// p256.key.
std::string Key(std::string_view name) {
    return (std::filesystem::path(ZV_TEST_DATA) / "signature" / name).string();
}

// Binary mode keeps line endings as they are, so Replaced and WriteText change only the replaced
// text.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Replaces only the first occurrence. When from is absent, the case fails without stopping and the
// text comes back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Flips the lowest bit of the first data byte of a HEX file's first record, with its checksum made right
// again and the file's date kept: the date goes into the slot's title.
void ChangeFirstCodeByte(const std::filesystem::path& hex) {
    const auto date = std::filesystem::last_write_time(hex);
    std::string text = ReadText(hex);
    // Bytes of the record count from just after the leading colon, two hex digits each: byte 0 is
    // the data count, 1 and 2 the address, 3 the type and 4 the first data byte.
    const auto byteAt = [&text](std::size_t i) { return std::stoi(text.substr(1 + 2 * i, 2), nullptr, 16); };
    const auto putByte = [&text](std::size_t i, int value) {
        static constexpr char Digits[] = "0123456789ABCDEF";
        text[1 + 2 * i] = Digits[(value >> 4) & 0xF];
        text[2 + 2 * i] = Digits[value & 0xF];
    };
    const int count = byteAt(0);
    // Only the lowest bit of the first data byte changes, for example 0x8A to 0x8B, so exactly one
    // code word differs.
    putByte(4, byteAt(4) ^ 0x01);
    // The checksum makes all bytes of the record sum to zero modulo 256. With count 2 the loop
    // adds bytes 0 to 5, and a sum of 0x1F3 gives 0x100 - 0xF3 = 0x0D in byte 6; the final mask
    // turns a low byte of 0 into 0 rather than 0x100.
    int sum = 0;
    for (int i = 0; i < 4 + count; ++i)
        sum += byteAt(static_cast<std::size_t>(i));
    putByte(static_cast<std::size_t>(4 + count), (0x100 - (sum & 0xFF)) & 0xFF);
    WriteText(hex, text);
    // Must come after the write, which gives the file a new date.
    std::filesystem::last_write_time(hex, date);
}

// The package written again with other scrambling keys: what a build at another moment gives (a build
// draws its keys from a generator seeded with the clock's seconds).
void Rescramble(const std::filesystem::path& file, std::uint32_t seed) {
    // Loads the package, writes it again with RandomBytes seeded by seed, and replaces the file.
    // Each ASSERT returns from this function on failure and leaves the file as it was; the
    // ASSERT_NE proves that the new keys changed the bytes.
    const auto bytes = test::ReadFile(file);
    auto image = std::make_unique<FirmwareImage>();
    PackageDirectory directory{};
    MemorySource in(bytes);
    ASSERT_TRUE(LoadPackage(in, *image, directory).Ready());
    MemorySink out;
    RandomBytes random(seed);
    ASSERT_TRUE(WritePackage(out, *image, directory, random).Ok());
    ASSERT_NE(out.Bytes(), bytes);
    test::WriteFile(file, out.Bytes());
}

// Two builds of the demo workspace, the second after a change, compared as the maker would.
class ZvtoolDiff : public test::ZvtoolBuild {
protected:
    // A is built once per test and moved to a.bin, which frees out.bin for each B; a failed build
    // stops the test here.
    void SetUp() override {
        ZvtoolBuild::SetUp();
        ASSERT_EQ(Build().code, 0);
        std::filesystem::rename(output_, a_);
    }
    ToolRun BuildB() {
        // Builds the workspace as it stands now; std::filesystem::rename replaces any b.bin that
        // an earlier case left.
        const ToolRun r = Build();
        EXPECT_EQ(r.code, 0) << r.err;
        std::filesystem::rename(output_, b_);
        return r;
    }
    ToolRun Diff(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"diff", a_.string(), b_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Zvtool(args);
    }
    std::filesystem::path Ini() const { return dir_ / "progzv.Ini"; }
    std::filesystem::path a_ = dir_ / "a.bin";
    std::filesystem::path b_ = dir_ / "b.bin";
};

// What a change must show and nothing more: per slot that differs, its directory fields and, per region,
// the count of differing words or bytes and the first of their addresses in the Dorvat's memory.
struct RegionFacts {
    std::string region;
    // Counts words for the code and configuration regions and bytes for the data and header ones,
    // as the expected text lines of the cases say; configuration addresses step by 2.
    unsigned differing;
    // The cases expect at most four addresses even when 1024 differ; the text then ends its list
    // with ", ...".
    std::vector<std::uint32_t> first;
    std::string line;  // the text line of that region
};
struct SlotFacts {
    int slot;
    std::vector<std::string> fields;  // names of the directory fields that differ
    std::vector<RegionFacts> regions;
    std::string summary;  // text after "slot N NAME: "
};

TEST_F(ZvtoolDiff, ShowsExactlyWhatChanged) {
    const auto kotol = dir_ / "Hex ZEO" / "KOTOL.hex";
    const auto kotolBytes = test::ReadFile(kotol);
    const auto kotolDate = std::filesystem::last_write_time(kotol);
    const auto iniBytes = test::ReadFile(Ini());
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<SlotFacts> slots;  // every slot that differs
        std::vector<std::string> lines;
    };
    // The expected Dorvat line counts each differing place once: the changed code word at 0x10000
    // plus the two header bytes of its CRC gives 3. Region lines left empty are not searched for.
    const std::vector<Case> cases = {
        {"a rebuild of the same workspace (other scrambling keys)", [] {}, {}, {"Dorvat: the same bytes\n"}},
        // Word 0 of KOTOL (slot 0, code at 0x10000, which slots 0-15 keep); its header's CRC follows.
        {"one changed code word",
         [&] { ChangeFirstCodeByte(kotol); },
         {{0,
           {},
           {{"code", 1, {0x10000}, "    code: 1 word differs at 0x10000\n"},
            {"header", 2, {0x4D41E, 0x4D41F}, "    header: 2 bytes differ at 0x4D41E, 0x4D41F\n"}},
           "differs (valid)"}},
         {"Dorvat: 3 bytes differ at 0x10000, 0x4D41E, 0x4D41F\n"}},
        // KALIBRUJ is bit 0 of the options and of the header's flags (byte 29).
        {"one changed option bit",
         [this] { WriteText(Ini(), Replaced(ReadText(Ini()), "KALIBRUJ=1", "KALIBRUJ=0")); },
         {{0,
           {"options"},
           {{"header", 1, {0x4D41D}, "    header: 1 byte differs at 0x4D41D\n"}},
           "differs (valid)"}},
         {"    options: 0x01 -> 0x00\n", "Dorvat: 1 byte differs at 0x4D41D\n"}},
        // SERVIS from slot 16 to slot 17: the high slots have fixed places, so nothing else moves.
        {"one program moved to another slot",
         [this] { WriteText(Ini(), Replaced(ReadText(Ini()), "[PROG16]", "[PROG17]")); },
         {{16,
           {"name", "processor", "options", "codeLength", "dataLength"},
           {{"code",
             1024,
             {0x4E000, 0x4E002, 0x4E004, 0x4E006},
             "    code: sent to 0x4E000 (2048 bytes) -> not sent; 1024 words differ at 0x4E000, 0x4E002, "
             "0x4E004, 0x4E006, ...\n"},
            {"data", 256, {0x4D700, 0x4D701, 0x4D702, 0x4D703}, ""},
            {"configuration", 32, {0x4DB00, 0x4DB02, 0x4DB04, 0x4DB06}, ""},
            {"header", 48, {0x4DC00, 0x4DC01, 0x4DC02, 0x4DC03}, ""}},
           "differs (valid -> empty; its program is B's slot 17)"},
          {17,
           {"name", "processor", "options", "codeLength", "dataLength"},
           {{"code",
             1024,
             {0x4E800, 0x4E802, 0x4E804, 0x4E806},
             "    code: not sent -> sent to 0x4E800 (2048 bytes); 1024 words differ at 0x4E800, 0x4E802, "
             "0x4E804, 0x4E806, ...\n"},
            {"data", 256, {0x4D800, 0x4D801, 0x4D802, 0x4D803}, ""},
            {"configuration", 32, {0x4DB40, 0x4DB42, 0x4DB44, 0x4DB46}, ""},
            {"header", 48, {0x4DC30, 0x4DC31, 0x4DC32, 0x4DC33}, ""}},
           "differs (empty -> valid; holds A's program of slot 16)"}},
         {"    name: \"SERVIS\" -> \"\"\n", "    name: \"\" -> \"SERVIS\"\n"}},
    };
    // The cases share one workspace and run in order. Each ends by putting back KOTOL.hex, its
    // date and progzv.Ini, so every B differs from A by its own case's change alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        BuildB();
        // Seed 7 gives B other scrambling keys than its build drew, and Rescramble asserts that
        // the bytes changed. The first case can therefore only pass if diff compares what the
        // Dorvat receives rather than the raw files.
        Rescramble(b_, 7);
        const ToolRun text = Diff();
        const ToolRun json = Diff({"--json"});
        // diff exits 0 when no slot differs and 1 when any does, in text and JSON alike.
        const int expectedCode = c.slots.empty() ? 0 : 1;
        EXPECT_EQ(text.code, expectedCode) << text.err;
        EXPECT_EQ(json.code, expectedCode) << json.err;
        EXPECT_EQ(text.err, "");
        EXPECT_TRUE(text.out.starts_with("A: " + a_.string() + "\nB: " + b_.string() + "\n")) << text.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(text.out, line)) << line << "\n" << text.out;
        // No case here signs a package, so the text always ends with this signature line.
        EXPECT_TRUE(text.out.ends_with("signature: none\n")) << text.out;

        const Json doc = Json::parse(json.out);
        EXPECT_EQ(doc["same"], c.slots.empty());
        EXPECT_EQ(doc["a"], a_.string());
        // The JSON lists the slots that are the same as well as the differing ones.
        ASSERT_EQ(doc["slots"].size(), 20u);
        std::set<int> differing;
        for (const SlotFacts& s : c.slots)
            differing.insert(s.slot);
        for (int k = 0; k < SlotCount; ++k) {
            SCOPED_TRACE(k);
            const Json& slot = doc["slots"][k];
            EXPECT_EQ(slot["same"], !differing.contains(k));
            // The text says the same of every slot: "same", or "differs" with the same lines.
            const std::size_t at =
                text.out.find("slot " + std::string(k < 10 ? " " : "") + std::to_string(k));
            ASSERT_NE(at, std::string::npos);
            const std::string line = text.out.substr(at, text.out.find('\n', at) - at);
            EXPECT_EQ(line.ends_with(": same"), !differing.contains(k)) << line;
        }
        for (const SlotFacts& s : c.slots) {
            SCOPED_TRACE(s.slot);
            const Json& slot = doc["slots"][s.slot];
            std::vector<std::string> fields;
            // The names are compared as an ordered list, so the tool's order of fields is part of
            // what is checked.
            for (const Json& f : slot["fields"])
                fields.push_back(f["field"]);
            EXPECT_EQ(fields, s.fields);
            // An ASSERT here ends the whole test, not only this case; the regions are then
            // compared by position.
            ASSERT_EQ(slot["regions"].size(), s.regions.size()) << slot.dump();
            for (std::size_t i = 0; i < s.regions.size(); ++i) {
                const Json& r = slot["regions"][i];
                EXPECT_EQ(r["region"], s.regions[i].region);
                EXPECT_EQ(r["differing"], s.regions[i].differing);
                EXPECT_EQ(r["first"].get<std::vector<std::uint32_t>>(), s.regions[i].first);
                if (!s.regions[i].line.empty()) {
                    EXPECT_TRUE(Contains(text.out, s.regions[i].line)) << s.regions[i].line << text.out;
                }
            }
            // The summary is matched between ": " and a newline, so a longer summary that starts
            // the same way does not pass.
            EXPECT_TRUE(Contains(text.out, ": " + s.summary + "\n")) << s.summary << "\n" << text.out;
        }
        // Back to the workspace of A for the next case, the HEX file's date included.
        test::WriteFile(kotol, kotolBytes);
        std::filesystem::last_write_time(kotol, kotolDate);
        test::WriteFile(Ini(), iniBytes);
    }
}

TEST_F(ZvtoolDiff, APackageThatDoesNotLoadGivesExit3NamingIt) {
    BuildB();
    auto bytes = test::ReadFile(b_);
    // Inverts one byte 10 past the directory; the test expects the load to fail with a CRC
    // mismatch that names B and its path.
    bytes[PackageDirectorySize + 10] ^= 0xFF;
    test::WriteFile(b_, bytes);
    ToolRun r = Diff();
    EXPECT_EQ(r.code, 3);
    // In text mode a rejected package prints nothing to standard output and exits 3.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zvtool: B (" + b_.string() + "): rejected: CRC mismatch: stored 0x"))
        << r.err;

    // With --json the error is a document on standard output holding the code and one entry per
    // rejected package.
    r = Diff({"--json"});
    EXPECT_EQ(r.code, 3);
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["code"], 3);
    ASSERT_EQ(doc["rejected"].size(), 1u);
    EXPECT_EQ(doc["rejected"][0]["package"], "B");
    EXPECT_EQ(doc["rejected"][0]["file"], b_.string());

    // Both named when both fail; a missing file with the system's reason.
    const auto missing = dir_ / "absent.bin";
    // A missing A and the damaged B are both reported, so diff does not stop at the first package
    // that fails.
    r = Zvtool({"diff", missing.string(), b_.string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(Contains(
        r.err, "zvtool: A (" + missing.string() + "): " + missing.string() + ": " + test::NoSuchFileWords()))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "zvtool: B (" + b_.string() + "): rejected: ")) << r.err;

    // An empty path, or only one path, exits 2 rather than the 3 of a package that fails to load.
    EXPECT_EQ(Zvtool({"diff", "", b_.string()}).code, 2);
    EXPECT_EQ(Zvtool({"diff", a_.string()}).code, 2);
#ifndef _WIN32
    // A file name is printed with its control characters escaped.
    const auto odd = dir_ / "b\x1b[2J.bin";
    // The copy keeps B's damaged byte, so diff rejects it with exit 3 and the error shows its
    // name.
    std::filesystem::copy_file(b_, odd);
    r = Zvtool({"diff", a_.string(), odd.string()});
    EXPECT_EQ(r.code, 3);
    // The escape byte appears as \x1B in upper-case hex and never raw.
    EXPECT_TRUE(Contains(r.err, "b\\x1B[2J.bin")) << r.err;
    EXPECT_FALSE(Contains(r.err, "\x1b")) << r.err;
#endif
}

TEST_F(ZvtoolDiff, ComparesTheSignatures) {
    BuildB();
    // Seed 11 makes B's bytes differ from A's, so a signature made for A does not hold for B.
    Rescramble(b_, 11);
    // Each signature lies beside its package, named after it with .sig appended.
    const std::string sigA = a_.string() + ".sig", sigB = b_.string() + ".sig";
    const auto sign = [](const std::filesystem::path& package, const std::string& key) {
        // ASSERT_EQ in this lambda returns from the lambda only, but still marks the test failed.
        const ToolRun r = Zvtool({"sign", package.string(), "--key", Key(key)});
        ASSERT_EQ(r.code, 0) << r.err;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> extra;
        std::string line;
        std::string match;
    };
    // The cases build on each other in order. A is signed in the second, B with the same key in
    // the third, and B again with another key in the fifth. B's signature is then replaced by A's,
    // by damaged bytes and by an empty file.
    const std::vector<Case> cases = {
        {"neither signed", [] {}, {}, "signature: none\n", "none"},
        {"only A", [&] { sign(a_, "p256.key"); }, {}, "signature: only A is signed, B has none\n", "only A"},
        {"one key", [&] { sign(b_, "p256.key"); }, {}, "signature: same key\n", "same key"},
        {"one key, checked",
         [] {},
         {"--trust", Key("p256.pub")},
         "signature: same key (A: signed, holds for the key; B: signed, holds for the key)\n",
         "same key"},
        {"two keys", [&] { sign(b_, "other-p256.key"); }, {}, "signature: other key\n", "other key"},
        // A's signature beside B: made for other bytes, so it names no key that signed A, and the key says
        // it does not hold.
        {"a signature of another package",
         [&] { test::WriteFile(sigB, test::ReadFile(sigA)); },
         {"--trust", Key("p256.pub")},
         "signature: other key (A: signed, holds for the key; B: signed, does NOT hold for the key)\n",
         "other key"},
        {"a damaged one",
         [&] {
             // Three bytes that the tool must report as damaged or truncated.
             test::WriteFile(sigB, std::vector<std::uint8_t>{0x30, 0x02, 0x02});
         },
         {},
         "signature: not comparable (A: signed; B: " + sigB +
             ": damaged or truncated (not a DER ECDSA P-256 signature))\n",
         "not comparable"},
        {"an empty one",
         [&] { test::WriteFile(sigB, std::vector<std::uint8_t>{}); },
         {},
         "signature: not comparable (A: signed; B: " + sigB + ": empty)\n",
         "not comparable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::vector<std::string> args = {"diff", a_.string(), b_.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun text = Zvtool(args);
        // Both packages hold the same content in every case, so only the signature line changes
        // and the exit code stays 0.
        EXPECT_EQ(text.code, 0) << "signatures do not change what the Dorvat receives\n" << text.err;
        EXPECT_TRUE(text.out.ends_with(c.line)) << text.out;
        args.push_back("--json");
        const ToolRun json = Zvtool(args);
        // The JSON's signature.match holds a short form of the text verdict, without the details
        // in brackets.
        EXPECT_EQ(Json::parse(json.out)["signature"]["match"], c.match) << json.out;
    }
    // A P-384 public key given to --trust is refused with exit 2.
    EXPECT_EQ(Zvtool({"diff", a_.string(), b_.string(), "--trust", Key("p384.pub")}).code, 2);
}

}  // namespace
}  // namespace zv
