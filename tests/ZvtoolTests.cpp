#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <algorithm>
#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Zvtool.h"
#include "image/PackageFile.h"
#include "image/PackageSignature.h"
#include "platform/File.h"
#include "tests/support/MalformedPackages.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SimRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;

class ZvtoolInspect : public testing::Test {
protected:
    void SetUp() override {
        test::Package p;
        test::MakeValidSlot(p, 0, 100, 16, 1);
        test::MakeValidSlot(p, 3, 16384, 256, 7);
        p.image->headerRegion[1].mark = BuiltEmptyMark;
        test::WritePackageFile(p, file_);
    }
    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Fw_Zv410k.bin";
};

TEST_F(ZvtoolInspect, ListsEverySlotAndTheVerdict) {
    const ToolRun r = Zvtool({"inspect", file_.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 23u);  // heading, twenty slots, verdict, signature
    const auto words = [](const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> out;
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    };
    // Slot, state, title (two words), processor, its name, code and data lengths, then the addresses the
    // upload writes to: the directory's data, configuration and header addresses with 0x1C000 added.
    EXPECT_EQ(words(all[0])[7], "code@");
    const auto slot0 = words(all[1]);
    ASSERT_EQ(slot0.size(), 13u) << all[1];
    EXPECT_EQ(std::vector<std::string>(slot0.begin(), slot0.end() - 1),
              (std::vector<std::string>{"0", "valid", "PROG00", "221209", "1", "PIC16871", "100", "16",
                                        "0x20000", "0x1D000", "0x1E800", "0x1F000"}));
    // An empty slot sends its header only.
    EXPECT_EQ(words(all[2]),
              (std::vector<std::string>{"1", "empty", "0x4C", "0", "0", "0", "-", "-", "-", "0x1C000", "-"}));
    const auto slot3 = words(all[4]);
    ASSERT_EQ(slot3.size(), 13u) << all[4];
    EXPECT_EQ(slot3[6], "16384");
    EXPECT_EQ(slot3[7], "256");
    EXPECT_EQ(slot3[8], "0x38000");
    EXPECT_EQ(all[21].rfind("ready: 2 valid slots, CRC 0x", 0), 0u) << all[21];
}

TEST_F(ZvtoolInspect, PrintsOneJsonDocument) {
    const ToolRun r = Zvtool({"inspect", file_.string(), "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out.find("\"ready\":true"), std::string::npos);
    EXPECT_NE(r.out.find("\"validSlots\":2"), std::string::npos);
    EXPECT_NE(r.out.find("{\"index\":3,\"valid\":true,\"mark\":170,\"name\":\"PROG03\",\"processor\":7,"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"codeLength\":16384,\"dataLength\":256"), std::string::npos);
}

TEST_F(ZvtoolInspect, RejectedFileGivesItsReasonAndExitCode3) {
    auto bytes = test::ReadFile(file_);
    bytes[PackageDirectorySize + 10] ^= 0xFF;
    test::WriteFile(file_, bytes);
    const ToolRun r = Zvtool({"inspect", file_.string()});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(": rejected: CRC mismatch: stored 0x"), std::string::npos) << r.err;
}

TEST(Zvtool, MalformedPackagesExitWith3AndTheirReason) {
    test::TempDir dir;
    const auto file = dir / "Fw_Zv410k.bin";
    for (const test::MalformedPackage& c : test::MalformedPackages()) {
        SCOPED_TRACE(c.name);
        test::WriteFile(file, c.file);
        const bool accepted = c.error == LoadError::None;
        const ToolRun r = Zvtool({"inspect", file.string()});
        EXPECT_EQ(r.code, accepted ? 0 : 3) << r.err;
        if (accepted) {
            EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.err.find(file.string() + ": rejected: " + c.reason), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
        // send refuses the same files before it writes a byte to the port.
        test::SimRunner sim;
        EXPECT_EQ(Zvtool({"send", file.string(), "--port", sim.Path()}).code, accepted ? 0 : 3);
        EXPECT_EQ(sim.State().frames.empty(), !accepted);
    }
}

class ZvtoolBuild : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(ZV_SOURCE_DIR "/samples", dir_.Path(),
                              std::filesystem::copy_options::recursive);
    }
    ToolRun Build(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"build",
                                         "--config",
                                         (dir_ / "progzv.Ini").string(),
                                         "--hex-dir",
                                         (dir_ / "Hex ZEO").string(),
                                         "--output",
                                         output_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Zvtool(args);
    }
    test::TempDir dir_;
    std::filesystem::path output_ = dir_ / "out.bin";
};

