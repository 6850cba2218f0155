// The device fault matrix of `zvtool send`: every way the Dorvat, the cable or the port lets an upload
// down, end to end over a pseudo-terminal with the simulated Dorvat. Each row gives the exit code, the
// message and exactly the requests the Dorvat holds afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Zvtool.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "platform/Random.h"
#include "sim/UploadCheck.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SimRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadWire.h"
#include "tests/support/ZvtoolRunner.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::ToolRun;
using test::Zvtool;

DorvatSimOptions Sim(const std::function<void(DorvatSimOptions&)>& set) {
    DorvatSimOptions options;
    set(options);
    return options;
}

// Slot 0 (20 words, 20 bytes) and slot 16 (8 words) valid, every header at an address of its own, so that
// no request overwrites another: 76 requests, few enough for a slow device.
class DeviceFaults : public testing::Test {
protected:
    static constexpr std::uint32_t Frames = 2 + (3 + 2 + 4 + 3) + (1 + 4 + 3) + 18 * 3;
    static constexpr std::uint32_t Middle = 38;  // slot 9's header, between the two valid slots' requests

    void SetUp() override {
        test::Package p;
        RandomBytes random(23);
        random.Fill(p.image->Bytes());
        for (SlotHeader& header : p.image->headerRegion)
            header.mark = StartUpMark;
        test::MakeValidSlot(p, 0, 20, 20, 1);
        test::MakeValidSlot(p, 16, 8, 0, 1);
        for (int k = 0; k < SlotCount; ++k)
            p.directory->headerAddress[k] = 0x31400 + 48 * k;
        test::WritePackageFile(p, file_);
        // What zvtool sends is what it loads into a fresh image.
        InputFile in;
        ASSERT_TRUE(in.Open(file_));
        ASSERT_TRUE(LoadPackage(in, *loaded_.image, *loaded_.directory).Ready());
        wire_ = test::ExpectedRequests(*loaded_.image, *loaded_.directory);
        ASSERT_EQ(wire_.size(), Frames);
    }

    // The line zvtool prints for a request that failed, its address taken from the expected wire.
    std::string Refused(std::uint32_t frame, int slot, unsigned status) const {
        char text[96];
        std::snprintf(text, sizeof text, "frame %u to 0x%05X (slot %d) refused with status 0x%02X", frame,
                      wire_[frame - 1].address, slot, status);
        return text;
    }

    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Fw_Zv410k.bin";
    test::Package loaded_;
    std::vector<test::WireRequest> wire_;
};

