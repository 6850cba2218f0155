#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Send.h"
#include "cli/SendReport.h"
#include "cli/Zvtool.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "signature/PackageSignature.h"
#include "tests/ZvtoolBuildFixture.h"
#include "tests/support/MalformedPackages.h"
#include "tests/support/PatientWait.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SimRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

// zvtool's tests that need what only a POSIX system gives: a pseudo-terminal with the simulator on it,
// FIFOs and symbolic links.

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;
using test::ZvtoolBuild;

TEST(Zvtool, SendRefusesMalformedPackagesBeforeWritingAByte) {
    test::TempDir dir;
    const auto file = dir / "Fw_Zv410k.bin";
    test::ForEachMalformedPackageFile(file, [&](const test::MalformedPackage&, bool accepted) {
        test::SimRunner sim;
        EXPECT_EQ(Zvtool({"send", file.string(), "--port", sim.Path(), test::PatientSendOption}).code,
                  accepted ? 0 : 3);
        EXPECT_EQ(sim.State().frames.empty(), !accepted);
    });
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
        test::WritePackageFile(p, file_);
    }
    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Fw_Zv410k.bin";
    // 2 end frames, slot 0: 13 code + 1 data + 4 config, slot 16: 128 code + 4 config, 20 x 3 headers.
    static constexpr int Frames = 2 + 13 + 1 + 4 + 128 + 4 + 60;
};

TEST_F(ZvtoolSend, UploadsAndSummarises) {
    test::SimRunner sim;
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path(), test::PatientSendOption});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(sim.Path() + ": sent " + std::to_string(Frames) + " frames in ", 0), 0u) << r.out;
    // A pseudo-terminal is not limited by its rate: a share of the line's ceiling would mean nothing.
    EXPECT_EQ(r.out.find("ceiling"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(": slot 16 PROG16    221209"), std::string::npos) << r.err;  // plain lines, no \r
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(sim.State().frames.size(), static_cast<std::size_t>(Frames));
}

// A line paced at its rate, as a real one is, gets its share of the line's ceiling; a pseudo-terminal,
// which is not limited by its rate, gets none (UploadsAndSummarises).
TEST_F(ZvtoolSend, ShareOfTheCeilingOnAPacedLine) {
    DorvatSimOptions paced;
    paced.baud = 115200;
    test::SimRunner sim(paced);
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path(), test::PatientSendOption});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("% of the line's ceiling at 115200 baud\n"), std::string::npos) << r.out;

    // The share of figures worked out by hand: 3,452 requests of 16 payload bytes in 15.35 s are 3,598 B/s;
    // at 115200 baud a request and its reply take 48 bytes of 10 bits, so the ceiling is 3,840 B/s: 94 %.
    PortJob job;
    job.spec = "/dev/ttyUSB0";
    job.baud = 115200;
    job.totalFrames = 3454;
    UploadResult sent;
    sent.framesSent = 3454;
    const std::vector<std::pair<bool, std::string>> forms = {
        {false,
         "/dev/ttyUSB0: sent 3454 frames in 15.35 s, 3.6 kB/s of payload, 94% of the line's ceiling at "
         "115200 "
         "baud\n"},
        {true,
         "{\"event\":\"end\",\"port\":\"/dev/ttyUSB0\",\"frames\":3454,\"milliseconds\":15350,"
         "\"payloadBytesPerSecond\":3598,\"lineSharePercent\":94}\n"},
    };
    for (const auto& [json, expected] : forms) {
        SCOPED_TRACE(json ? "JSON" : "plain");
        SendOptions options;
        options.json = json;
        std::ostringstream out, err;
        MakeReporter(options, out, err, {job})->End(job, ExitOk, sent, 15.35);
        EXPECT_EQ(out.str(), expected);
        EXPECT_EQ(err.str(), "");
    }
}