TEST_F(ZvtoolBuild, PrintsEverySlotAndWritesAPackageThatLoads) {
    const ToolRun r = Build();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("slot  0  KOTOL            PIC16F876   8192 words 256 bytes  CRC 0x"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("slot  3  KOMIN            empty: no HEX file\n"), std::string::npos);
    EXPECT_NE(r.out.find("slot  4                   unnamed\n"), std::string::npos);
    EXPECT_NE(r.out.find("wrote " + output_.string() + ": 8292 bytes, CRC 0x"), std::string::npos) << r.out;
    const ToolRun inspect = Zvtool({"inspect", output_.string()});
    EXPECT_EQ(inspect.code, 0);
    EXPECT_NE(inspect.out.find("ready: 4 valid slots"), std::string::npos);
}

TEST_F(ZvtoolBuild, JsonNamesTheFileOfEachCompiledSlot) {
    const ToolRun r = Build({"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"size\":8292"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"index\":16,\"name\":\"SERVIS\",\"processor\":0,\"processorName\":\"PIC16F876\","
                         "\"compiled\":true,\"hexFile\":"),
              std::string::npos);
    EXPECT_NE(r.out.find("{\"index\":3,\"name\":\"KOMIN\",\"processor\":0,\"processorName\":\"PIC16F876\","
                         "\"compiled\":false}"),
              std::string::npos);
}

TEST_F(ZvtoolBuild, FaultyHexFileGivesFileLineAndTextAndExitCode1) {
    test::WriteFile(dir_.Path() / "Hex ZEO" / "HORAK.hex", ":0300000001020\n");
    test::WriteFile(output_, "previous");
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zvtool: " + (dir_.Path() / "Hex ZEO" / "HORAK.hex").string() +
                         ":1: Hex číslo očakávané v hexfile!!!\n");
    const auto kept = test::ReadFile(output_);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
}

// A build that could not produce a loadable package says why and keeps the previous one.
TEST_F(ZvtoolBuild, RefusesToReplaceAPackageWithAUselessOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string why;
    };
    std::filesystem::create_directory(dir_ / "empty");
    const std::string hexDir = (dir_ / "Hex ZEO").string(), ini = (dir_ / "progzv.Ini").string();
    const Case cases[] = {
        {"configuration missing",
         {"--config", (dir_ / "nonexist.Ini").string(), "--hex-dir", hexDir},
         (dir_ / "nonexist.Ini").string() + ": No such file or directory"},
        {"HEX folder missing",
         {"--config", ini, "--hex-dir", (dir_ / "Hex ZOE").string()},
         (dir_ / "Hex ZOE").string() + ": No such file or directory"},
        {"no slot compiled",
         {"--config", ini, "--hex-dir", (dir_ / "empty").string()},
         "no slot compiled, so " + output_.string() + " was not written (the previous one is kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool json : {false, true}) {
            test::WriteFile(output_, "previous");
            std::vector<std::string> args = {"build", "--output", output_.string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (json) args.push_back("--json");
            const ToolRun r = Zvtool(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "zvtool: " + c.why + "\n");
            if (json) EXPECT_EQ(r.out, "{\"error\":\"" + c.why + "\",\"code\":1}\n");
            const auto kept = test::ReadFile(output_);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
        }
    }
}

