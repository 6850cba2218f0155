/*
 * Runs RunUpload through a FrameLink on a port opened from a simulated device (SimRunner), then
 * checks the frames the device recorded, the memory it was left with and what the observer was
 * told. Upload bundles a test package, a second image handed to RunUpload as its copy, and a
 * Recorder; its To opens a fresh port on each call. Addresses and Memory read a SimState back as a
 * frame-address sequence and a byte slice. The package must be filled (MakeValidSlot, directory
 * edits) before To runs, since RunUpload reads it then.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "link/Upload.h"
#include "tests/support/PatientWait.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SimRunner.h"
#include "tests/support/UploadWire.h"

namespace zv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records what the upload reports.
struct Recorder : UploadObserver {
    // Each entry is "title|state", one per SlotStarted call, so the count also shows how many
    // slots started.
    std::vector<std::string> titles;
    // Overwritten on each FrameDone, so after a run they hold the last progress report.
    int lastDone = 0, total = 0;
    int finished = 0;
    void SlotStarted(int, std::string_view title, std::string_view state) override {
        titles.push_back(std::string(title) + "|" + std::string(state));
    }
    void FrameDone(int done, int all) override { lastDone = done, total = all; }
    void Finished(const UploadResult&) override { ++finished; }
};

// The tests show the last two as the refusal box's text and caption; the first appears as the
// state in SlotStarted titles.
const UploadTexts Texts{"sending", "refused", "caption"};

// These tests are about what an upload sends, not about when: the link waits patiently for each reply.
struct Upload {
    test::Package package;
    // Passed as RunUpload's copy argument; no test here reads it back.
    std::unique_ptr<FirmwareImage> copy = std::make_unique<FirmwareImage>();
    Recorder recorder;

    // A new port per call lets TwoUploadsSendTheSameAddresses run twice against one simulator,
    // which keeps its records across both.
    UploadResult To(test::SimRunner& sim, std::chrono::milliseconds wait = test::PatientFirstByteWait) {
        auto port = sim.OpenPort();
        FrameLink link(port.get());
        link.SetFirstByteWait(wait);
        return RunUpload(link, *package.image, *package.directory, *copy, Texts, recorder);
    }
};

std::vector<std::uint32_t> Addresses(const SimState& state) {
    std::vector<std::uint32_t> out;
    for (const SimFrame& f : state.frames)
        out.push_back(f.command == EndCommand ? 0xFFFFFFFF : f.address);
    return out;
}

Bytes Memory(const SimState& state, std::uint32_t address, std::size_t count) {
    // No bounds check: address + count must lie within state.memory.
    return Bytes(state.memory.begin() + address, state.memory.begin() + address + count);
}

TEST(Upload, SendsTheSeventyFramesOfOneSmallSlot) {
    Upload u;
    test::MakeValidSlot(u.package, 0, 10, 20, 1);
    test::SimRunner sim;
    const UploadResult result = u.To(sim);
    EXPECT_EQ(result.outcome, UploadOutcome::Done) << test::HowItFailed(result);
    EXPECT_EQ(result.framesSent, 70);
    EXPECT_EQ(result.totalFrames, 70);
    EXPECT_EQ(u.recorder.lastDone, 70);
    EXPECT_EQ(u.recorder.finished, 1);
    ASSERT_EQ(u.recorder.titles.size(), 1u);
    EXPECT_EQ(u.recorder.titles[0], "PROG00    221209|sending");

    const SimState state = sim.State();
    const auto& dir = *u.package.directory;
    // Expected order: an opening end frame, 2 code frames (10 words, 20 bytes, sent as 32), 2 data
    // frames, 4 config frames, then 3 frames of 16 bytes for each slot's 48-byte header across
    // every slot, and a closing end frame.
    std::vector<std::uint32_t> expected = {0xFFFFFFFF};
    for (int j = 0; j < 2; ++j)
        expected.push_back(static_cast<std::uint32_t>(dir.codeAddress[0] + 16 * j));
    // Data, config and header addresses go up by HighSlotBase; code addresses in this slot do not.
    for (int j = 0; j < 2; ++j)
        expected.push_back(static_cast<std::uint32_t>(dir.dataAddress[0] + HighSlotBase + 16 * j));
    for (int j = 0; j < 4; ++j)
        expected.push_back(static_cast<std::uint32_t>(dir.configAddress[0] + HighSlotBase + 16 * j));
    for (int k = 0; k < SlotCount; ++k) {
        for (int j = 0; j < 3; ++j)
            expected.push_back(static_cast<std::uint32_t>(dir.headerAddress[k] + HighSlotBase + 16 * j));
    }
    expected.push_back(0xFFFFFFFF);
    EXPECT_EQ(Addresses(state), expected);
    // The opening and the closing end frame.
    EXPECT_EQ(state.endFrames, 2u);
    // Words 10 to 15 beyond the length go too: requests are whole.
    const auto* code = reinterpret_cast<const std::uint8_t*>(u.package.image->codeRegion[0].data());
    EXPECT_EQ(Memory(state, dir.codeAddress[0], 32), Bytes(code, code + 32));
}

TEST(Upload, PlacesSlotsByTheAddressRules) {
    Upload u;
    auto& dir = *u.package.directory;
    test::MakeValidSlot(u.package, 3, 16, 16, 1);
    test::MakeValidSlot(u.package, 16, 8, 0, 1);
    // Each address is set in both directory and header so the two agree. Worked from the
    // expectations below: 0x30000 + HighSlotBase lands at 0x4C000 and 0x32000 at 0x4E000, so
    // HighSlotBase is 0x1C000, while code at 0x10000 stays put.
    dir.codeAddress[3] = u.package.image->headerRegion[3].codeAddress = 0x10000;
    dir.dataAddress[3] = u.package.image->headerRegion[3].dataAddress = 0x30000;
    dir.configAddress[3] = 0x31000;
    dir.headerAddress[3] = 0x31460;
    dir.codeAddress[16] = u.package.image->headerRegion[16].codeAddress = 0x32000;
    dir.headerAddress[16] = 0x31C00;
    dir.headerAddress[5] = 0x31400;  // an empty slot
    // Slot 5 is marked empty, so its header is sent byte for byte without any address shift.
    u.package.image->headerRegion[5].mark = LoadedEmptyMark;
    u.package.image->headerRegion[5].processor = 0x77;
    test::SimRunner sim;
    const UploadResult result = u.To(sim);
    ASSERT_EQ(result.outcome, UploadOutcome::Done) << test::HowItFailed(result);
    const SimState state = sim.State();
    const auto* code3 = reinterpret_cast<const std::uint8_t*>(u.package.image->codeRegion[3].data());
    EXPECT_EQ(Memory(state, 0x10000, 32), Bytes(code3, code3 + 32));
    EXPECT_EQ(Memory(state, 0x4C000, 16),
              Bytes(u.package.image->dataRegion[3].begin(), u.package.image->dataRegion[3].begin() + 16));
    const auto* config3 = reinterpret_cast<const std::uint8_t*>(u.package.image->configRegion[3].data());
    EXPECT_EQ(Memory(state, 0x4D000, 64), Bytes(config3, config3 + 64));
    const auto* code16 = reinterpret_cast<const std::uint8_t*>(u.package.image->codeRegion[16].data());
    EXPECT_EQ(Memory(state, 0x4E000, 16), Bytes(code16, code16 + 16));
    // The headers carry the addresses as sent; the image keeps its own.
    SlotHeader sent16{};
    // Reads the 48 header bytes as they arrived, to compare the addresses written into them.
    std::memcpy(&sent16, &state.memory[0x31C00 + HighSlotBase], 48);
    EXPECT_EQ(sent16.codeAddress, 0x4E000);
    EXPECT_EQ(sent16.dataAddress, u.package.image->headerRegion[16].dataAddress + HighSlotBase);
    SlotHeader sent3{};
    std::memcpy(&sent3, &state.memory[0x31460 + HighSlotBase], 48);
    EXPECT_EQ(sent3.codeAddress, 0x10000);
    EXPECT_EQ(sent3.dataAddress, 0x4C000);
    EXPECT_EQ(u.package.image->headerRegion[16].codeAddress, 0x32000);
    // An empty slot's header goes as it is.
    EXPECT_EQ(Memory(state, 0x4D400, 48), Bytes(u.package.image->headerRegion[5].Bytes().begin(),
                                                u.package.image->headerRegion[5].Bytes().end()));
}

TEST(Upload, RegionCrossingA64KiBBoundaryLandsWhereItBelongs) {
    Upload u;
    test::MakeValidSlot(u.package, 1, 16384, 0, 1);
    // i * 3 + 1 gives each word its own value, so a chunk written at the wrong offset shows in the
    // comparison.
    for (int i = 0; i < 16384; ++i)
        u.package.image->codeRegion[1][i] = static_cast<std::uint16_t>(i * 3 + 1);
    // 16384 words are 32768 bytes, from 0x1C000 to 0x24000, crossing 0x20000.
    u.package.directory->codeAddress[1] = u.package.image->headerRegion[1].codeAddress =
        0x1C000;  // to 0x24000
    for (int k = 0; k < SlotCount; ++k)
        u.package.directory->headerAddress[k] = 0x31400 + 48 * k;
    u.package.directory->configAddress[1] = 0x31000;
    test::SimRunner sim;
    const UploadResult result = u.To(sim);
    ASSERT_EQ(result.outcome, UploadOutcome::Done) << test::HowItFailed(result);
    const SimState state = sim.State();
    const auto* code = reinterpret_cast<const std::uint8_t*>(u.package.image->codeRegion[1].data());
    EXPECT_EQ(Memory(state, 0x1C000, 32768), Bytes(code, code + 32768));
}

TEST(Upload, RefusalStopsAtOnceWithoutAnEndFrame) {
    // Frame 2 is the first after the opening end frame; 69 is the last before the closing one (of
    // 70).
    for (std::uint32_t refused : {2u, 40u, 69u}) {
        SCOPED_TRACE(refused);
        Upload u;
        test::MakeValidSlot(u.package, 0, 10, 20, 1);
        DorvatSimOptions options;
        options.refuseFrame = refused;
        options.refuseStatus = 0x07;
        test::SimRunner sim(options);
        const UploadResult result = u.To(sim);
        EXPECT_EQ(result.outcome, UploadOutcome::Refused) << test::HowItFailed(result);
        EXPECT_EQ(result.failedFrame, static_cast<int>(refused));
        EXPECT_EQ(result.status, 0x07);
        EXPECT_EQ(result.boxText, "refused");
        EXPECT_EQ(result.boxCaption, "caption");
        const SimState state = sim.State();
        // Frames are counted from 1, so the refused frame is the last one recorded; endFrames of 1
        // means only the opening end frame went.
        EXPECT_EQ(state.frames.size(), refused);
        EXPECT_EQ(state.endFrames, 1u);
        EXPECT_EQ(result.failedAddress, state.frames.back().address);
    }
}

TEST(Upload, NoDeviceSendsOneEndFrameOnly) {
    Upload u;
    test::MakeValidSlot(u.package, 0, 10, 20, 1);
    DorvatSimOptions options;
    // The device stays silent from its first frame, so only the opening end frame is ever sent.
    options.noReplyFrom = 1;
    test::SimRunner sim(options);
    // Silence needs no patience.
    const UploadResult result = u.To(sim, ReplyFirstByteWait);
    EXPECT_EQ(result.outcome, UploadOutcome::NoDevice);
    // These box texts are not taken from Texts, unlike the refusal's.
    EXPECT_EQ(result.boxText, "Dorvat neodpoveda!!!");
    EXPECT_EQ(result.boxCaption, "Info");
    EXPECT_EQ(result.framesSent, 1);
    EXPECT_EQ(sim.State().frames.size(), 1u);
}

TEST(Upload, TwoUploadsSendTheSameAddresses) {
    Upload u;
    test::MakeValidSlot(u.package, 17, 100, 30, 1);
    test::SimRunner sim;
    for (int i = 0; i < 2; ++i) {
        const UploadResult result = u.To(sim);
        ASSERT_EQ(result.outcome, UploadOutcome::Done) << test::HowItFailed(result);
    }
    const auto addresses = Addresses(sim.State());
    // Both runs go to the same simulator, so its records hold the first run's frames followed by
    // the second's.
    ASSERT_EQ(addresses.size() % 2, 0u);
    const std::size_t half = addresses.size() / 2;
    EXPECT_EQ(std::vector<std::uint32_t>(addresses.begin(), addresses.begin() + half),
              std::vector<std::uint32_t>(addresses.begin() + half, addresses.end()));
}

TEST(Upload, TwoPortsInParallelEachGetTheWholePackage) {
    const test::Package package = test::MixedFullPackage(8);
    test::SimRunner a, b;
    auto portA = a.OpenPort(), portB = b.OpenPort();
    auto copyA = std::make_unique<FirmwareImage>(), copyB = std::make_unique<FirmwareImage>();
    UploadResult ra, rb;
    // What is under test is that two links keep apart, not how soon the replies come.
    const auto upload = [&](SerialPort& port, FirmwareImage& copy) {
        FrameLink link(&port);
        link.SetFirstByteWait(test::PatientFirstByteWait);
        UploadObserver quiet;
        return RunUpload(link, *package.image, *package.directory, copy, Texts, quiet);
    };
    // ra and rb are each written by one thread only and are read only after join.
    std::thread second([&] { rb = upload(*portB, *copyB); });
    ra = upload(*portA, *copyA);
    second.join();
    EXPECT_EQ(ra.outcome, UploadOutcome::Done) << test::HowItFailed(ra);
    EXPECT_EQ(rb.outcome, UploadOutcome::Done) << test::HowItFailed(rb);
    // Each Dorvat holds exactly the package: the requests worked out from the directory and headers alone.
    const auto wire = test::ExpectedRequests(*package.image, *package.directory);
    EXPECT_EQ(ra.framesSent, static_cast<int>(wire.size()));
    EXPECT_EQ(rb.framesSent, static_cast<int>(wire.size()));
    EXPECT_TRUE(test::HoldsExactly(a.State(), wire, wire.size()));
    EXPECT_TRUE(test::HoldsExactly(b.State(), wire, wire.size()));
}

}  // namespace
}  // namespace zv