// -v: every request and every reply, in hexadecimal, with the seconds since the send began to the
// microsecond; the first line says when it began by the system's clock, so that the trace can be set
// beside the simulator's report.
TEST_F(ZvtoolSend, VerboseTracesEveryRequestAndReply) {
    test::SimRunner sim;
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path(), "-v", test::PatientSendOption});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.err);
    std::string first;
    std::getline(lines, first);
    EXPECT_TRUE(std::regex_match(first, std::regex("0\\.000000 began 20[0-9]{2}-[01][0-9]-[0-3][0-9] "
                                                   "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{6} UTC")))
        << first;
    int requests = 0, replies = 0;
    const std::regex traced("[0-9]+\\.[0-9]{6} " + sim.Path() + " ([<>])( [0-9A-F]{2}){24}");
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
    const std::string bad = (dir_ / "bad.bin").string();
    const std::string tty = (dir_ / "ttyNone").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string json;  // all of standard output
    };
    const Case cases[] = {
        {{"send", "/nonexistent/x.bin", "--port", "/dev/null", "--json"},
         1,
         "{\"error\":\"/nonexistent/x.bin: No such file or directory\",\"code\":1}\n"},
        {{"inspect", "/nonexistent/x.bin", "--json"},
         1,
         "{\"error\":\"/nonexistent/x.bin: No such file or directory\",\"code\":1}\n"},
        {{"send", bad, "--port", "/dev/null", "--json"},
         3,
         "{\"error\":\"" + bad +
             ": rejected: unknown record kind 0xC8 at offset 945 (slot 0)\",\"code\":3}\n"},
        // The upload had begun: its start line, then the error of its port.
        {{"send", file_.string(), "--port", tty, "--json"},
         6,
         "{\"event\":\"start\",\"port\":\"" + tty + "\",\"file\":\"" + file_.string() +
             "\",\"frames\":" + std::to_string(Frames) + "}\n{\"event\":\"error\",\"port\":\"" + tty +
             "\",\"code\":6,\"message\":\"" + tty + ": No such file or directory\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun r = Zvtool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.json);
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
    const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path(), test::PatientSendOption});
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
        std::vector<std::string> wait;  // silence needs no patience; a refusal at frame 20 does
    };
    DorvatSimOptions silent, refuse;
    silent.noReplyFrom = 1;
    refuse.refuseFrame = 20;
    refuse.refuseStatus = 0x03;
    for (const Case& c :
         {Case{"no device", silent, 4, ": Dorvat neodpoveda!!!: no reply within 0.5 s (status 0x80)\n", {}},
          Case{"refused",
               refuse,
               5,
               ": frame 20 to 0x4D400 (slot 0) refused with status 0x03",
               {test::PatientSendOption}}}) {
        SCOPED_TRACE(c.name);
        test::SimRunner sim(c.options);
        std::vector<std::string> args = {"send", file_.string(), "--port", sim.Path()};
        args.insert(args.end(), c.wait.begin(), c.wait.end());
        const ToolRun r = Zvtool(args);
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

// A reply that begins after the link's 40 ms is late, never a refusal, also from a Dorvat whose checksum
// byte is 0 (read one byte late, its reply sums to 0 with the device address 1 where the status belongs):
// the same text, exit code and JSON fault for the presence end frame and for a write request. The link
// keeps its own 40 ms here: this is about timing.
TEST_F(ZvtoolSend, ALateReplyIsLateNeverARefusal) {
    struct Case {
        const char* name;
        std::uint32_t lateFrame;
        std::optional<std::uint8_t> checksum;
        int code;
    };
    const Case cases[] = {
        {"the first end frame, checksum byte 0", 1, 0x00, 4},
        {"the first end frame, its own checksum byte", 1, std::nullopt, 4},
        {"a write request, checksum byte 0", 2, 0x00, 5},
        {"a write request, its own checksum byte", 2, std::nullopt, 5},
    };
    const std::string late = "the reply began later than the 40 ms within which it must begin (status 0x98)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool json : {false, true}) {
            SCOPED_TRACE(json ? "--json" : "plain lines");
            DorvatSimOptions options;
            options.lateFrame = c.lateFrame;
            options.lateBy = test::LateReplyDelay;
            options.replyChecksum = c.checksum;
            test::SimRunner sim(options);
            std::vector<std::string> args = {"send", file_.string(), "--port", sim.Path()};
            if (json) args.push_back("--json");
            const ToolRun r = Zvtool(args);
            EXPECT_EQ(r.code, c.code) << r.err;
            const SimState state = sim.State();
            ASSERT_EQ(state.frames.size(), c.lateFrame) << "nothing is sent after a late reply";
            const std::uint32_t address = state.frames.back().address;
            char request[64];
            std::snprintf(request, sizeof request, "frame 2 to 0x%05X (slot 0): ", address);
            const std::string message = (c.lateFrame == 1 ? "Dorvat neodpoveda!!!: " : request) + late;
            if (!json) {
                EXPECT_NE(r.err.find("zvtool: " + sim.Path() + ": " + message + "\n"), std::string::npos)
                    << r.err;
                continue;
            }
            ASSERT_GE(r.out.size(), 2u);
            // The error is the last line, after the start line.
            const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
            const nlohmann::json expected = {
                {"event", "error"},     {"port", sim.Path()}, {"code", c.code}, {"message", message},
                {"frame", c.lateFrame}, {"address", address}, {"status", 0x98}, {"fault", "late-reply"}};
            EXPECT_EQ(nlohmann::json::parse(last, nullptr, false), expected) << r.out;
        }
    }
}

// A production line tells identical adapters apart by their by-path names, which always hold colons.
TEST_F(ZvtoolSend, PortNamesMayHoldColons) {
    test::SimRunner sim;
    const auto link = dir_ / "pci-0000:00:14.0-usb-0:2:1.0-port0";
    std::filesystem::create_symlink(sim.Path(), link);
    for (const std::string& port : {link.string(), link.string() + ":115200,n,8,1"}) {
        SCOPED_TRACE(port);
        const ToolRun r = Zvtool({"send", file_.string(), "--port", port, test::PatientSendOption});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind(port + ": sent " + std::to_string(Frames) + " frames in ", 0), 0u) << r.out;
    }
}