// The maker runs zvtool in the workspace: progzv.Ini is taken from there, and "Hex ZEO/" is the folder.
TEST_F(ZvtoolBuild, TakesTheConfigurationFromTheWorkingFolder) {
    const std::filesystem::path hexDir = dir_.Path() / "Hex ZEO";
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    const ToolRun r = Zvtool({"build", "--hex-dir", "hex zeo/", "--output", output_.string()});
    std::filesystem::create_directory(dir_ / "elsewhere");
    std::filesystem::current_path(dir_ / "elsewhere");
    const ToolRun missing = Zvtool({"build", "--hex-dir", hexDir.string(), "--output", output_.string()});
    std::filesystem::current_path(previous);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err.rfind("zvtool: no configuration: ", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("progzv.Ini: No such file or directory (and none in the working folder)\n"),
              std::string::npos)
        << missing.err;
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
    const auto at = ini.find("NAZOV=KOTOL");
    ASSERT_NE(at, std::string::npos);
    std::filesystem::rename(dir_.Path() / "Hex ZEO" / "KOTOL.hex", dir_.Path() / "Hex ZEO" / "kotolš.hex");
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string cp1250 = std::string(ini).insert(at + 11, "\x8A");
    const Case cases[] = {
        {"code page 1250", cp1250},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + std::string(ini).insert(at + 11, "Š")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir_ / "progzv.Ini", c.text);
        const ToolRun r = Build();
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("slot  0  KOTOLŠ           PIC16F876"), std::string::npos) << r.out;
        EXPECT_NE(Build({"--json"}).out.find("\"name\":\"KOTOLŠ\""), std::string::npos);
        const ToolRun inspect = Zvtool({"inspect", output_.string()});
        EXPECT_NE(inspect.out.find(" KOTOLŠ    "), std::string::npos) << inspect.out;
        test::Package p;
        InputFile in;
        ASSERT_TRUE(in.Open(output_));
        ASSERT_TRUE(LoadPackage(in, *p.image, *p.directory).Ready());
        EXPECT_EQ(p.directory->NameOf(0), "KOTOL\x8A");
    }
    test::WriteFile(dir_ / "progzv.Ini", "\xEF\xBB\xBF" + std::string(ini).insert(at + 11, "Я"));
    test::WriteFile(output_, "previous");
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zvtool: " + (dir_ / "progzv.Ini").string() +
                         ": [PROG00] NAZOV: holds a character that code page 1250 cannot hold (the file is "
                         "UTF-8, as its byte order mark says)\n");
}

TEST_F(ZvtoolBuild, WarnsAboutClampedLengths) {
    std::string ini;
    for (auto byte : test::ReadFile(dir_ / "progzv.Ini"))
        ini += static_cast<char>(byte);
    const auto at = ini.find("DLZKA_KODU=8192");
    ini.replace(at, 15, "DLZKA_KODU=20000");
    test::WriteFile(dir_ / "progzv.Ini", ini);
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "zvtool: warning: PROCESOR_00: DLZKA_KODU 20000 clamped to 16384\n");
}

TEST_F(ZvtoolBuild, ShowsControlCharactersInNamesEscaped) {
    std::string ini;
    for (auto byte : test::ReadFile(dir_ / "progzv.Ini"))
        ini += static_cast<char>(byte);
    const auto at = ini.find("NAZOV=KOMIN");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 11, "NAZOV=K\x1b[2J\x9b");
    test::WriteFile(dir_ / "progzv.Ini", ini);
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("slot  3  K\\x1B[2J\xe2\x80\xba"), std::string::npos)
        << r.out;  // 0x9B is a quote in cp1250
}

TEST_F(ZvtoolBuild, RefusesToReplaceWhatIsNoRegularFile) {
    ASSERT_EQ(::mkfifo(output_.c_str(), 0600), 0);
    const auto entries = std::distance(std::filesystem::directory_iterator(dir_.Path()), {});
    const ToolRun r = Build();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zvtool: " + output_.string() +
                         ": not a regular file (a device, a FIFO or a socket is not replaced)\n");
    EXPECT_TRUE(std::filesystem::is_fifo(output_));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), entries)
        << "no fragment left";
}

TEST_F(ZvtoolBuild, WritesThroughALinkAndSaysSo) {
    std::filesystem::create_directory(dir_ / "real");
    std::filesystem::create_symlink("real/package.bin", output_);
    const ToolRun r = Build();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("wrote " + output_.string() + " (a symbolic link: through it to " +
                         (dir_ / "real" / "package.bin").string() + "): 8292 bytes"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(output_));
    EXPECT_EQ(Zvtool({"inspect", output_.string()}).code, 0);
}

TEST(Zvtool, ReadsNoInputThatIsNoRegularFile) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.bin");
    test::WriteFile(dir / "huge.bin", "");
    std::filesystem::resize_file(dir / "huge.bin", MaxPackageFileSize + 1);
    const std::string notRegular = ": not a regular file (a FIFO, a device or a socket is not read)\n";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const auto fifo = (dir / "fifo.bin").string(), zero = (dir / "zero.bin").string(),
               huge = (dir / "huge.bin").string();
    const std::vector<Case> cases = {
        {{"inspect", fifo}, fifo + notRegular},
        {{"inspect", zero}, zero + notRegular},
        {{"send", fifo, "--port", "/dev/null"}, fifo + notRegular},
        {{"inspect", huge},
         huge + ": too large (" + std::to_string(MaxPackageFileSize + 1) + " bytes; at most " +
             std::to_string(MaxPackageFileSize) + ")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolRun r = Zvtool(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "zvtool: " + c.error);
    }
}