TEST_F(DeviceFaults, ZvtoolSendEndsEachFaultWithItsExitCode) {
    struct Case {
        const char* name;
        DorvatSimOptions options;
        int code;
        std::string text;      // the message after "zvtool: PORT: ", or the summary after "PORT: "
        std::size_t received;  // requests the Dorvat received, the failing one included
        std::uint32_t refused = 0;
    };
    const std::string sent = "sent " + std::to_string(Frames) + " frames in ";
    const std::vector<Case> cases = {
        {"no reply at all", Sim([](auto& o) { o.noReplyFrom = 1; }), 4, "Dorvat neodpoveda!!! (status 0x80)",
         1},
        {"no reply from a middle request on", Sim([](auto& o) { o.noReplyFrom = Middle; }), 5,
         Refused(Middle, 9, 0x80), Middle},
        // Nobody examines the final end frame's reply.
        {"no reply to the final end frame", Sim([](auto& o) { o.noReplyFrom = Frames; }), 0, sent, Frames},
        {"the presence end frame refused", Sim([](auto& o) { o.refuseFrame = 1; }), 4,
         "Dorvat neodpoveda!!! (status 0x03)", 1, 1},
        {"the first write request refused", Sim([](auto& o) { o.refuseFrame = 2; }), 5, Refused(2, 0, 0x03),
         2, 2},
        {"a middle request refused", Sim([](auto& o) {
             o.refuseFrame = Middle;
             o.refuseStatus = 0x07;
         }),
         5, Refused(Middle, 9, 0x07), Middle, Middle},
        {"the last write request refused", Sim([](auto& o) { o.refuseFrame = Frames - 1; }), 5,
         Refused(Frames - 1, 19, 0x03), Frames - 1, Frames - 1},
        {"the final end frame refused", Sim([](auto& o) { o.refuseFrame = Frames; }), 0, sent, Frames,
         Frames},
        {"a bad checksum", Sim([](auto& o) { o.badChecksumFrame = Middle; }), 5, Refused(Middle, 9, 0x98),
         Middle},
        {"a short reply", Sim([](auto& o) { o.shortReplyFrame = Middle; }), 5, Refused(Middle, 9, 0x86),
         Middle},
        {"the sync byte alone", Sim([](auto& o) {
             o.shortReplyFrame = Middle;
             o.shortReplyCount = 1;
         }),
         5, Refused(Middle, 9, 0x80), Middle},
        {"garbage before the first reply", Sim([](auto& o) { o.garbageFrame = 1; }), 0, sent, Frames},
        {"garbage before the first write's reply", Sim([](auto& o) { o.garbageFrame = 2; }), 0, sent, Frames},
        {"much garbage before a middle reply", Sim([](auto& o) {
             o.garbageFrame = Middle;
             o.garbageCount = SimMaxGarbage;
         }),
         0, sent, Frames},
        {"garbage before the last write's reply", Sim([](auto& o) { o.garbageFrame = Frames - 1; }), 0, sent,
         Frames},
        {"garbage before the final end frame's reply", Sim([](auto& o) { o.garbageFrame = Frames; }), 0, sent,
         Frames},
        // A reply's first byte must come within 40 ms of the request; a delay nearer that limit would
        // fail whenever a loaded machine is slow to schedule the simulator.
        {"a slow device, replies 10 ms late", Sim([](auto& o) { o.delay = 10ms; }), 0, sent, Frames},
        // The search for the first byte gives up after 40 ms; the read of 23 bytes after it then takes
        // the reply's first 23 bytes, which do not sum to 0.
        {"replies 400 ms late", Sim([](auto& o) { o.delay = 400ms; }), 4,
         "Dorvat neodpoveda!!! (status 0x98)", 1},
        {"the Dorvat hangs up after the presence end frame", Sim([](auto& o) { o.hangUpAfter = 1; }), 5,
         Refused(2, 0, 0x80), 1},
        {"the Dorvat hangs up in the middle", Sim([](auto& o) { o.hangUpAfter = Middle; }), 5,
         Refused(Middle + 1, 9, 0x80), Middle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimRunner sim(c.options);
        const auto start = Clock::now();
        const ToolRun r = Zvtool({"send", file_.string(), "--port", sim.Path()});
        const auto took = Clock::now() - start;
        const SimEnd end = sim.Stop();
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.out.rfind(sim.Path() + ": " + c.text, 0), 0u) << r.out;
            EXPECT_TRUE(CheckUpload(sim.State(), *loaded_.image, *loaded_.directory).Ok());
        } else {
            EXPECT_NE(r.err.find("zvtool: " + sim.Path() + ": " + c.text + "\n"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(test::HoldsExactly(sim.State(), wire_, c.received, c.refused));
        if (c.options.hangUpAfter != 0) {
            EXPECT_EQ(end, SimEnd::HungUp);
            // About a second at most; bounded generously for a loaded machine, against a hang.
            EXPECT_LT(took, 5s);
        }
    }
}

TEST_F(DeviceFaults, ZvtoolSendCannotOpenAPortThatVanished) {
    test::SimRunner gone;
    const std::string path = gone.Path();
    // The pseudo-terminal's device file goes with its master side.
    gone.Stop();
    struct Case {
        const char* name;
        std::string port;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no such device", (dir_ / "ttyNone").string(), "ttyNone: No such file or directory"},
        {"a pseudo-terminal whose Dorvat went away", path, path + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = Zvtool({"send", file_.string(), "--port", c.port});
        EXPECT_EQ(r.code, 6);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_TRUE(test::HoldsExactly(gone.State(), wire_, 0));
}

}  // namespace
}  // namespace zv
