// The device fault matrix (tests/support/DeviceFaultMatrix.h) through `zvtool send`, end to end over a
// pseudo-terminal with the simulated Dorvat: each row's exit code, its message and exactly the requests
// the Dorvat holds afterwards.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Zvtool.h"
#include "image/AddressPlan.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "platform/Random.h"
#include "sim/UploadCheck.h"
#include "tests/support/DeviceFaultMatrix.h"
#include "tests/support/PatientWait.h"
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

// Slot 0 (20 words, 20 bytes) and slot 16 (8 words) valid, every header at an address of its own, so that
// no request overwrites another: 76 requests, few enough for a slow device.
class DeviceFaults : public testing::Test {
protected:
    static constexpr std::uint32_t Frames = 2 + (3 + 2 + 4 + 3) + (128 + 4 + 3) + 18 * 3;
    static constexpr std::uint32_t Middle = 38;  // slot 9's header, between the two valid slots' requests

    void SetUp() override {
        test::Package p;
        RandomBytes random(23);
        random.Fill(p.image->Bytes());
        for (SlotHeader& header : p.image->headerRegion)
            header.mark = StartUpMark;
        test::MakeValidSlot(p, 0, 20, 20, 1);
        test::MakeValidSlot(p, 16, HighSlotCodeLength, 0, 1);
        test::WritePackageFile(p, file_);
        ASSERT_NO_FATAL_FAILURE(test::LoadForSending(file_, loaded_, wire_));
        ASSERT_EQ(wire_.size(), Frames);
    }

    // How zvtool names a request that failed, its address and slot taken from the expected wire.
    std::string Request(std::uint32_t frame) const {
        char text[96];
        std::snprintf(text, sizeof text, "frame %u to 0x%05X (slot %d)", frame, wire_[frame - 1].address,
                      wire_[frame - 1].slot);
        return text;
    }

    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Fw_Zv410k.bin";
    test::Package loaded_;
    std::vector<test::WireRequest> wire_;
};

TEST_F(DeviceFaults, ZvtoolSendEndsEachFaultWithItsExitCode) {
    for (const test::DeviceFaultRow& row : test::DeviceFaultRows(Frames, Middle)) {
        SCOPED_TRACE(row.name);
        test::SimRunner sim(row.options);
        std::vector<std::string> args = {"send", file_.string(), "--port", sim.Path()};
        if (!row.linksOwnWait) args.push_back(test::PatientSendOption);
        const auto start = Clock::now();
        const ToolRun r = Zvtool(args);
        const auto took = Clock::now() - start;
        const SimEnd end = sim.Stop();
        EXPECT_EQ(r.code, row.zvtoolExit) << r.err;
        switch (row.end) {
            case test::UploadEnd::Sent:
                EXPECT_EQ(r.out.rfind(sim.Path() + ": sent " + std::to_string(Frames) + " frames in ", 0), 0u)
                    << r.out;
                EXPECT_TRUE(CheckUpload(sim.State(), *loaded_.image, *loaded_.directory).Ok());
                break;
            case test::UploadEnd::NoDevice:
                EXPECT_NE(
                    r.err.find("zvtool: " + sim.Path() + ": Dorvat neodpoveda!!!" + row.zvtoolReason + "\n"),
                    std::string::npos)
                    << r.err;
                break;
            case test::UploadEnd::Refused:
                EXPECT_NE(r.err.find("zvtool: " + sim.Path() + ": " + Request(row.failingFrame) +
                                     row.zvtoolReason + "\n"),
                          std::string::npos)
                    << r.err;
                break;
        }
        EXPECT_TRUE(test::HoldsExactly(sim.State(), wire_, row.received, row.refusedFrame));
        if (row.options.hangUpAfter != 0) {
            EXPECT_EQ(end, SimEnd::HungUp);
            // About a second at most; bounded generously for a loaded machine, against a hang.
            EXPECT_LT(took, 5s);
        }
    }
}

TEST_F(DeviceFaults, ZvtoolSendCannotOpenAPortThatVanished) {
    std::string path;
    int reserved = -1;
    {
        test::SimRunner gone;
        path = gone.Path();
        // Held open, the pseudo-terminal's number cannot go to another test's simulator meanwhile, while its
        // device file goes with the master side.
        reserved = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reserved, 0);
    }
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
    ::close(reserved);
}

}  // namespace
}  // namespace zv
