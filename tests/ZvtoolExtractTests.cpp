/*
 * Tests zvtool extract, which writes a workspace of progzv.Ini and HEX files back out of a
 * package, together with builds from HEX files that real toolchains wrote. The ZvtoolExtract
 * fixture builds the demo package and extracts it into an extracted folder inside the temporary
 * folder. Its tests check that the rebuilt package matches, that refusals write nothing, that
 * --force replaces what is in the way, and that symbolic links are replaced rather than followed.
 * ZvtoolToolchainBuild copies HEX files from tests/data/hex beside a generated configuration to
 * check warnings for left-out bytes, --strict, an address past the slot and the
 * extract-and-rebuild round trip.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/ZvtoolBuildFixture.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SystemWords.h"

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;

class ZvtoolExtract : public test::ZvtoolBuild {
protected:
    // The file's bytes taken as characters, unchanged.
    std::string Text(const std::filesystem::path& file) {
        const std::vector<std::uint8_t> bytes = test::ReadFile(file);
        return {bytes.begin(), bytes.end()};
    }
    // The line "wrote FILE: N bytes, CRC 0x...." of a build, without its file name.
    static std::string SizeAndCrc(const ToolRun& run) {
        // rfind takes the last ": ", so a path holding ": " does not cut the line short. With no
        // such text both sides give an empty string, which is why callers check the exit code
        // first.
        const std::size_t at = run.out.rfind(": ");
        return at == std::string::npos ? std::string() : run.out.substr(at);
    }
    ToolRun Extract(const std::vector<std::string>& extra = {}) {
        // Reads the package at output_, so a build or a written package must come first.
        std::vector<std::string> args = {"extract", output_.string(), "--to", workspace_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Zvtool(args);
    }
    // Lies inside dir_ and is declared after it, so it is removed with the temporary folder.
    std::filesystem::path workspace_ = dir_ / "extracted";
};

// The sample package, extracted and built again from the folder extract wrote, is the same package.
TEST_F(ZvtoolExtract, WritesAWorkspaceThatBuildsTheSamePackage) {
    const ToolRun built = Build();
    ASSERT_EQ(built.code, 0) << built.err;
    const ToolRun extracted = Extract();
    ASSERT_EQ(extracted.code, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    // The chosen processor and HEX dialect go to standard output, with one wrote line per HEX file
    // giving its slot, dialect and date.
    EXPECT_NE(extracted.out.find("chose: processor 0 (PIC16F876): LOAD 16, the word HEX dialect"),
              std::string::npos)
        << extracted.out;
    EXPECT_NE(extracted.out.find("wrote " + (workspace_ / "Hex ZEO" / "SERVIS.hex").string() +
                                 " (slot 16, LOAD 16, dated "),
              std::string::npos)
        << extracted.out;
    // KOMIN has a processor but no program: no HEX file may make it compile.
    EXPECT_FALSE(std::filesystem::exists(workspace_ / "Hex ZEO" / "KOMIN.hex"));
    const ToolRun rebuilt =
        Zvtool({"build", "--config", (workspace_ / "progzv.Ini").string(), "--hex-dir",
                (workspace_ / "Hex ZEO").string(), "--output", (dir_ / "again.bin").string()});
    ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
    // Size and CRC after the file name must match, even though the two runs name different files.
    EXPECT_EQ(SizeAndCrc(rebuilt), SizeAndCrc(built));
    const auto a = test::ReadFile(output_), b = test::ReadFile(dir_ / "again.bin");
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 940, b.begin()));

    // --force is needed because the first extract left its files in the folder, and they would
    // otherwise be refused as in the way.
    const ToolRun json = Extract({"--force", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    // Four HEX files come out, the fourth serving slot 16 alone, and nothing is listed as not
    // reproduced.
    EXPECT_EQ(document["hexFiles"].size(), 4u);
    EXPECT_EQ(document["hexFiles"][3]["slots"], nlohmann::json::array({16}));
    EXPECT_EQ(document["notReproduced"], nlohmann::json::array());
}

TEST_F(ZvtoolExtract, RefusesWithTheReason) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> extra;
        int code;
        std::string err;  // a part of what it says
    };
    // Each case starts from an empty workspace_ and expects its exit code, part of its message,
    // and nothing written.
    const Case cases[] = {
        {"a package that does not load",
         [&] { test::WriteCorruptPackageFile(test::DemoPackage(), output_); },
         {},
         3,
         ": rejected: "},
        {"files in the way",
         [&] {
             // A build and an extract fill the folder; progzv.Ini is then overwritten so the
             // checks below can tell whether the refused run touched it.
             ASSERT_EQ(Build().code, 0);
             ASSERT_EQ(Extract().code, 0);
             test::WriteFile(workspace_ / "progzv.Ini", "mine");
         },
         {},
         1,
         "progzv.Ini, "},
        {"a HEX file that would compile a slot without a program",
         [&] {
             ASSERT_EQ(Build().code, 0);
             std::filesystem::create_directories(workspace_ / "Hex ZEO");
             // A lower-case name is still refused, so HEX files are matched to KOMIN whatever
             // their case.
             test::WriteFile(workspace_ / "Hex ZEO" / "komin.hex", "mine");
         },
         {},
         1,
         "komin.hex would be compiled for slots that hold no program"},
        {"a folder that is a file",
         [&] {
             ASSERT_EQ(Build().code, 0);
             // workspace_ is a regular file here, and even --force refuses it.
             test::WriteFile(workspace_, "mine");
         },
         {"--force"},
         1,
         test::NotAFolderWords()},
        {"configuration words no HEX dialect holds",
         [&] {
             // A package built in memory. Slot 0 holds a program whose configuration words are all
             // 0xFFFF except word 20. The other slots get processor -1 and kontrola 1, and
             // SealSlots runs before the file is written.
             test::Package package;
             test::MakeValidSlot(package, 0, 16, 0, 0);
             package.image->configRegion[0].fill(0xFFFF);
             package.image->configRegion[0][20] = 0x1234;
             for (int k = 1; k < SlotCount; ++k) {
                 package.directory->processor[k] = -1;
                 package.directory->kontrola[k] = 1;
             }
             test::SealSlots(package);
             test::WritePackageFile(package, output_);
         },
         {},
         1,
         "zvtool: slot 0 (PROG00) of processor 0 (PIC16870): no HEX dialect holds the programs of all its "
         "slots: word (LOAD 16): configuration word 20 is not 0xFFFF;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all on a missing path does nothing, so the first case starts empty like the rest.
        std::filesystem::remove_all(workspace_);
        // An ASSERT inside prepare only returns from the lambda; ASSERT_NO_FATAL_FAILURE stops the
        // test when one failed.
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        // Records the state before extract runs: whether the folder exists, and what progzv.Ini
        // holds if it is a file.
        const bool existed = std::filesystem::exists(workspace_);
        const std::string before = existed && std::filesystem::is_regular_file(workspace_ / "progzv.Ini")
                                       ? Text(workspace_ / "progzv.Ini")
                                       : std::string();
        const ToolRun run = Extract(c.extra);
        EXPECT_EQ(run.code, c.code);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // Nothing was written.
        EXPECT_EQ(std::filesystem::exists(workspace_), existed);
        // An empty before means progzv.Ini was absent or empty; then only the folder's existence
        // is checked.
        if (!before.empty()) {
            EXPECT_EQ(Text(workspace_ / "progzv.Ini"), before);
        }
        // --force is added only when the case already had extra arguments, which here are always
        // --force. The JSON document repeats the exit code.
        const ToolRun json = Extract(c.extra.empty() ? std::vector<std::string>{"--json"}
                                                     : std::vector<std::string>{"--json", "--force"});
        EXPECT_EQ(json.code, c.code);
        const auto document = nlohmann::json::parse(json.out);
        EXPECT_EQ(document["code"], c.code);
    }
}

// With --force the files in the way are replaced, and a HEX file that would compile a slot without a
// program is removed.
TEST_F(ZvtoolExtract, ForceReplacesWhatIsInTheWay) {
    ASSERT_EQ(Build().code, 0);
    std::filesystem::create_directories(workspace_ / "Hex ZEO");
    test::WriteFile(workspace_ / "progzv.Ini", "mine");
    // KOTOL.hex is overwritten, while Komin.HEX, written in another case than the program's name,
    // is removed and the removal is reported.
    test::WriteFile(workspace_ / "Hex ZEO" / "KOTOL.hex", "mine");
    test::WriteFile(workspace_ / "Hex ZEO" / "Komin.HEX", "mine");
    const ToolRun run = Extract({"--force"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("removed " + (workspace_ / "Hex ZEO" / "Komin.HEX").string()), std::string::npos)
        << run.out;
    EXPECT_FALSE(std::filesystem::exists(workspace_ / "Hex ZEO" / "Komin.HEX"));
    // These lines check only that the files no longer hold mine, not their new contents.
    EXPECT_NE(Text(workspace_ / "progzv.Ini"), "mine");
    EXPECT_NE(Text(workspace_ / "Hex ZEO" / "KOTOL.hex"), "mine");
}

#ifndef _WIN32
// Extract writes inside its folder only: a symbolic link where it would write is in the way like any
// file, and --force replaces the link itself, never what it leads to.
TEST_F(ZvtoolExtract, WritesOnlyInsideItsFolder) {
    ASSERT_EQ(Build().code, 0);
    const std::filesystem::path outside = dir_ / "outside";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::filesystem::path link;  // what is in the way
    };
    const Case cases[] = {
        {"the HEX folder a link to another folder",
         [&] { std::filesystem::create_directory_symlink(outside, workspace_ / "Hex ZEO"); },
         workspace_ / "Hex ZEO"},
        {"the HEX folder a link that leads nowhere",
         [&] { std::filesystem::create_directory_symlink(outside / "gone", workspace_ / "Hex ZEO"); },
         workspace_ / "Hex ZEO"},
        {"the configuration a link that leads nowhere",
         [&] { std::filesystem::create_symlink(outside / "progzv.Ini", workspace_ / "progzv.Ini"); },
         workspace_ / "progzv.Ini"},
        {"a HEX file a link to a file outside",
         [&] {
             std::filesystem::create_directory(workspace_ / "Hex ZEO");
             test::WriteFile(outside / "theirs.hex", "theirs");
             std::filesystem::create_symlink(outside / "theirs.hex", workspace_ / "Hex ZEO" / "KOTOL.hex");
         },
         workspace_ / "Hex ZEO" / "KOTOL.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders start afresh for each case; for the dangling links, outside does not hold
        // the target.
        std::filesystem::remove_all(workspace_);
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(workspace_);
        std::filesystem::create_directories(outside);
        c.make();
        // A sorted snapshot of outside. Each entry gives its relative path, then = and its
        // contents, or / for anything that is not a regular file; sorting keeps the iterator's
        // order out of the comparison.
        const auto outsideNow = [&] {
            std::vector<std::string> entries;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(outside))
                entries.push_back(entry.path().lexically_relative(outside).string() + "=" +
                                  (entry.is_regular_file() ? Text(entry.path()) : std::string("/")));
            std::sort(entries.begin(), entries.end());
            return entries;
        };
        const std::vector<std::string> before = outsideNow();

        const ToolRun refused = Extract();
        EXPECT_EQ(refused.code, 1);
        // The refusal names the link's own path followed by "(a symbolic link)" and says that
        // --force would replace it.
        EXPECT_NE(refused.err.find(c.link.string() + " (a symbolic link)"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("would be replaced (--force does that)"), std::string::npos)
            << refused.err;
        // The refused run leaves the link itself in place and changes nothing outside.
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        EXPECT_EQ(outsideNow(), before);

        const ToolRun forced = Extract({"--force"});
        ASSERT_EQ(forced.code, 0) << forced.err;
        // --force puts a real folder or file where the link was and still writes nothing outside.
        EXPECT_FALSE(std::filesystem::is_symlink(c.link));
        EXPECT_TRUE(std::filesystem::is_regular_file(workspace_ / "progzv.Ini"));
        EXPECT_TRUE(std::filesystem::is_regular_file(workspace_ / "Hex ZEO" / "KOTOL.hex"));
        EXPECT_EQ(outsideNow(), before);
        const ToolRun rebuilt =
            Zvtool({"build", "--config", (workspace_ / "progzv.Ini").string(), "--hex-dir",
                    (workspace_ / "Hex ZEO").string(), "--output", (dir_ / "again.bin").string()});
        // The workspace written over the links builds a package.
        EXPECT_EQ(rebuilt.code, 0) << rebuilt.err;
    }
}
#endif

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// A maker's workspace of files that gputils, avr-gcc, sdcc and srec_cat wrote (tests/data/hex).
class ZvtoolToolchainBuild : public testing::Test {
protected:
    // Copies each listed test file under a new name into the Hex ZEO folder and writes the
    // configuration for slots 0 to 10.
    void SetUp() override {
        std::filesystem::create_directories(hexDir_);
        const std::filesystem::path data = ZV_SOURCE_DIR "/tests/data/hex";
        // Each pair maps a file under tests/data/hex to the name its slot uses; HIGH4620 has no
        // slot until a test adds one.
        const std::pair<const char*, const char*> files[] = {
            {"pic16/blink628a.hex", "BLINK628"},
            {"pic16/app877a_org800.hex", "ORG800"},
            {"pic16/high877a.hex", "HIGH877"},
            {"pic18/blink452.hex", "BLINK452"},
            {"avr/blink.hex", "AVRBLINK"},
            {"avr/boot.hex", "AVRBOOT"},
            {"avr/table.hex", "TABLE"},
            {"mcs51/blink.hex", "MCS51"},
            {"srec/blink628a_fill255.hex", "FILL255"},
            {"srec/blink628a_start05.hex", "START05"},
            {"srec/blink628a_start03.hex", "START03"},
            {"pic18/high4620.hex", "HIGH4620"},
        };
        for (const auto& [from, name] : files)
            std::filesystem::copy_file(data / from, hexDir_ / (std::string(name) + ".hex"));
        test::WriteFile(ini_, Ini(""));
    }
    // Slots 0-10 as a maker would set them up; `extra` adds sections.
    static std::string Ini(const std::string& extra) {
        // Seven processor sections give MENO, a code length in words (DLZKA_KODU), data bytes
        // (DLZKA_RAM) and LOAD; slot 2's warning shows 1024 and 64 used this way.
        std::string ini =
            "[PROCESOR_00]\nMENO=PIC16F628A\nDLZKA_KODU=2048\nDLZKA_RAM=128\nLOAD=16\n"
            "[PROCESOR_01]\nMENO=PIC16F877A\nDLZKA_KODU=8192\nDLZKA_RAM=256\nLOAD=16\n"
            "[PROCESOR_02]\nMENO=PIC16F84A\nDLZKA_KODU=1024\nDLZKA_RAM=64\nLOAD=16\n"
            "[PROCESOR_03]\nMENO=PIC18F452\nDLZKA_KODU=16384\nDLZKA_RAM=256\nLOAD=18\n"
            "[PROCESOR_04]\nMENO=ATMEGA8\nDLZKA_KODU=4096\nDLZKA_RAM=0\nLOAD=8\n"
            "[PROCESOR_05]\nMENO=ATTINY13\nDLZKA_KODU=1024\nDLZKA_RAM=0\nLOAD=8\n"
            "[PROCESOR_06]\nMENO=AT89S52\nDLZKA_KODU=4096\nDLZKA_RAM=0\nLOAD=8\n";
        // Eleven slots, numbered in order from PROG00; each slot's HEX file is found through its
        // NAZOV.
        const std::pair<const char*, const char*> slots[] = {
            {"BLINK628", "PIC16F628A"}, {"ORG800", "PIC16F877A"},  {"HIGH877", "PIC16F84A"},
            {"BLINK452", "PIC18F452"},  {"AVRBLINK", "ATMEGA8"},   {"AVRBOOT", "ATMEGA8"},
            {"TABLE", "ATTINY13"},      {"MCS51", "AT89S52"},      {"FILL255", "PIC16F628A"},
            {"START05", "PIC16F628A"},  {"START03", "PIC16F628A"},
        };
        int k = 0;
        for (const auto& [name, processor] : slots) {
            // 16 bytes hold "[PROG10]\n" and its terminating zero with room to spare.
            char section[16];
            std::snprintf(section, sizeof section, "[PROG%02d]\n", k++);
            ini += std::string(section) + "NAZOV=" + name + "\nPROCESOR=" + processor + "\n";
        }
        return ini + extra;
    }
    ToolRun Build(const std::filesystem::path& output, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"build",          "--config", ini_.string(),  "--hex-dir",
                                         hexDir_.string(), "--output", output.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Zvtool(args);
    }
    // Builds the expected warning line; for slot 2 it names HIGH877 and the path of HIGH877.hex in
    // hexDir_, followed by what.
    std::string Warning(int slot, const char* name, const std::string& what) const {
        return "zvtool: warning: slot " + std::to_string(slot) + " (" + name +
               "): " + (hexDir_ / (std::string(name) + ".hex")).string() + ": " + what + "\n";
    }
    // The line "wrote FILE: N bytes, CRC 0x...." of a build, without its file name.
    static std::string SizeAndCrc(const ToolRun& run) {
        const std::size_t at = run.out.rfind(": ");
        return at == std::string::npos ? std::string() : run.out.substr(at);
    }

    test::TempDir dir_;
    std::filesystem::path hexDir_ = dir_ / "Hex ZEO";
    std::filesystem::path ini_ = dir_ / "progzv.Ini";
    std::filesystem::path output_ = dir_ / "Fw.bin";
};

// What the package leaves out of a file is one warning per slot, counted; --strict refuses them.
TEST_F(ZvtoolToolchainBuild, WarnsOfEveryByteLeftOutAndStrictRefusesThem) {
    // Only slots 2, 3 and 6 warn; for HIGH877 the 204 bytes are the 12 past its code plus the 192
    // past its data.
    const std::string warnings =
        Warning(2, "HIGH877",
                "204 bytes that the file holds are not in the package, the first at 0x3000: 12 past the "
                "slot's 1024 words, 192 past its 64 data bytes") +
        Warning(3, "BLINK452",
                "3 bytes that the file holds are not in the package, the first at 0xF00001: 3 odd EEPROM "
                "bytes of an 18-family file, which are not sent") +
        Warning(6, "TABLE",
                "5210 bytes that the file holds are not in the package, the first at 0x0800: 5210 past the "
                "slot's 1024 words");
    const ToolRun built = Build(output_);
    ASSERT_EQ(built.code, 0) << built.err;
    // An exact match, so the warnings come in slot order and no other slot warns.
    EXPECT_EQ(built.err, warnings);

    const ToolRun json = Build(output_, {"--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["warnings"].size(), 3u);
    // 12288 is the 0x3000 of the text warning, since the JSON gives addresses in decimal.
    EXPECT_EQ(document["slots"][2]["leftOut"],
              nlohmann::json::parse(R"([{"reason":"pastCodeLength","bytes":12,"firstAddress":12288},
                                        {"reason":"pastDataLength","bytes":192,"firstAddress":17024}])"));
    // A slot with nothing left out has an empty list, not a missing one.
    EXPECT_EQ(document["slots"][0]["leftOut"], nlohmann::json::array());

    // Keeps the package from the last build to show that --strict leaves it in place.
    const auto before = test::ReadFile(output_);
    const ToolRun strict = Build(output_, {"--strict"});
    EXPECT_EQ(strict.code, 1);
    EXPECT_EQ(strict.err, warnings + "zvtool: the build refuses its 3 warnings, so " + output_.string() +
                              " was not written (the previous one is kept)\n");
    EXPECT_EQ(test::ReadFile(output_), before);
    const ToolRun strictJson = Build(output_, {"--strict", "--json"});
    EXPECT_EQ(strictJson.code, 1);
    EXPECT_EQ(nlohmann::json::parse(strictJson.out)["warnings"].size(), 3u);
}

// A program the slot cannot hold where the processor has it is refused with where and why.
TEST_F(ZvtoolToolchainBuild, RefusesAProgramAboveTheSlotWithTheReason) {
    test::WriteFile(ini_, Ini("[PROG11]\nNAZOV=HIGH4620\nPROCESOR=PIC18F452\n"));
    const ToolRun r = Build(output_);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("zvtool: " + (hexDir_ / "HIGH4620.hex").string() +
                         ":3: Zlá adresa v hexfile! (a program word at byte address 0x8000: a slot holds "
                         "16384 words, 0x0000–0x7FFF)\n"),
              std::string::npos)
        << r.err;
    // No package is written when the build is refused.
    EXPECT_FALSE(std::filesystem::exists(output_));
}

// What a package holds of these files comes back out of it: extracted and built again, it is the same
// package, without a warning.
TEST_F(ZvtoolToolchainBuild, ExtractedWorkspaceRebuildsTheSamePackage) {
    const ToolRun built = Build(output_);
    ASSERT_EQ(built.code, 0) << built.err;
    const auto workspace = dir_ / "extracted";
    const ToolRun extracted = Zvtool({"extract", output_.string(), "--to", workspace.string()});
    ASSERT_EQ(extracted.code, 0) << extracted.err;
    // --strict makes any warning fail the rebuild, so the extracted files must hold nothing that
    // the package leaves out.
    const ToolRun rebuilt =
        Zvtool({"build", "--config", (workspace / "progzv.Ini").string(), "--hex-dir",
                (workspace / "Hex ZEO").string(), "--output", (dir_ / "again.bin").string(), "--strict"});
    ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
    EXPECT_EQ(rebuilt.err, "");
    EXPECT_EQ(SizeAndCrc(rebuilt), SizeAndCrc(built));
    const auto a = test::ReadFile(output_), b = test::ReadFile(dir_ / "again.bin");
    // Guards the 940-byte comparison below against a shorter rebuilt file.
    ASSERT_GE(b.size(), 940u);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 940, b.begin()));
}

}  // namespace
}  // namespace zv
