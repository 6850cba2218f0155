#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "link/FrameLink.h"
#include "platform/PseudoTerminal.h"
#include "platform/SystemCalls.h"
#include "tests/support/PatientWait.h"
#include "tests/support/SimRunner.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

double Ms(std::chrono::microseconds t) {
    return std::chrono::duration<double, std::milli>(t).count();
}

Bytes FrameBytes(FrameLink& link) {
    return Bytes(link.Frame().Bytes().begin(), link.Frame().Bytes().end());
}

TEST(FrameLink, FirstEndFrameIsAllZeroBehindItsHeader) {
    test::SimRunner sim;
    auto port = sim.OpenPort();
    FrameLink link(port.get());
    link.SetFirstByteWait(test::PatientFirstByteWait);
    link.SendEndFrame();
    EXPECT_EQ(link.Status(), 0);
    Bytes expected = {0xAA, 0x55, 0x01, 0x0F, 0x0F};
    expected.resize(23, 0x00);
    expected.push_back(0xE2);
    EXPECT_EQ(FrameBytes(link), expected);
    const SimState state = sim.State();
    ASSERT_EQ(state.frames.size(), 1u);
    EXPECT_EQ(state.frames[0].command, EndCommand);
    EXPECT_EQ(state.endFrames, 1u);
}

TEST(FrameLink, WriteRequestCarriesThePageInByte4) {
    test::SimRunner sim;
    auto port = sim.OpenPort();
    FrameLink link(port.get());
    link.SetFirstByteWait(test::PatientFirstByteWait);
    std::array<std::uint8_t, 16> data{};
    for (int i = 0; i < 16; ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    link.SendWrite(0x4D010, data);
    EXPECT_EQ(link.Status(), 0);
    const Bytes frame = FrameBytes(link);
    EXPECT_EQ(frame[3], WriteCommand);
    EXPECT_EQ(frame[4], 0x4F);
    EXPECT_EQ(frame[5], 0xD0);
    EXPECT_EQ(frame[6], 0x10);
    EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 23), Bytes(data.begin(), data.end()));
    const SimState state = sim.State();
    EXPECT_EQ(Bytes(state.memory.begin() + 0x4D010, state.memory.begin() + 0x4D020),
              Bytes(data.begin(), data.end()));
    // Byte 4 is rewritten by each call: the next end frame is back on page 0 only if the user says so.
    link.SendEndFrame();
    EXPECT_EQ(FrameBytes(link)[4], 0x4F);
}

