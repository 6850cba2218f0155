/*
 * Tests of the zvtool command line, run as a child process through Zvtool, which returns the exit
 * code, standard output and standard error, and of the helpers it uses for latency advice and
 * printable text. Inspect reads a package and lists its slots, and build compiles a configuration
 * and a HEX folder into a package. Both are checked in text and JSON form, and send is checked for
 * its usage errors only. The exit codes are 0 for success, 1 for a file, build or system failure,
 * 2 for a usage error and 3 for a package that is rejected. Build tests first write "previous" to
 * the output and check afterwards that a failed build left those bytes untouched.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/PortLatency.h"
#include "cli/Printable.h"
#include "cli/Zvtool.h"
#include "image/PackageFile.h"
#include "link/FrameLink.h"
#include "platform/File.h"
#include "signature/PackageSignature.h"
#include "tests/ZvtoolBuildFixture.h"
#include "tests/support/MalformedPackages.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SystemWords.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;
using test::ZvtoolBuild;

// Writes one known package before each test, so every test inspects the same file with two valid
// slots and eighteen empty ones.
class ZvtoolInspect : public testing::Test {
protected:
    // Slots 0 and 3 are filled and slot 1 gets the empty mark explicitly. The other slots keep
    // what test::Package starts with, and the expected listings show them exactly like slot 1.
    void SetUp() override {
        test::Package p;
        // The arguments reappear in the listing as slot 0 with code length 100, data length 16 and
        // processor 1. Slot 3 below gives 16384, 256 and 7.
        test::MakeValidSlot(p, 0, 100, 16, 1);
        test::MakeValidSlot(p, 3, 16384, 256, 7);
        p.image->headerRegion[1].mark = BuiltEmptyMark;
        test::WritePackageFile(p, file_);
    }
    // Declared before file_, so the temporary folder exists when file_ is initialised from it and
    // outlives the file.
    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Fw_Zv410k.bin";
};

// Slot, state, title, processor, its name, code and data lengths, then the addresses the upload writes
// to: the directory's data, configuration and header addresses with 0x1C000 added. An empty slot sends
// its header only; an unnamed one has no processor.
TEST_F(ZvtoolInspect, ListsEverySlotAndTheVerdict) {
    // Exit code 0 means the package was accepted. The error text is printed only if the check
    // fails.
    const ToolRun r = Zvtool({"inspect", file_.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    // In this table, header addresses in slots 0 to 15 advance by 0x30 only past a valid slot, so
    // slots 1 and 2 share slot 3's 0x4D430. Slots 16 to 19 start at 0x4DC00 and step 0x30 each,
    // although they are empty.
    EXPECT_EQ(
        r.out,
        R"(slot state       title             proc processor  code data code@    data@    config@  header@  crc
   0 valid       PROG00    221209     1 PIC16871    100   16 0x10000  0x4C000  0x4D000  0x4D400  0x0000
   1 empty 0x4C                      -1               0    0 -        -        -        0x4D430  -
   2 empty 0x4C                      -1               0    0 -        -        -        0x4D430  -
   3 valid       PROG03    221209     7 PIC16877  16384  256 0x100C8  0x4C100  0x4D040  0x4D430  0x0000
   4 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
   5 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
   6 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
   7 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
   8 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
   9 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
  10 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
  11 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
  12 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
  13 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
  14 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
  15 empty 0x4C                      -1               0    0 -        -        -        0x4D460  -
  16 empty 0x4C                      -1               0    0 -        -        -        0x4DC00  -
  17 empty 0x4C                      -1               0    0 -        -        -        0x4DC30  -
  18 empty 0x4C                      -1               0    0 -        -        -        0x4DC60  -
  19 empty 0x4C                      -1               0    0 -        -        -        0x4DC90  -
ready: 2 valid slots, CRC 0xEFB3
signature: none
)");
}

TEST_F(ZvtoolInspect, PrintsOneJsonDocument) {
    const ToolRun r = Zvtool({"inspect", file_.string(), "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The JSON form is a single line: the only newline is the final character.
    ASSERT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    using Json = nlohmann::json;
    Json document = Json::parse(r.out);
    ASSERT_EQ(document["slots"].size(), 20u) << r.out;
    // Taken out and copied before the erase, so that the remaining top-level fields can be
    // compared as one object.
    const Json slots = document["slots"];
    document.erase("slots");
    // nlohmann::json compares objects by content and not by key order, so the literal may list its
    // keys in any order. The crc field is the number 0xEFB3 (61363), not a string.
    EXPECT_EQ(document, (Json{{"file", file_.string()},
                              {"ready", true},
                              {"signature", "none"},
                              {"validSlots", 2},
                              {"crc", 0xEFB3}}));
    // The directory's addresses (code 0x10000, data 0x30000, configuration 0x31000, headers 0x31400 on),
    // and the upload's: data, configuration and headers 0x1C000 higher. An empty slot sends its header
    // only; an unnamed one has no processor. Slot 3 lies behind slot 0's 100 words.
    const std::vector<std::pair<int, const char*>> expected = {
        {0, R"({"index": 0, "valid": true, "mark": 170, "name": "PROG00", "processor": 1,
                "title": "PROG00    221209", "processorName": "PIC16871", "codeLength": 100, "dataLength": 16,
                "codeAddress": 65536, "dataAddress": 196608, "configAddress": 200704, "headerAddress": 201728,
                "codeTarget": 65536, "dataTarget": 311296, "configTarget": 315392, "headerTarget": 316416,
                "headerCrc": 0})"},
        {1, R"({"index": 1, "valid": false, "mark": 76, "name": "", "processor": -1,
                "codeLength": 0, "dataLength": 0,
                "codeAddress": 65736, "dataAddress": 196864, "configAddress": 200768, "headerAddress": 201776,
                "headerTarget": 316464})"},
        {3, R"({"index": 3, "valid": true, "mark": 170, "name": "PROG03", "processor": 7,
                "title": "PROG03    221209", "processorName": "PIC16877", "codeLength": 16384, "dataLength": 256,
                "codeAddress": 65736, "dataAddress": 196864, "configAddress": 200768, "headerAddress": 201776,
                "codeTarget": 65736, "dataTarget": 311552, "configTarget": 315456, "headerTarget": 316464,
                "headerCrc": 0})"},
    };
    // Only slots 0, 1 and 3 are compared field by field, and the rest are only counted. An empty
    // slot has no title, processorName, code, data or config target, and no headerCrc. Each target
    // is the address plus 0x1C000, except the code target, which equals the code address. For
    // example, slot 0's data target is 196608 + 114688 = 311296.
    for (const auto& [index, text] : expected) {
        SCOPED_TRACE(index);
        // Parsing the multi-line literal makes the comparison structural, so its spaces and line
        // breaks do not matter.
        EXPECT_EQ(slots[index], Json::parse(text));
    }
}

TEST_F(ZvtoolInspect, RejectedFileGivesItsReasonAndExitCode3) {
    auto bytes = test::ReadFile(file_);
    // One byte past the directory is inverted, so it differs from the original whatever its value
    // and the stored CRC no longer matches.
    bytes[PackageDirectorySize + 10] ^= 0xFF;
    test::WriteFile(file_, bytes);
    const ToolRun r = Zvtool({"inspect", file_.string()});
    // Exit code 3 is the one reserved for a package that was read but refused.
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.out.empty());
    // The reason follows the file name, and nothing reaches standard output.
    EXPECT_NE(r.err.find(": rejected: CRC mismatch: stored 0x"), std::string::npos) << r.err;
}

TEST(Zvtool, MalformedPackagesExitWith3AndTheirReason) {
    test::TempDir dir;
    const auto file = dir / "Fw_Zv410k.bin";
    // The callback runs with file holding each malformed case in turn. accepted tells whether the
    // tool should still take the package.
    test::ForEachMalformedPackageFile(file, [&](const test::MalformedPackage& c, bool accepted) {
        const ToolRun r = Zvtool({"inspect", file.string()});
        EXPECT_EQ(r.code, accepted ? 0 : 3) << r.err;
        if (accepted) {
            // An accepted case still mentions its reason in the normal output.
            EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.err.find(file.string() + ": rejected: " + c.reason), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    });
}

TEST_F(ZvtoolBuild, PrintsEverySlotAndWritesAPackageThatLoads) {
    // The fixture's Build runs the build command on its workspace, writes to output_, and accepts
    // extra arguments.
    const ToolRun r = Build();
    ASSERT_EQ(r.code, 0) << r.err;
    // A compiled slot shows its processor, its code length in words, its data length in bytes and
    // its CRC.
    EXPECT_NE(r.out.find("slot  0  KOTOL            PIC16F876   8192 words 256 bytes  CRC 0x"),
              std::string::npos)
        << r.out;
    // A named slot whose HEX file is absent is listed as empty, with the reason, and does not stop
    // the build.
    EXPECT_NE(r.out.find("slot  3  KOMIN            empty: no HEX file\n"), std::string::npos);
    EXPECT_NE(r.out.find("slot  4                   unnamed\n"), std::string::npos);
    // The size here matches the "size" field checked in the JSON test below.
    EXPECT_NE(r.out.find("wrote " + output_.string() + ": 8292 bytes, CRC 0x"), std::string::npos) << r.out;
    // The package just written must load again, with the four compiled slots valid.
    const ToolRun inspect = Zvtool({"inspect", output_.string()});
    EXPECT_EQ(inspect.code, 0);
    EXPECT_NE(inspect.out.find("ready: 4 valid slots"), std::string::npos);
}

TEST_F(ZvtoolBuild, JsonNamesTheFileOfEachCompiledSlot) {
    const ToolRun r = Build({"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Build JSON is compact and matched as text, so key order and the lack of spaces are part of
    // the format.
    EXPECT_NE(r.out.find("\"size\":8292"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"index\":16,\"name\":\"SERVIS\",\"processor\":0,\"processorName\":\"PIC16F876\","
                         "\"compiled\":true,\"hexFile\":"),
              std::string::npos);
    // The object of a slot that was not compiled ends right after "compiled":false, with no
    // hexFile key.
    EXPECT_NE(r.out.find("{\"index\":3,\"name\":\"KOMIN\",\"processor\":0,\"processorName\":\"PIC16F876\","
                         "\"compiled\":false}"),
              std::string::npos);
}

TEST_F(ZvtoolBuild, FaultyHexFileGivesFileLineAndTextAndExitCode1) {
    // The record is cut short of its byte count. This must fail the whole build and not just empty
    // the slot.
    test::WriteFile(dir_.Path() / "Hex ZEO" / "HORAK.hex", ":0300000001020\n");
    test::WriteFile(output_, "previous");
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "zvtool: " + (dir_.Path() / "Hex ZEO" / "HORAK.hex").string() +
                  ":1: Hex číslo očakávané v hexfile!!! (the record is shorter than its byte count says)\n");
    const auto kept = test::ReadFile(output_);
    // The failed build did not replace or truncate the output file.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
}

// A build that could not produce a loadable package says why and keeps the previous one.
TEST_F(ZvtoolBuild, RefusesToReplaceAPackageWithAUselessOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string why;
    };
    // An existing HEX folder with no files in it, so that every slot comes out empty.
    std::filesystem::create_directory(dir_ / "empty");
    const std::string hexDir = (dir_ / "Hex ZEO").string(), ini = (dir_ / "progzv.Ini").string();
    const Case cases[] = {
        {"configuration missing",
         {"--config", (dir_ / "nonexist.Ini").string(), "--hex-dir", hexDir},
         (dir_ / "nonexist.Ini").string() + ": " + test::NoSuchFileWords()},
        {"HEX folder missing",
         {"--config", ini, "--hex-dir", (dir_ / "Hex ZOE").string()},
         (dir_ / "Hex ZOE").string() + ": " + test::NoSuchFileWords()},
        {"no slot compiled",
         {"--config", ini, "--hex-dir", (dir_ / "empty").string()},
         "no slot compiled, so " + output_.string() + " was not written (the previous one is kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice. With --json the same reason also appears on standard output as one
        // object with code 1.
        for (const bool json : {false, true}) {
            // Rewritten on every pass, so each pass checks its own run and not a file left by the
            // previous one.
            test::WriteFile(output_, "previous");
            std::vector<std::string> args = {"build", "--output", output_.string()};
            // The case's options follow the fixed ones, and they supply the configuration and HEX
            // folder that the fixture's Build would otherwise set.
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (json) args.push_back("--json");
            const ToolRun r = Zvtool(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "zvtool: " + c.why + "\n");
            if (json) {
                // JsonString quotes the reason exactly as the tool embeds it.
                EXPECT_EQ(r.out, "{\"error\":" + JsonString(c.why) + ",\"code\":1}\n");
            }
            const auto kept = test::ReadFile(output_);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
        }
    }
}

// A slot's HEX file that is there but cannot be read fails the build: a package without that program
// must not replace the previous one.
TEST_F(ZvtoolBuild, HexFileThatCannotBeReadFailsTheBuild) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, test::FolderWords()},
    };
#ifndef _WIN32
    // Opening a FIFO for reading blocks until a writer appears, so a tool that tried to read it
    // would hang this test.
    cases.push_back({"a FIFO, which is not waited for",
                     [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
                     "not a regular file (a FIFO, a device or a socket is not read)"});
    // The two links point at each other, and resolving either one fails with the system's loop
    // error.
    cases.push_back({"a loop of symbolic links",
                     [](const auto& path) {
                         std::filesystem::create_symlink(path.parent_path() / "other.hex", path);
                         std::filesystem::create_symlink(path, path.parent_path() / "other.hex");
                     },
                     "Too many levels of symbolic links"});
    // Root reads any file whatever its mode.
    if (geteuid() != 0) {
        cases.push_back({"no read permission",
                         [](const auto& path) {
                             test::WriteFile(path, ":00000001FF\n");
                             // perms::none clears every permission bit, so opening the file fails
                             // for anyone but root.
                             std::filesystem::permissions(path, std::filesystem::perms::none);
                         },
                         "Permission denied"});
    }
#endif
    const std::filesystem::path hex = dir_.Path() / "Hex ZEO" / "HORAK.hex";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes whatever the previous case put at this path, whether folder, FIFO or link, so
        // that make can create its own.
        std::filesystem::remove_all(hex);
        c.make(hex);
        // The expected reason is the path followed by the case's words, the same for text and JSON
        // output.
        const std::string why = hex.string() + ": " + c.reason;
        for (const bool json : {false, true}) {
            test::WriteFile(output_, "previous");
            const ToolRun r = json ? Build({"--json"}) : Build();
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "zvtool: " + why + "\n");
            if (json) {
                EXPECT_EQ(r.out, "{\"error\":" + JsonString(why) + ",\"code\":1}\n");
            }
            const auto kept = test::ReadFile(output_);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
        }
    }
}

// `--output progzv.Ini` would replace the configuration with the package; any name for an input is refused.
TEST_F(ZvtoolBuild, RefusesAnOutputThatIsAnInput) {
    const std::filesystem::path ini = dir_.Path() / "progzv.Ini";
    const std::filesystem::path hex = dir_.Path() / "Hex ZEO" / "HORAK.hex";
    // The key is copied into the workspace so that it can serve both as --sign input and as the
    // output name.
    const std::filesystem::path key = dir_.Path() / "zeo.key";
    std::filesystem::copy_file(
        std::filesystem::path(ZV_SOURCE_DIR) / "tests" / "data" / "signature" / "p256.key", key);
    // A key only its owner reads, so that the refusal is the only line.
    std::filesystem::permissions(key,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A second name for the same file: a plain comparison of path text would not catch it. The
    // message names the configuration by the path it was given, not by the link.
    std::filesystem::create_hard_link(ini, dir_ / "hard.Ini");
    struct Case {
        const char* name;
        // The case's own options are appended to the fixed command.
        std::vector<std::string> args;  // after --config and --hex-dir
        std::string output;             // as the message names it
        std::string input;
    };
    std::vector<Case> cases = {
        {"the configuration", {"--output", ini.string()}, ini.string(), "the configuration " + ini.string()},
        {"a hard link to the configuration",
         {"--output", (dir_ / "hard.Ini").string()},
         (dir_ / "hard.Ini").string(),
         "the configuration " + ini.string()},
        {"a HEX file", {"--output", hex.string()}, hex.string(), "slot 2's HEX file " + hex.string()},
        {"the signing key",
         {"--output", key.string(), "--sign", key.string()},
         key.string(),
         "the input " + key.string()},
    };
#ifndef _WIN32
    std::filesystem::create_symlink(ini, dir_ / "link.Ini");
    cases.push_back({"a symbolic link to the configuration",
                     {"--output", (dir_ / "link.Ini").string()},
                     (dir_ / "link.Ini").string(),
                     "the configuration " + ini.string()});
#endif
    // Reads the whole file, so that each input can be compared byte for byte before and after the
    // refused build.
    const auto unchanged = [](const std::filesystem::path& file) { return test::ReadFile(file); };
    const auto iniBefore = unchanged(ini), hexBefore = unchanged(hex), keyBefore = unchanged(key);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"build", "--config", ini.string(), "--hex-dir",
                                         (dir_ / "Hex ZEO").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = Zvtool(args);
        EXPECT_EQ(r.code, 1);
        // Each refusal says which input the output would overwrite, and that nothing was written.
        EXPECT_EQ(r.err, "zvtool: the output " + c.output + " is the same file as " + c.input +
                             ", an input of the build; nothing was written\n");
        // All three inputs are checked after every case, not only the one the case names.
        EXPECT_EQ(unchanged(ini), iniBefore);
        EXPECT_EQ(unchanged(hex), hexBefore);
        EXPECT_EQ(unchanged(key), keyBefore);
    }
}

// The maker runs zvtool in the workspace: progzv.Ini is taken from there, and "Hex ZEO/" is the folder.
TEST_F(ZvtoolBuild, TakesTheConfigurationFromTheWorkingFolder) {
    const std::filesystem::path hexDir = dir_.Path() / "Hex ZEO";
    // Saved so that the working folder can be restored before any assertion. An early ASSERT would
    // otherwise leave the process in the temporary folder for later tests.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    // No --config is given, so progzv.Ini comes from the working folder. The folder is given in
    // lower case with a trailing slash, yet the build must still succeed with "Hex ZEO".
    const ToolRun r = Zvtool({"build", "--hex-dir", "hex zeo/", "--output", output_.string()});
    std::filesystem::create_directory(dir_ / "elsewhere");
    std::filesystem::current_path(dir_ / "elsewhere");
    // The folder "elsewhere" has no progzv.Ini and no --config is given, so the build must fail
    // with no configuration.
    const ToolRun missing = Zvtool({"build", "--hex-dir", hexDir.string(), "--output", output_.string()});
    std::filesystem::current_path(previous);
    EXPECT_EQ(missing.code, 1);
    // rfind at position 0 tests that the message starts with this text.
    EXPECT_EQ(missing.err.rfind("zvtool: no configuration: ", 0), 0u) << missing.err;
    EXPECT_NE(
        missing.err.find("progzv.Ini: " + test::NoSuchFileWords() + " (and none in the working folder)\n"),
        std::string::npos)
        << missing.err;
    // Checked only now, after the working folder has been restored.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("slot  0  KOTOL            PIC16F876"), std::string::npos) << r.out;
    const ToolRun inspect = Zvtool({"inspect", output_.string()});
    EXPECT_NE(inspect.out.find("ready: 4 valid slots"), std::string::npos) << inspect.out;
}

// A Slovak slot name: the INI in code page 1250, or UTF-8 with a byte order mark; the HEX file named in
// UTF-8 on disk; everything printed in UTF-8.
TEST_F(ZvtoolBuild, SlovakNamesFromEitherEncoding) {
    std::string ini;
    for (auto byte : test::ReadFile(dir_ / "progzv.Ini"))
        ini += static_cast<char>(byte);
    // at + 11 is the position just past "NAZOV=KOTOL", where the extra letter goes.
    const auto at = ini.find("NAZOV=KOTOL");
    ASSERT_NE(at, std::string::npos);
    // The renamed HEX file must still be matched to the slot "KOTOLŠ", with the case of a
    // non-ASCII letter folded.
    std::filesystem::rename(dir_.Path() / "Hex ZEO" / "KOTOL.hex",
                            dir_.Path() / "Hex ZEO" / PathFromUtf8("kotolš.hex"));
    struct Case {
        const char* name;
        std::string text;
    };
    // The single byte 0x8A, which the test expects to read as Š in code page 1250.
    const std::string cp1250 = std::string(ini).insert(at + 11, "\x8A");
    const Case cases[] = {
        {"code page 1250", cp1250},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + std::string(ini).insert(at + 11, "Š")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir_ / "progzv.Ini", c.text);
        const ToolRun r = Build();
        ASSERT_EQ(r.code, 0) << r.err;
        // The processor after the name shows the slot was compiled, as in the listing test above,
        // which means the renamed file was found.
        EXPECT_NE(r.out.find("slot  0  KOTOLŠ           PIC16F876"), std::string::npos) << r.out;
        EXPECT_NE(Build({"--json"}).out.find("\"name\":\"KOTOLŠ\""), std::string::npos);
        const ToolRun inspect = Zvtool({"inspect", output_.string()});
        EXPECT_NE(inspect.out.find(" KOTOLŠ    "), std::string::npos) << inspect.out;
        test::Package p;
        InputFile in;
        ASSERT_TRUE(in.Open(output_));
        ASSERT_TRUE(LoadPackage(in, *p.image, *p.directory).Ready());
        // Whichever encoding the INI had, the package stores the name in code page 1250, so the
        // stored bytes are "KOTOL" followed by 0x8A.
        EXPECT_EQ(p.directory->NameOf(0), "KOTOL\x8A");
    }
    // A character the code page lacks: the file is there, and the error says where and which it is, also
    // when the file was found in the working folder.
    test::WriteFile(dir_ / "progzv.Ini", "\xEF\xBB\xBF" + std::string(ini).insert(at + 11, "Я"));
    test::WriteFile(output_, "previous");
    // Counting the newlines before the key and adding one gives the 1-based line of NAZOV that the
    // message names.
    const std::string line = std::to_string(std::count(ini.begin(), ini.begin() + at, '\n') + 1);
    const std::string why =
        ": line " + line +
        ": [PROG00] NAZOV: holds \"Я\" (U+042F), which code page 1250 cannot hold (the file "
        "is UTF-8, as its byte order mark says)\n";
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zvtool: the configuration was found but cannot be read: " +
                         (dir_ / "progzv.Ini").string() + why);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    // Run in the workspace without --config, so the message names the file as found: progzv.Ini
    // without a folder.
    const ToolRun here = Zvtool({"build", "--output", output_.string()});
    std::filesystem::current_path(previous);
    EXPECT_EQ(here.code, 1);
    EXPECT_EQ(here.err, "zvtool: the configuration was found but cannot be read: progzv.Ini" + why);
    const auto kept = test::ReadFile(output_);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
}

// A device named as the package to write is refused before anything is opened: writing a package into
// a serial port, the console or the null device is never what was meant.
TEST_F(ZvtoolBuild, RefusesADeviceAsOutput) {
#ifdef _WIN32
    // Reserved device names, compared without regard to case, as "nul" shows.
    const std::vector<std::string> devices = {"COM1", "CON", "NUL", "nul"};
#else
    // A link to a device is refused as well, so the check follows links before it decides.
    std::filesystem::create_symlink("/dev/null", dir_ / "null");
    const std::vector<std::string> devices = {"/dev/null", "/dev/tty", (dir_ / "null").string()};
#endif
    for (const std::string& device : devices) {
        SCOPED_TRACE(device);
        // Build writes to output_, so replacing it points the build at the device.
        output_ = PathFromUtf8(device);
        const ToolRun build = Build();
        EXPECT_EQ(build.code, 1);
        // The build's wording speaks of replacing, while inspect's, below, speaks of reading.
        EXPECT_EQ(build.err, "zvtool: " + device +
                                 ": not a regular file (a device, a FIFO or a socket is not "
                                 "replaced)\n");
        const ToolRun inspect = Zvtool({"inspect", device});
        EXPECT_EQ(inspect.code, 1);
        EXPECT_EQ(inspect.err, "zvtool: " + device +
                                   ": not a regular file (a FIFO, a device or a socket is "
                                   "not read)\n");
    }
}

#ifdef _WIN32
// Another program that holds a file open and shares it with nobody (some editors and viewers do): the
// system's sharing violation, in its own words, which is no matter of rights.
TEST_F(ZvtoolBuild, AFileAnotherProgramHoldsIsInUse) {
    test::WriteFile(output_, "previous");
    const std::filesystem::path hex = dir_.Path() / "Hex ZEO" / "HORAK.hex";
    struct Case {
        const char* name;
        std::filesystem::path held;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"the package to replace", output_, {}},
        {"a HEX file", hex, {}},
        {"the package to inspect", output_, {"inspect", output_.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A share mode of 0 lets no other open succeed while this handle is held.
        const HANDLE held = CreateFileW(c.held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const ToolRun r = c.args.empty() ? Build() : Zvtool(c.args);
        // Closed before the checks, so a failing expectation cannot leave the file locked for the
        // next case.
        CloseHandle(held);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err,
                  "zvtool: " + c.held.string() + ": " + test::WindowsWords(ERROR_SHARING_VIOLATION) + "\n");
        // The output still holds "previous" in every case, including the one where only a HEX file
        // was held.
        const auto kept = test::ReadFile(output_);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
    }
}
#endif

TEST_F(ZvtoolBuild, WarnsAboutClampedLengths) {
    std::string ini;
    for (auto byte : test::ReadFile(dir_ / "progzv.Ini"))
        ini += static_cast<char>(byte);
    const auto at = ini.find("DLZKA_KODU=8192");
    // 15 is the length of "DLZKA_KODU=8192", so exactly that key and value are replaced.
    ini.replace(at, 15, "DLZKA_KODU=20000");
    test::WriteFile(dir_ / "progzv.Ini", ini);
    const ToolRun r = Build();
    // The clamp is only a warning: the build still succeeds, and the warning names the section,
    // the key, the value given and the limit.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "zvtool: warning: PROCESOR_00: DLZKA_KODU 20000 clamped to 16384\n");
}

TEST_F(ZvtoolBuild, ShowsControlCharactersInNamesEscaped) {
    std::string ini;
    for (auto byte : test::ReadFile(dir_ / "progzv.Ini"))
        ini += static_cast<char>(byte);
    const auto at = ini.find("NAZOV=KOMIN");
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of "NAZOV=KOMIN". The new name holds an escape sequence and the byte 0x9B.
    ini.replace(at, 11, "NAZOV=K\x1b[2J\x9b");
    test::WriteFile(dir_ / "progzv.Ini", ini);
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 0) << r.err;
    // No raw escape byte may reach the terminal.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // ESC is shown as \x1B. 0x9B, read as code page 1250, becomes U+203A, whose UTF-8 bytes E2 80
    // BA are an ordinary character and are left as they are.
    EXPECT_NE(r.out.find("slot  3  K\\x1B[2J\xe2\x80\xba"), std::string::npos)
        << r.out;  // 0x9B is a quote in cp1250
}

// What send says of an adapter's latency timer, with each system's rules.
TEST(ZvtoolAdapterLatency, WarnsOfTheCostAndNamesTheCauseWithTheFix) {
    // With the Windows rules, the advice adds the unplug-and-replug step. The second rule set
    // opens ports in low-latency mode, and it turns off the cause text in the last case below.
    const LatencyTimerRules windows{"an administrator", "run it as such", true, false};
    const LatencyTimerRules lowLatencyOnOpen{"root", "run it with sudo", false, true};
    const std::string fix =
        "set it to 1 ms with \"zvtool port-latency COM7 1\" as an administrator, then unplug the adapter and "
        "plug "
        "it in again";
    EXPECT_EQ(LatencyFixAdvice("COM7", windows), fix);
    EXPECT_EQ(LatencyFixAdvice("/dev/ttyUSB0", lowLatencyOnOpen),
              "set it to 1 ms with \"zvtool port-latency /dev/ttyUSB0 1\" as root");
    // 3576 frames at 115200 baud: 4.17 ms each on the line, and up to the timer on top.
    EXPECT_EQ(
        SlowAdapterWarning("COM7", 16, 3576, 115200, windows),
        "COM7: the USB adapter holds each reply up to its latency timer of 16 ms, so this upload takes about "
        "3.9 times as long as with 1 ms (about 72 s instead of 18 s); " +
            fix);
    // 1000 frames at 9600 baud: 50 ms each on the line.
    EXPECT_EQ(
        SlowAdapterWarning("COM7", 3, 1000, 9600, windows),
        "COM7: the USB adapter holds each reply up to its latency timer of 3 ms, so this upload takes about "
        "4% longer than with 1 ms (about 53 s instead of 51 s); " +
            fix);
    struct Case {
        const char* name;
        int timer;
        std::uint8_t status;
        const LatencyTimerRules& rules;
        std::string text;
    };
    // The cause text starts with "; " because it is appended to another message. It appears only
    // for a bad checksum, and only when the timer exceeds the 40 ms: a timer of exactly 40 gives
    // nothing.
    const Case cases[] = {
        {"a reply that began too late", 64, StatusBadChecksum, windows,
         "; likely cause: the USB adapter holds each reply up to its latency timer of 64 ms, longer than the "
         "40 ms "
         "within which a reply must begin; " +
             fix},
        {"a timer the wait covers", 40, StatusBadChecksum, windows, ""},
        {"no reply at all", 64, StatusNoReply, windows, ""},
        {"a short reply", 64, StatusShortReplyBase + 5, windows, ""},
        {"a system that opens ports in low-latency mode", 64, StatusBadChecksum, lowLatencyOnOpen, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LatencyCauseText("COM7", c.timer, c.status, c.rules), c.text);
    }
}

TEST(Zvtool, UsageErrorsExitWith2) {
    // No arguments, a command without its file, an unknown command and an unknown option all count
    // as usage errors.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"inspect"}, {"frobnicate"}, {"inspect", "a", "--bogus"}}) {
        const ToolRun r = Zvtool(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("zvtool --help"), std::string::npos);
    }
    // Help is no error and exits with 0.
    EXPECT_EQ(Zvtool({"--help"}).code, 0);
}

// What a script passes unset ("--port $PORT") or forgets is a usage error naming the option; with --json
// it is one JSON object besides.
TEST(ZvtoolSendUsage, AnEmptyOrMissingPortIsAUsageErrorNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string why;
        bool json;
    };
    const std::string empty = "the value is empty (a port name is needed)";
    const Case cases[] = {
        {{"send", "x.bin", "--port", ""}, "--port: " + empty, true},
        {{"send", "x.bin", "--port", "COM7", "--port", ""}, "--port: " + empty, true},
        {{"send", "x.bin"}, "--port is required", true},
        {{"port-latency", ""}, "PORT: " + empty, false},
    };
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            if (json && !c.json) continue;
            std::vector<std::string> args = c.args;
            // --json goes right after the command name, before the other arguments.
            if (json) args.insert(args.begin() + 1, "--json");
            SCOPED_TRACE(testing::PrintToString(args));
            const ToolRun r = Zvtool(args);
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.err, "zvtool: " + c.why + "\nRun 'zvtool --help' for usage.\n");
            // Without --json, standard output stays empty even for a usage error.
            EXPECT_EQ(r.out, json ? "{\"error\":" + JsonString(c.why) + ",\"code\":2}\n" : "");
        }
    }
}

// The tests' longer wait for a reply's first byte is no part of the help, and never shorter than the
// Dorvat's 40 ms.
TEST(ZvtoolSendUsage, TheTestsFirstByteWaitIsHiddenAndNeverShorterThanTheDorvats) {
    const ToolRun help = Zvtool({"send", "--help"});
    EXPECT_EQ(help.code, 0);
    // The option works but must not appear in the help text.
    EXPECT_EQ(help.out.find("first-byte-wait"), std::string::npos) << help.out;
    // 39 is just below the range, 10001 just above it, and "soon" is no number. The message shows
    // the range as 40 to 10000.
    for (const std::string value : {"39", "10001", "soon"}) {
        SCOPED_TRACE(value);
        const ToolRun r = Zvtool({"send", "x.bin", "--port", "COM7", "--first-byte-wait=" + value});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "zvtool: --first-byte-wait: milliseconds from 40 to 10000 expected: " + value +
                             "\nRun 'zvtool --help' for usage.\n");
    }
}

// Two uploads on one line would interleave their frames and leave the Dorvat half written: a port named
// twice is refused before anything is opened, the names compared as the system compares them.
TEST(ZvtoolSendUsage, RefusesAPortNamedTwice) {
    test::TempDir dir;
    struct Case {
        std::string first, second;
        std::string why;  // empty: two ports
    };
    const std::string none = (dir / "ttyNone").string();
#ifdef _WIN32
    const Case cases[] = {
        {"COM7", "COM7", "COM7 is named twice"},
        {"COM7", "com7", "COM7 and com7 name the same port"},
        {"COM7:9600,n,8,1", "\\\\.\\COM7", "COM7 and \\\\.\\COM7 name the same port"},
        {"//./com12", "COM12:115200,n,8,1", "//./com12 and COM12 name the same port"},
        {"COM7", "COM17", ""},
        {"COM7", "\\\\.\\COM8", ""},
    };
#else
    std::filesystem::create_directory(dir / "by-id");
    // A link in a by-id folder that leads to /dev/null must count as /dev/null itself.
    std::filesystem::create_symlink("/dev/null", dir / "by-id" / "usb-FTDI_A50285BI-port0");
    const Case cases[] = {
        {"/dev/ttyS3", "/dev/ttyS3:9600,n,8,1", "/dev/ttyS3 is named twice"},
        {"COM1", "/dev/ttyS0", "COM1 and /dev/ttyS0 name the same port"},
        {"/dev/null", (dir / "by-id" / "usb-FTDI_A50285BI-port0").string(),
         "/dev/null and " + (dir / "by-id" / "usb-FTDI_A50285BI-port0").string() + " name the same port"},
        {none, (dir / "by-id" / ".." / "ttyNone").string(),
         none + " and " + (dir / "by-id" / ".." / "ttyNone").string() + " name the same port"},
        {"/dev/ttyS0", "/dev/ttyS1", ""},
        {"/dev/null", none, ""},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        for (const bool json : {false, true}) {
            // The package path is built from a name that does not exist, so a pair of distinct
            // ports gets past usage and fails on the missing file with code 1.
            std::vector<std::string> args = {"send", none + ".bin", "--port", c.first, "--port", c.second};
            if (json) args.push_back("--json");
            const ToolRun r = Zvtool(args);
            if (c.why.empty()) {
                // On to the package, which is not there.
                EXPECT_EQ(r.code, 1) << r.err;
                continue;
            }
            // Every refusal adds the same explanation after the pair.
            const std::string why = "--port: " + c.why + "; each port can take one upload at a time";
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.err, "zvtool: " + why + "\nRun 'zvtool --help' for usage.\n");
            EXPECT_EQ(r.out, json ? "{\"error\":" + JsonString(why) + ",\"code\":2}\n" : "");
        }
    }
}

TEST(Zvtool, AnswersVersionAndHelp) {
    struct Case {
        std::vector<std::string> args;
        std::string start;
    };
    const Case cases[] = {
        {{"--version"}, "zvtool 2.00.0.001\n"},
        {{"-h"}, "zvtool: build, inspect and send"},
        {{"--help"}, "zvtool: build, inspect and send"},
        {{"send", "-h"}, "Upload a package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun r = Zvtool(c.args);
        EXPECT_EQ(r.code, 0);
        // Only the start of the output is compared, so the rest of the help may change.
        EXPECT_EQ(r.out.substr(0, c.start.size()), c.start) << r.out;
    }
}

TEST(Zvtool, MissingFileFailsWithTheSystemsReason) {
    const ToolRun r = Zvtool({"inspect", "/nonexistent/x.bin"});
    // The missing folder gives code 1, a failure to read, and not 3, which is for a refused
    // package.
    EXPECT_EQ(r.code, 1);
    // NoSuchFolderWords is the system's wording for a missing folder in the path, which differs
    // from the wording for a missing file.
    EXPECT_EQ(r.err, "zvtool: /nonexistent/x.bin: " + test::NoSuchFolderWords() + "\n");
}

// A terminal takes C0 and C1 controls for commands; a terminal of 8-bit controls also a lone byte 0x9B
// (CSI). Characters, however their bytes run, stay as they are.
TEST(Printable, EscapesWhatATerminalTakesForAControl) {
    struct Case {
        const char* name;
        std::string text, shown;
    };
    // Each string literal is split after an \x escape, because a hex escape would otherwise
    // swallow the hex digit that follows, as in "\x9B2". U+009B as a character is escaped as one
    // \x9B, not as its two bytes. Bytes 0x80 to 0x9F are escaped when they stand alone, and kept
    // when they belong to a valid UTF-8 character such as č, š or ž. In an invalid or overlong
    // sequence, the lead byte above 0x9F is kept and only the bytes in 0x80 to 0x9F are escaped,
    // and Latin-1 bytes from 0xA0 up stay raw.
    const Case cases[] = {
        {"an escape sequence", "a\x1B[2Jb", "a\\x1B[2Jb"},
        {"DEL", "a\x7F", "a\\x7F"},
        {"CSI as a character (U+009B)",
         "a\xC2\x9B"
         "2J",
         "a\\x9B2J"},
        {"CSI as a lone byte",
         "a\x9B"
         "2J",
         "a\\x9B2J"},
        {"every byte 0x80-0x9F alone", "\x80\x85\x9F", "\\x80\\x85\\x9F"},
        {"a cut sequence leaves its lead", "\xE2\x9B", "\xE2\\x9B"},
        {"an overlong form is no character", "\xE0\x82\x9B", "\xE0\\x82\\x9B"},
        {"Slovak letters whose bytes run through 0x80-0x9F", "\xC4\x8D\xC5\xA1\xC5\xBE",
         "\xC4\x8D\xC5\xA1\xC5\xBE"},
        {"a quote of three bytes", "\xE2\x80\x9B", "\xE2\x80\x9B"},
        {"a character of four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"Latin-1 bytes above 0x9F stay", "\xE9t\xE9", "\xE9t\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Printable(c.text), c.shown);
    }
}

#ifndef _WIN32
TEST(Zvtool, NamesAFileWithALoneCsiByteEscaped) {
    const test::TempDir dir;
    // The literal is split so that \x9B does not run on into "2". On this system a file name is
    // plain bytes, so the raw 0x9B reaches the tool unchanged.
    const std::string name = (dir /
                              "a\x9B"
                              "2J.bin")
                                 .string();
    const ToolRun r = Zvtool({"inspect", name});
    EXPECT_EQ(r.code, 1);
    // The file name in the error has the CSI byte escaped, while the system's reason follows
    // unchanged.
    EXPECT_EQ(r.err, "zvtool: " + dir.Path().string() + "/a\\x9B2J.bin: No such file or directory\n");
}
#endif

}  // namespace
}  // namespace zv