class ZvtoolSend : public testing::Test {
protected:
    void SetUp() override {
        test::Package p;
        test::MakeValidSlot(p, 0, 100, 16, 1);
        test::MakeValidSlot(p, 16, 1024, 0, 1);
        for (int k = 0; k < SlotCount; ++k)
            p.directory->headerAddress[k] = 0x31400 + 48 * k;
        test::WritePackageFile(p, file_);
    }
    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Fw_Zv410k.bin";
    // 2 end frames, slot 0: 13 code + 1 data + 4 config, slot 16: 128 code + 4 config, 20 x 3 headers.
    static constexpr int Frames = 2 + 13 + 1 + 4 + 128 + 4 + 60;
};

TEST_F(ZvtoolSend, UploadsAndSummarises) {
    test::SimRunner sim;
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(sim.Path() + ": sent " + std::to_string(Frames) + " frames in ", 0), 0u) << r.out;
    // A pseudo-terminal is not limited by its rate: a share of the line's ceiling would mean nothing.
    EXPECT_EQ(r.out.find("ceiling"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(": slot 16 PROG16    221209"), std::string::npos) << r.err;  // plain lines, no \r
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(sim.State().frames.size(), static_cast<std::size_t>(Frames));
}

// A line paced at its rate, as a real one is, gets its share of the ceiling.
TEST_F(ZvtoolSend, ShareOfTheCeilingOnAPacedLine) {
    DorvatSimOptions paced;
    paced.baud = 115200;
    test::SimRunner sim(paced);
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("% of the line's ceiling at 115200 baud\n"), std::string::npos) << r.out;
    const ToolRun json = Zvtool({"send", file_.string(), "--port", sim.Path(), "--json"});
    EXPECT_NE(json.out.find("\"lineSharePercent\":"), std::string::npos) << json.out;
}

// -v: every request and every reply, in hexadecimal, with the seconds since the send began.
TEST_F(ZvtoolSend, VerboseTracesEveryRequestAndReply) {
    test::SimRunner sim;
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path(), "-v"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.err);
    int requests = 0, replies = 0;
    const std::regex traced("[0-9]+\\.[0-9]{3} " + sim.Path() + " ([<>])( [0-9A-F]{2}){24}");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, traced)) continue;
        (m[1] == ">" ? requests : replies) += 1;
    }
    EXPECT_EQ(requests, Frames) << r.err;
    EXPECT_EQ(replies, Frames);
}

// Callers that read --json never have to parse stderr: every failure is one JSON object too.
TEST_F(ZvtoolSend, JsonFailuresAreOneObject) {
    auto bytes = test::ReadFile(file_);
    bytes[PackageDirectorySize + 6] ^= 1;
    test::WriteFile(dir_ / "bad.bin", bytes);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string json;
    };
    const Case cases[] = {
        {{"send", "/nonexistent/x.bin", "--port", "/dev/null", "--json"},
         1,
         "{\"error\":\"/nonexistent/x.bin: No such file or directory\",\"code\":1}\n"},
        {{"inspect", "/nonexistent/x.bin", "--json"},
         1,
         "{\"error\":\"/nonexistent/x.bin: No such file or directory\",\"code\":1}\n"},
        {{"send", (dir_ / "bad.bin").string(), "--port", "/dev/null", "--json"}, 3, "{\"error\":\""},
        {{"send", file_.string(), "--port", (dir_ / "ttyNone").string(), "--json"},
         6,
         "{\"event\":\"start\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun r = Zvtool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out.substr(0, c.json.size()), c.json) << r.out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.front(), '{');
    }
}

TEST_F(ZvtoolSend, ShowsControlCharactersInTitlesEscaped) {
    test::Package p;
    test::MakeValidSlot(p, 0, 8, 16, 1);
    const std::string_view title = "A\x1b]0;x\x07\x1b[2J";
    std::ranges::fill(p.image->headerRegion[0].title, '\0');
    std::ranges::copy(title, p.image->headerRegion[0].title.begin());
    test::WritePackageFile(p, file_);
    test::SimRunner sim;
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    EXPECT_NE(r.err.find(": slot 0 A\\x1B]0;x\\x07\\x1B[2J\n"), std::string::npos) << r.err;
}

