// The frame link and the upload over a port with a scripted Dorvat in the same process: what they put
// on the wire and how they take each kind of reply, on every system the program is built for.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "link/FrameLink.h"
#include "link/Upload.h"
#include "tests/support/FakeDevicePort.h"
#include "tests/support/SampleImages.h"
#include "tests/support/UploadWire.h"

namespace zv {
namespace {

using test::FakeDevicePort;
using Bytes = FakeDevicePort::Bytes;

TEST(LinkOverAFakePort, FirstEndFrameIsAllZeroBehindItsHeader) {
    FakeDevicePort port;
    FrameLink link(&port);
    link.SendEndFrame();
    EXPECT_EQ(link.Status(), 0);
    Bytes expected = {0xAA, 0x55, 0x01, 0x0F, 0x0F};
    expected.resize(23, 0x00);
    expected.push_back(0xE2);
    ASSERT_EQ(port.Requests().size(), 1u);
    EXPECT_EQ(port.Requests()[0], expected);
}

// The status byte is what the users test; the fault beside it tells apart what one status stands for.
TEST(LinkOverAFakePort, EveryKindOfReplyEndsInItsStatusByteAndFault) {
    struct Case {
        const char* name;
        Bytes reply;
        int result;
        std::uint8_t status;
        LinkFault fault;
        int silentReads = 0;
        bool lineFailed = false;
    };
    Bytes badSum = FakeDevicePort::Reply(0);
    badSum[10] ^= 0x01;
    Bytes garbageFirst = {0x00, 0x13, 0x55};
    const Bytes good = FakeDevicePort::Reply(0);
    garbageFirst.insert(garbageFirst.end(), good.begin(), good.end());
    // Read one byte out of step, a reply sums to 0 exactly when its checksum byte is 0: a Dorvat whose
    // replies end in 0 (byte 22, which nobody reads, makes it so) would pass for one that refused with
    // status 0x01, its device address.
    Bytes endsInZero = good;
    endsInZero[22] = FrameChecksum(std::span(endsInZero).first(22));
    endsInZero[23] = FrameChecksum(std::span(endsInZero).first(23));
    const Case cases[] = {
        {"accepted", FakeDevicePort::Reply(0), 1, 0x00, LinkFault::None},
        {"refused", FakeDevicePort::Reply(0x03), 1, 0x03, LinkFault::Refused},
        {"silence", {}, 0, StatusNoReply, LinkFault::NoReply},
        {"a line that failed", {}, 0, StatusNoReply, LinkFault::LineFailed, 0, true},
        {"five bytes after the sync byte", Bytes(good.begin(), good.begin() + 6), 0, 0x86,
         LinkFault::ShortReply},
        {"the sync byte alone", {FrameSync0}, 0, StatusNoReply, LinkFault::ShortReply},
        {"bad checksum", badSum, 0, StatusBadChecksum, LinkFault::BadChecksum},
        {"accepted, checksum byte 0", endsInZero, 1, 0x00, LinkFault::None},
        // The search met silence: whatever comes after it began too late.
        {"a late reply, its own checksum byte", good, 0, StatusBadChecksum, LinkFault::LateReply, 1},
        {"a late reply, checksum byte 0", endsInZero, 0, StatusBadChecksum, LinkFault::LateReply, 1},
        {"a late reply that breaks off", Bytes(good.begin(), good.begin() + 6), 0, StatusBadChecksum,
         LinkFault::LateReply, 1},
        {"garbage before the reply", garbageFirst, 1, 0x00, LinkFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevicePort port([&](auto, int) { return c.reply; });
        port.silentReads = c.silentReads;
        port.lineFailed = c.lineFailed;
        FrameLink link(&port);
        link.Frame().command = EndCommand;
        link.Frame().lengthAndPage = FrameLengthValue;
        EXPECT_EQ(link.SendFrame(1), c.result);
        EXPECT_EQ(link.Status(), c.status);
        EXPECT_EQ(link.Fault(), c.fault);
    }
}

// What is left of a late reply is read away before the next request: a checksum byte 0xAA left behind
// would pass for the first byte of the next reply, which would then be read one byte out of step.
TEST(LinkOverAFakePort, TheNextRequestAfterALateReplyIsReadWhole) {
    Bytes endsInAA = FakeDevicePort::Reply(0);
    endsInAA[22] = static_cast<std::uint8_t>(FrameChecksum(std::span(endsInAA).first(22)) - FrameSync0);
    endsInAA[23] = FrameChecksum(std::span(endsInAA).first(23));
    ASSERT_EQ(endsInAA[23], FrameSync0);
    FakeDevicePort port([&](auto, int) { return endsInAA; });
    port.silentReads = 1;
    FrameLink link(&port);
    link.SendEndFrame();
    EXPECT_EQ(link.Status(), StatusBadChecksum);
    EXPECT_EQ(link.Fault(), LinkFault::LateReply);
    link.SendEndFrame();
    EXPECT_EQ(link.Status(), 0x00);
    EXPECT_EQ(link.Fault(), LinkFault::None);
    EXPECT_EQ(Bytes(link.Reply().bytes.begin(), link.Reply().bytes.end()), endsInAA);
}

TEST(UploadOverAFakePort, StoresEveryHeaderAboveTheHighSlotBase) {
    test::Package package;
    test::MakeValidSlot(package, 0, 10, 20, 1);
    test::MakeValidSlot(package, 3, 100, 16, 7);
    FakeDevicePort port;
    FrameLink link(&port);
    auto copy = std::make_unique<FirmwareImage>();
    UploadObserver quiet;
    const UploadResult result =
        RunUpload(link, *package.image, *package.directory, *copy, {"sending", "refused", "caption"}, quiet);
    EXPECT_EQ(result.outcome, UploadOutcome::Done);
    const std::size_t frames = test::ExpectedRequests(*package.image, *package.directory).size();
    EXPECT_EQ(port.Requests().size(), frames);
    EXPECT_EQ(static_cast<std::size_t>(result.totalFrames), frames);
    // Where the Dorvat keeps what the address plan numbers from 0; a valid slot's header carries its data
    // address there (and its code address too from slot 16 on). Unnamed slots take no space, as a build
    // places them: their headers lie where the next slot's does, which is written after them and stays.
    constexpr std::int32_t Base = 0x1C000;
    std::set<std::int32_t> written;
    for (int k = SlotCount - 1; k >= 0; --k) {
        SCOPED_TRACE(k);
        if (!written.insert(package.directory->headerAddress[k]).second) continue;
        SlotHeader header = package.image->headerRegion[k];
        if (header.IsValid()) header.dataAddress += Base;
        const auto at = static_cast<std::uint32_t>(package.directory->headerAddress[k] + Base);
        for (int i = 0; i < SlotHeaderSize; ++i)
            ASSERT_EQ(port.Memory().at((at + i) & 0xFFFFF), header.Bytes()[i]) << i;
    }
}

TEST(UploadOverAFakePort, RefusalStopsAtOnce) {
    const test::Package package = test::MixedFullPackage(6);
    FakeDevicePort port([](auto, int number) { return FakeDevicePort::Reply(number == 20 ? 0x03 : 0); });
    FrameLink link(&port);
    auto copy = std::make_unique<FirmwareImage>();
    UploadObserver quiet;
    const UploadResult result =
        RunUpload(link, *package.image, *package.directory, *copy, {"sending", "refused", "caption"}, quiet);
    EXPECT_EQ(result.outcome, UploadOutcome::Refused);
    EXPECT_EQ(result.failedFrame, 20);
    EXPECT_EQ(result.status, 0x03);
    EXPECT_EQ(port.Requests().size(), 20u);
}

}  // namespace
}  // namespace zv