TEST(FrameLink, EveryFailureEndsInAStatusByte) {
    struct Case {
        const char* name;
        DorvatSimOptions options;
        int result;
        std::uint8_t status;
    };
    DorvatSimOptions shortReply, badSum, refused, garbage, silent;
    shortReply.shortReplyFrame = 2;
    shortReply.shortReplyCount = 6;  // the sync byte and 5 more
    badSum.badChecksumFrame = 2;
    refused.refuseFrame = 2;
    refused.refuseStatus = 0x03;
    garbage.garbageFrame = 2;
    garbage.garbageCount = 7;
    silent.noReplyFrom = 2;
    const std::vector<Case> cases = {
        {"five bytes after the sync byte", shortReply, 0, 0x86},
        {"a bad sum", badSum, 0, 0x98},
        {"a correct reply with status 3", refused, 1, 0x03},
        {"garbage before the reply", garbage, 1, 0x00},
        {"no reply", silent, 0, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimRunner sim(c.options);
        auto port = sim.OpenPort();
        FrameLink link(port.get());
        link.SetFirstByteWait(test::PatientFirstByteWait);
        link.SendEndFrame();
        ASSERT_EQ(link.Status(), 0);
        link.Frame().command = WriteCommand;
        link.Frame().lengthAndPage = FrameLengthValue;
        EXPECT_EQ(link.SendFrame(1), c.result);
        EXPECT_EQ(link.Status(), c.status);
    }
}

// A reply that begins after the 40 ms the link waits for its first byte is late, whatever its bytes. Read
// one byte late, the reply of a Dorvat whose checksum byte is 0 sums to 0 and carries the device address 1
// where the status belongs; it is late all the same, never a refusal. What is left of it is read away, so
// that the next request's reply is read whole (a leftover 0xAA would pass for its first byte). A reply in
// time whose checksum byte is 0 is taken.
TEST(FrameLink, AReplyThatBeginsLateIsLateWhateverItsChecksumByte) {
    struct Case {
        const char* name;
        std::uint32_t lateFrame;  // 1: the first end frame; 2: the write request after it; 0: none
        std::optional<std::uint8_t> checksum;
        std::uint8_t status;
        LinkFault fault;
    };
    const Case cases[] = {
        {"the first end frame, 250 ms late, checksum byte 0", 1, 0x00, StatusBadChecksum,
         LinkFault::LateReply},
        {"the first end frame, 250 ms late, its own checksum byte", 1, std::nullopt, StatusBadChecksum,
         LinkFault::LateReply},
        {"a write request, 250 ms late, checksum byte 0", 2, 0x00, StatusBadChecksum, LinkFault::LateReply},
        {"a write request, 250 ms late, its own checksum byte", 2, std::nullopt, StatusBadChecksum,
         LinkFault::LateReply},
        {"a write request, 250 ms late, checksum byte 0xAA", 2, 0xAA, StatusBadChecksum,
         LinkFault::LateReply},
        {"in time, checksum byte 0", 0, 0x00, 0x00, LinkFault::None},
    };
    const std::array<std::uint8_t, FrameDataSize> data{1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DorvatSimOptions options;
        options.lateFrame = c.lateFrame;
        options.lateBy = test::LateReplyDelay;
        options.replyChecksum = c.checksum;
        test::SimRunner sim(options);
        auto port = sim.OpenPort();
        // The request under test has the link's own 40 ms; the others wait as long as a busy machine needs.
        FrameLink link(port.get());
        if (c.lateFrame == 2) {
            link.SetFirstByteWait(test::PatientFirstByteWait);
            link.SendEndFrame();
            ASSERT_EQ(link.Status(), 0) << "the end frame, after " << Ms(link.ReplyTime()) << " ms";
            link.SetFirstByteWait(ReplyFirstByteWait);
            link.SendWrite(0x4D010, data);
        } else {
            link.SendEndFrame();
        }
        EXPECT_EQ(link.Status(), c.status) << "after " << Ms(link.ReplyTime()) << " ms";
        EXPECT_EQ(link.Fault(), c.fault);
        if (c.lateFrame != 0) {
            // The search waited its 40 ms from the write before the reply came.
            EXPECT_GE(link.ReplyTime(), ReplyFirstByteWait);
        }
        link.SetFirstByteWait(test::PatientFirstByteWait);
        link.SendEndFrame();
        EXPECT_EQ(link.Status(), 0) << "the next request, after " << Ms(link.ReplyTime()) << " ms";
        EXPECT_EQ(link.Fault(), LinkFault::None);
        EXPECT_EQ(link.Reply().bytes[0], FrameSync0);
        EXPECT_EQ(sim.State().skippedBytes, 0u);
    }
}

// About half a second of silence by the port's own clock: the search for the first byte (40 ms), then the
// read of the other 23 bytes (480 ms). The clock moves only while a poll for a reply waits, so the bound
// holds however slow the machine is.
TEST(FrameLink, GivesUpOnASilentLine) {
    std::string error;
    auto pty = OpenPseudoTerminal(&error);
    ASSERT_TRUE(pty) << error;
    PortOpen opened = OpenSerialPort(pty->slavePath, "115200,n,8,1");
    ASSERT_TRUE(opened.Ok()) << opened.message;
    FrameLink link(opened.port.get());

    const SystemCalls system = SystemCallsOfThisSystem();
    const auto start = system.now();
    auto now = start;
    SystemCalls calls = system;
    calls.poll = [&](NativeHandle fd, unsigned events, unsigned& found, int timeoutMs) {
        if ((events & WaitReadable) == 0) return system.poll(fd, events, found, timeoutMs);
        const int ready = system.poll(fd, events, found, 0);
        if (ready != 0) return ready;
        if (timeoutMs < 0) {
            ADD_FAILURE() << "a wait for a reply without limit";
            errno = EIO;
            return -1;
        }
        now += std::chrono::milliseconds(timeoutMs);
        return 0;
    };
    calls.now = [&] { return now; };
    {
        ReplacedSystemCalls replaced(calls);
        EXPECT_EQ(link.SendFrame(1), 0);
    }
    EXPECT_EQ(link.Status(), StatusNoReply);
    EXPECT_EQ(link.Fault(), LinkFault::NoReply);
    EXPECT_GE(now - start, 450ms);
    EXPECT_LE(now - start, 550ms);
    close(pty->master);
}

// A port that could not be opened is no line at all, which is not the Dorvat's silence.
TEST(FrameLink, WithoutAPortEveryRequestFails) {
    FrameLink link;
    link.SendEndFrame();
    EXPECT_EQ(link.Status(), StatusNoReply);
    EXPECT_EQ(link.Fault(), LinkFault::LineFailed);
}

}  // namespace
}  // namespace zv