TEST_F(ZvtoolSend, FailuresHaveTheirExitCodes) {
    struct Case {
        const char* name;
        DorvatSimOptions options;
        int code;
        std::string text;
    };
    DorvatSimOptions silent, refuse;
    silent.noReplyFrom = 1;
    refuse.refuseFrame = 20;
    refuse.refuseStatus = 0x03;
    for (const Case& c :
         {Case{"no device", silent, 4, ": Dorvat neodpoveda!!! (status 0x80)"},
          Case{"refused", refuse, 5, ": frame 20 to 0x4D400 (slot 0) refused with status 0x03"}}) {
        SCOPED_TRACE(c.name);
        test::SimRunner sim(c.options);
        const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path()});
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    struct PortCase {
        std::string port, err;
    };
    const std::string byPath = (dir_ / "pci-0000:00:14.0-usb-0:2:1.0-port0").string();
    for (const PortCase& c : {
             PortCase{(dir_ / "ttyNone").string(),
                      (dir_ / "ttyNone").string() + ": No such file or directory"},
             PortCase{byPath, byPath + ": No such file or directory"},
             PortCase{byPath + ":115200,n,8,1", byPath + ": No such file or directory"},
         }) {
        SCOPED_TRACE(c.port);
        const ToolRun missing = Zvtool({"send", file_.string(), "--port", c.port});
        EXPECT_EQ(missing.code, 6);
        EXPECT_EQ(missing.err, "zvtool: " + c.err + "\n");
    }
    auto bytes = test::ReadFile(file_);
    bytes[PackageDirectorySize + 6] ^= 1;
    test::WriteFile(file_, bytes);
    EXPECT_EQ(Zvtool({"send", file_.string(), "--port", "/dev/null"}).code, 3);
}

// A production line tells identical adapters apart by their by-path names, which always hold colons.
TEST_F(ZvtoolSend, PortNamesMayHoldColons) {
    test::SimRunner sim;
    const auto link = dir_ / "pci-0000:00:14.0-usb-0:2:1.0-port0";
    std::filesystem::create_symlink(sim.Path(), link);
    for (const std::string& port : {link.string(), link.string() + ":115200,n,8,1"}) {
        SCOPED_TRACE(port);
        const ToolRun r = Zvtool({"send", file_.string(), "--port", port});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind(port + ": sent " + std::to_string(Frames) + " frames in ", 0), 0u) << r.out;
    }
}

TEST_F(ZvtoolSend, SeveralPortsAtOnceReportTheWorst) {
    DorvatSimOptions refuse;
    refuse.refuseFrame = 50;
    test::SimRunner good, bad(refuse);
    const ToolRun r =
        Zvtool({"send", file_.string(), "--port", good.Path(), "--port", bad.Path() + ":115200,n,8,1"});
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.out.find(good.Path() + ": sent " + std::to_string(Frames) + " frames"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(bad.Path() + ":115200,n,8,1: frame 50 to 0x"), std::string::npos) << r.err;
    EXPECT_EQ(good.State().frames.size(), static_cast<std::size_t>(Frames));
    EXPECT_EQ(bad.State().frames.size(), 50u);
}

TEST_F(ZvtoolSend, JsonLinesForOtherPrograms) {
    test::SimRunner sim;
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path(), "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.front(), '{');
        events.push_back(line.substr(0, line.find(',')));
    }
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "{\"event\":\"start\"");
    EXPECT_NE(std::find(events.begin(), events.end(), "{\"event\":\"progress\""), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "{\"event\":\"slot\""), events.end());
    EXPECT_EQ(events.back(), "{\"event\":\"end\"");
}

TEST(Zvtool, UsageErrorsExitWith2) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"inspect"}, {"frobnicate"}, {"inspect", "a", "--bogus"}}) {
        const ToolRun r = Zvtool(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("zvtool --help"), std::string::npos);
    }
    EXPECT_EQ(Zvtool({"--help"}).code, 0);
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
        EXPECT_EQ(r.out.substr(0, c.start.size()), c.start) << r.out;
    }
}

TEST(Zvtool, MissingFileFailsWithTheSystemsReason) {
    const ToolRun r = Zvtool({"inspect", "/nonexistent/x.bin"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zvtool: /nonexistent/x.bin: No such file or directory\n");
}

}  // namespace
}  // namespace zv