TEST_F(ZvtoolSend, SeveralPortsAtOnceReportTheWorst) {
    DorvatSimOptions refuse;
    refuse.refuseFrame = 50;
    test::SimRunner good, bad(refuse);
    const ToolRun r = Zvtool({"send", file_.string(), "--port", good.Path(), "--port",
                              bad.Path() + ":115200,n,8,1", test::PatientSendOption});
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.out.find(good.Path() + ": sent " + std::to_string(Frames) + " frames"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(bad.Path() + ":115200,n,8,1: frame 50 to 0x"), std::string::npos) << r.err;
    EXPECT_EQ(good.State().frames.size(), static_cast<std::size_t>(Frames));
    EXPECT_EQ(bad.State().frames.size(), 50u);
}

// The bar on a terminal draws every port's line from whichever thread has news, while the other ports'
// threads finish: a silent Dorvat fails on its own thread while the other port's frames redraw the bar.
// ThreadSanitizer runs this as well.
TEST_F(ZvtoolSend, TerminalBarOverSeveralPortsAtOnce) {
    DorvatSimOptions silent;
    silent.noReplyFrom = 1;
    test::SimRunner good, bad(silent);
    SendOptions options;
    options.file = file_;
    options.ports = {good.Path(), bad.Path()};
    options.terminal = true;
    options.firstByteWait = test::PatientFirstByteWait;
    std::ostringstream out, err;
    EXPECT_EQ(SendCommand(options, out, err), ExitNoDevice);
    EXPECT_EQ(out.str().rfind(good.Path() + ": sent " + std::to_string(Frames) + " frames in ", 0), 0u)
        << out.str();
    // Each port's part of the bar is named by its port; a failure clears the line before it is written.
    EXPECT_NE(err.str().find(good.Path() + ":  ["), std::string::npos) << err.str();
    EXPECT_NE(
        err.str().find("\r\033[Kzvtool: " + bad.Path() + ": Dorvat neodpoveda!!!: no reply within 2.4 s"),
        std::string::npos)
        << err.str();
    EXPECT_EQ(good.State().frames.size(), static_cast<std::size_t>(Frames));
}

TEST_F(ZvtoolSend, JsonLinesForOtherPrograms) {
    test::SimRunner sim;
    const ToolRun r =
        Zvtool({"send", file_.string(), "--port", sim.Path(), "--json", test::PatientSendOption});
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

// A file name here is any bytes; the JSON that names it stays valid UTF-8, with U+FFFD for every byte
// (or cut-off sequence) that is not UTF-8.
TEST_F(ZvtoolSend, JsonNamesAFileWhoseNameIsNoUtf8) {
    const std::string odd =
        (dir_ / "Fw_\xC1\xFF\xE2\x82.bin").string();  // C1 never starts UTF-8; E2 82 is cut off
    const std::string shown = (dir_ / "Fw_\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.bin").string();
    std::filesystem::copy_file(file_, odd);
    const std::string missing = (dir_ / "\xFF.bin").string();
    test::SimRunner sim;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string key;       // of the first JSON line
        std::string expected;  // its value, or its start for "error"
    };
    const std::vector<Case> cases = {
        {{"inspect", odd, "--json"}, 0, "file", shown},
        {{"send", odd, "--port", sim.Path(), "--json", test::PatientSendOption}, 0, "file", shown},
        {{"inspect", missing, "--json"}, 1, "error", (dir_ / "\xEF\xBF\xBD.bin").string() + ": "},
        {{"send", missing, "--port", sim.Path(), "--json", test::PatientSendOption},
         1,
         "error",
         (dir_ / "\xEF\xBF\xBD.bin").string() + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ToolRun r = Zvtool(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        std::istringstream lines(r.out);
        std::vector<nlohmann::json> documents;
        for (std::string line; std::getline(lines, line);) {
            // The parser refuses a text that is not UTF-8.
            try {
                documents.push_back(nlohmann::json::parse(line));
            } catch (const nlohmann::json::exception& e) {
                ADD_FAILURE() << e.what() << " in " << line;
            }
        }
        ASSERT_FALSE(documents.empty()) << r.out;
        ASSERT_TRUE(documents[0].contains(c.key)) << r.out;
        const std::string value = documents[0][c.key].get<std::string>();
        if (c.key == "error") {
            EXPECT_EQ(value.substr(0, c.expected.size()), c.expected);
        } else {
            EXPECT_EQ(value, c.expected);
        }
    }
    EXPECT_EQ(sim.State().frames.size(), static_cast<std::size_t>(Frames));
}

}  // namespace
}  // namespace zv
