/*
 * Tests the simulated Dorvat by driving its pseudo-terminal the way the program would, with plain
 * POSIX calls, and then checking what the simulator recorded. SimThread opens the line and serves
 * it on an async thread. ProgramSide opens the same path raw, sends frames built by Request, and
 * compares what comes back with ReplyTo's normal answer. A test must create the SimThread first,
 * because ProgramSide needs its Path, and must call Stop before reading the SimState of memory,
 * written flags, frame log and counters. Further tests cover the AdapterRelease timing rule, the
 * WrittenRuns and WriteSimReport output, and ParseSimCommandLine.
 */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "sim/DorvatSim.h"
#include "sim/SimCommandLine.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Bounds against a hang only; nothing here should come near them.
constexpr auto Patience = 5s;

// Builds one 24-byte request: two sync bytes, device, command, length-and-page, address high and
// low, FrameDataSize data bytes, then the checksum. The data bytes run fill, fill+1, … so a test
// can check each stored byte against its place in the frame.
Bytes Request(std::uint8_t command, std::uint32_t address, std::uint8_t fill = 0,
              std::uint8_t device = DeviceAddress) {
    LinkFrame f{};
    f.sync0 = FrameSync0;
    f.sync1 = FrameSync1;
    f.device = device;
    f.command = command;
    // The low nibble is always 0x0F and the high nibble holds address bits 16-19. For 0x4D010 this
    // gives 0x4F, then 0xD0 and 0x10 in the next two bytes.
    f.lengthAndPage = static_cast<std::uint8_t>(0x0F | ((address >> 16) & 0x0F) << 4);
    f.addressHigh = static_cast<std::uint8_t>(address >> 8);
    f.addressLow = static_cast<std::uint8_t>(address);
    for (int i = 0; i < FrameDataSize; ++i)
        f.data[i] = static_cast<std::uint8_t>(fill + i);
    // The checksum covers the 23 bytes before it. The bad-checksum case raises this byte by one to
    // make the simulator reject the frame.
    f.checksum = FrameChecksum(f.Bytes().first(FrameSize - 1));
    return Bytes(f.Bytes().begin(), f.Bytes().end());
}
Bytes WriteRequest(std::uint32_t address, std::uint8_t fill = 0x10) {
    return Request(WriteCommand, address, fill);
}
Bytes EndRequest() {
    return Request(EndCommand, 0);
}

// The answer a healthy Dorvat gives. It has sync 0xAA 0x55, the request's device byte, the status,
// the request's bytes 4-6 echoed, zero data bytes, and a checksum. For the 0x4D010 write the first
// 23 bytes sum to 0x22F and the checksum is 0xD1, so all 24 bytes sum to 0x300.
Bytes ReplyTo(const Bytes& request, std::uint8_t status = 0) {
    Bytes r(FrameSize, 0);
    r[0] = 0xAA;
    r[1] = 0x55;
    r[2] = request[2];
    r[3] = status;
    std::copy(request.begin() + 4, request.begin() + 7, r.begin() + 4);
    r[23] = FrameChecksum(std::span(r).first(23));
    return r;
}

// Sums in unsigned int from 0u and keeps only the low byte, so a frame with a correct checksum
// yields true.
bool SumsToZero(const Bytes& b) {
    return (std::accumulate(b.begin(), b.end(), 0u) & 0xFF) == 0;
}

// The program's side of the line, with plain system calls: the project's serial port is not under test.
class ProgramSide {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal. A
    // failed open leaves fd_ negative, so Ok() reports false.
    explicit ProgramSide(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios t{};
        if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return;
        cfmakeraw(&t);  // every byte through untouched, as on a serial line
        tcsetattr(fd_, TCSANOW, &t);
        tcflush(fd_, TCIOFLUSH);  // nothing left from an earlier user of the line
    }
    ~ProgramSide() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

    // The ASSERT inside this void helper only leaves Send on a short write; the calling test
    // continues and the later reply comparisons fail.
    void Send(const Bytes& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // `count` bytes, or what came before `limit` passed.
    Bytes Read(std::size_t count, Clock::duration limit = Patience) {
        Bytes got;
        const auto deadline = Clock::now() + limit;
        while (got.size() < count) {
            // The time left is rounded up to whole milliseconds, so a deadline a fraction of a
            // millisecond away still gets a 1 ms poll instead of zero.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd fd{fd_, POLLIN, 0};
            // Stops on timeout, on a poll error, or on an event without POLLIN such as a hang-up.
            // The bytes gathered so far are returned, and callers compare that shorter result with
            // what they expected.
            if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0 || !(fd.revents & POLLIN)) break;
            std::uint8_t buffer[256];
            // Reads no more than is still wanted, so bytes that belong to a later reply stay in
            // the line. The fault-switch test depends on this when it checks that nothing followed
            // a reply.
            const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // One request out and one frame back. The result is shorter, or empty, if the reply does not
    // arrive within Patience.
    Bytes Exchange(const Bytes& request) {
        Send(request);
        return Read(FrameSize);
    }
    // The simulator closed its side: the line reports a hang-up or reads end.
    bool HungUp() {
        pollfd fd{fd_, POLLIN, 0};
        // If no event arrives within Patience, the line is taken as still open.
        if (poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) <= 0) return false;
        if (fd.revents & POLLHUP) return true;
        std::uint8_t byte;
        // A readable line whose read returns end-of-file or an error counts as closed. A real data
        // byte means the line is alive, and that byte is consumed.
        return read(fd_, &byte, 1) <= 0;
    }

private:
    int fd_;
};

// The simulator serving on its own thread for the length of a test.
class SimThread {
public:
    // Opens the line before Run starts, so Path is ready for ProgramSide at once. If Open fails,
    // the test records a failure and run_ stays invalid, and Ended then returns nullopt instead of
    // waiting.
    explicit SimThread(DorvatSimOptions options = {}) : sim_(std::move(options)) {
        std::string error;
        if (!sim_.Open(&error)) {
            ADD_FAILURE() << error;
            return;
        }
        // Run serves until it is stopped, the line hangs up, or the end-frame count is reached.
        // The future carries which of these ended it.
        run_ = std::async(std::launch::async, [this] { return sim_.Run(); });
    }
    // Stop comes first so that run_'s destructor, which blocks until Run returns, does not wait on
    // a simulator that nobody asked to stop.
    ~SimThread() { Stop(); }

    const std::string& Path() const { return sim_.LinePath(); }
    Clock::time_point OpenedAt() const { return sim_.OpenedAt(); }
    // Stops it and gives what it saw.
    SimState Stop() {
        // Asks the simulator to stop, then waits up to Patience through Ended, so State is
        // normally read after the serving thread has finished.
        sim_.Stop();
        Ended();
        return sim_.State();
    }
    // Waits for Run to return by itself.
    std::optional<SimEnd> Ended() {
        // The result is cached because a future's get may be called only once. Later calls, from
        // Stop or the destructor, reuse it.
        if (end_) return end_;
        // Returns nullopt when Run never started or has not ended within Patience. A comparison
        // with a SimEnd then fails instead of hanging.
        if (!run_.valid() || run_.wait_for(Patience) != std::future_status::ready) return std::nullopt;
        end_ = run_.get();
        return end_;
    }

private:
    // sim_ is declared before run_, so it is destroyed after run_. The future's destructor waits
    // for Run before the simulator it uses goes away.
    DorvatSim sim_;
    std::future<SimEnd> run_;
    std::optional<SimEnd> end_;
};

TEST(DorvatSim, StoresAWriteAtItsTwentyBitAddressAndAnswersIt) {
    SimThread sim;
    ProgramSide program(sim.Path());
    ASSERT_TRUE(program.Ok());
    // Address 0x4D010 goes out as 0x4F 0xD0 0x10. The expected reply echoes these three bytes with
    // status 0, zero data, and the checksum 0xD1 from the ReplyTo example.
    const Bytes request = WriteRequest(0x4D010);
    const Bytes reply = program.Exchange(request);
    EXPECT_EQ(reply, (Bytes{0xAA, 0x55, 0x01, 0x00, 0x4F, 0xD0, 0x10, 0, 0, 0, 0, 0,
                            0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0xD1}));
    EXPECT_TRUE(SumsToZero(reply));

    const SimState state = sim.Stop();
    // The 16 data bytes land at 0x4D010..0x4D01F as 0x10+i. The untouched neighbours 0x4D00F and
    // 0x4D020 show that exactly one frame's span is marked written.
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(state.memory[0x4D010 + i], 0x10 + i);
        EXPECT_TRUE(state.written[0x4D010 + i]);
    }
    EXPECT_FALSE(state.written[0x4D00F]);
    EXPECT_FALSE(state.written[0x4D020]);
    ASSERT_EQ(state.frames.size(), 1u);
    EXPECT_EQ(state.frames[0].number, 1u);
    EXPECT_EQ(state.frames[0].command, WriteCommand);
    EXPECT_EQ(state.frames[0].address, 0x4D010u);
    EXPECT_EQ(state.frames[0].status, 0);
    EXPECT_EQ(state.frames[0].reply, SimReply::Normal);
}

// 0xFFFF8 lies 8 bytes below the top of the 20-bit space. Bytes 0x40..0x47 fill the top, and
// 0x48..0x4F wrap around to address 0. WrittenRuns lists runs by rising address, so the wrapped
// run comes first.
TEST(DorvatSim, WrapsAWriteAtTheTopOfItsMemory) {
    SimThread sim;
    ProgramSide program(sim.Path());
    EXPECT_EQ(program.Exchange(WriteRequest(0xFFFF8, 0x40)), ReplyTo(WriteRequest(0xFFFF8, 0x40)));
    const SimState state = sim.Stop();
    const auto runs = WrittenRuns(state);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].address, 0u);
    EXPECT_EQ(runs[0].bytes, (Bytes{0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F}));
    EXPECT_EQ(runs[1].address, 0xFFFF8u);
    EXPECT_EQ(runs[1].bytes, (Bytes{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}));
}

// Frames are numbered from 1 in arrival order, whatever their command, while end and write frames
// are counted separately.
TEST(DorvatSim, CountsEndFramesAndNumbersFramesInArrivalOrder) {
    SimThread sim;
    ProgramSide program(sim.Path());
    for (const Bytes& request : {EndRequest(), WriteRequest(0x100), WriteRequest(0x110), EndRequest()})
        EXPECT_EQ(program.Exchange(request), ReplyTo(request));
    const SimState state = sim.Stop();
    EXPECT_EQ(state.endFrames, 2u);
    EXPECT_EQ(state.writeFrames, 2u);
    ASSERT_EQ(state.frames.size(), 4u);
    const std::uint8_t commands[] = {EndCommand, WriteCommand, WriteCommand, EndCommand};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.frames[i].number, i + 1);
        EXPECT_EQ(state.frames[i].command, commands[i]);
    }
}

TEST(DorvatSim, AnswersAndStoresOnlyWhatIsAddressedToIt) {
    struct Case {
        const char* name;
        std::uint8_t own;   // the simulator's address
        std::uint8_t sent;  // byte 2 of the request
    };
    const Case cases[] = {
        {"its own address", DeviceAddress, DeviceAddress},
        {"another device's address", DeviceAddress, 2},
        {"broadcast-looking zero", DeviceAddress, 0},
        {"a Dorvat set to address 5, asked at 5", 5, 5},
        {"a Dorvat set to address 5, asked at the program's 1", 5, DeviceAddress},
    };
    // Each case gets a fresh simulator set to its own address; in two cases that address is 5, not
    // the program's usual one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DorvatSimOptions options;
        options.deviceAddress = c.own;
        SimThread sim(options);
        ProgramSide program(sim.Path());
        const Bytes request = Request(WriteCommand, 0x500, 0x10, c.sent);
        program.Send(request);
        const bool ours = c.own == c.sent;
        // Silence is awaited for a while; an answer would come at once.
        EXPECT_EQ(program.Read(FrameSize, ours ? Patience : 200ms), ours ? ReplyTo(request) : Bytes{});
        // A request for it afterwards is the first it numbers.
        const Bytes end = Request(EndCommand, 0, 0, c.own);
        // An end request to the simulator's own address shows it is still serving after it ignored
        // the foreign frame.
        EXPECT_EQ(program.Exchange(end), ReplyTo(end));
        const SimState state = sim.Stop();
        EXPECT_EQ(state.deviceAddress, c.own);
        // A frame for another device is counted, and its address kept in otherDevice, but it is
        // neither numbered nor logged nor stored. In those cases frames holds only the end request
        // and 0x500 stays unwritten.
        EXPECT_EQ(state.otherDeviceFrames, ours ? 0u : 1u);
        EXPECT_EQ(state.written[0x500], ours);
        ASSERT_EQ(state.frames.size(), ours ? 2u : 1u);
        EXPECT_EQ(state.frames[0].device, c.own);
        EXPECT_EQ(state.frames.back().command, EndCommand);
        if (!ours) {
            EXPECT_EQ(state.otherDevice, c.sent);
        }
    }
}

TEST(DorvatSim, SkipsWhatIsNoWellFormedRequest) {
    struct Case {
        const char* name;
        Bytes before;
        std::uint32_t badFrames;
    };
    // Raising the last byte by one breaks the sum-to-zero rule while every other byte stays well
    // formed.
    const Bytes badChecksum = [] {
        Bytes b = WriteRequest(0x200);
        ++b[23];
        return b;
    }();
    // Loose bytes and a 0xAA without its 0x55 are skipped without counting a bad frame. A sync
    // pair or a bad checksum counts one bad frame. In every case the skipped count equals the
    // bytes sent before the good request, which is still answered as frame 1.
    const Case cases[] = {
        {"garbage", {0x00, 0x13, 0x55, 0xFF}, 0},
        {"a sync byte without its partner", {0xAA, 0x00, 0xAA}, 0},
        {"a sync pair that starts no frame", {0xAA, 0x55, 0x01, 0x02}, 1},
        {"a request with a bad checksum, not answered", badChecksum, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimThread sim;
        ProgramSide program(sim.Path());
        program.Send(c.before);
        const Bytes request = WriteRequest(0x300);
        EXPECT_EQ(program.Exchange(request), ReplyTo(request));
        const SimState state = sim.Stop();
        EXPECT_EQ(state.skippedBytes, c.before.size());
        EXPECT_EQ(state.badFrames, c.badFrames);
        ASSERT_EQ(state.frames.size(), 1u);
        EXPECT_EQ(state.frames[0].address, 0x300u);
        // The data of the rejected request was never stored.
        EXPECT_FALSE(state.written[0x200]);
    }
}

TEST(DorvatSim, FaultSwitchesShapeTheReplyOfFrameN) {
    struct Case {
        const char* name;
        DorvatSimOptions options;
        std::size_t length;  // of what frame 2 gets back
        std::function<void(const Bytes& got, const Bytes& normal)> check;
        bool stored = true;
    };
    DorvatSimOptions refuse, refuseWith, badChecksum, shortReply, garbage;
    // Each fault is aimed at frame 2, the write, because every case sends an end request first.
    refuse.refuseFrame = 2;
    refuseWith.refuseFrame = 2;
    refuseWith.refuseStatus = 0x42;
    badChecksum.badChecksumFrame = 2;
    shortReply.shortReplyFrame = 2;
    shortReply.shortReplyCount = 6;
    garbage.garbageFrame = 2;
    garbage.garbageCount = 5;
    const Bytes request = WriteRequest(0x4E000);
    // A plain refusal answers with status 0x03 and, like a refusal with a chosen status, leaves
    // the data unstored. The other faults spoil only the reply, so stored keeps its default of
    // true.
    const Case cases[] = {
        {"refused with the usual status", refuse, 24,
         [&](const Bytes& got, const Bytes&) { EXPECT_EQ(got, ReplyTo(request, 0x03)); }, false},
        {"refused with a status of choice", refuseWith, 24,
         [&](const Bytes& got, const Bytes&) { EXPECT_EQ(got, ReplyTo(request, 0x42)); }, false},
        {"bad checksum", badChecksum, 24,
         [](const Bytes& got, const Bytes& normal) {
             // With a bad checksum, the first 23 bytes match the normal reply and only the
             // checksum breaks the zero sum.
             EXPECT_TRUE(std::equal(normal.begin(), normal.end() - 1, got.begin()));
             EXPECT_FALSE(SumsToZero(got));
         }},
        {"short reply", shortReply, 6,
         [](const Bytes& got, const Bytes& normal) {
             EXPECT_EQ(got, Bytes(normal.begin(), normal.begin() + 6));
         }},
        {"garbage before the reply", garbage, 29,
         [](const Bytes& got, const Bytes& normal) {
             // None of the 5 garbage bytes is 0xAA, so none could be taken for the start of the
             // reply's sync pair. The intact reply follows them, 5 + 24 = 29 bytes in all.
             EXPECT_EQ(std::count(got.begin(), got.begin() + 5, 0xAA), 0);
             EXPECT_EQ(Bytes(got.begin() + 5, got.end()), normal);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimThread sim(c.options);
        ProgramSide program(sim.Path());
        // This end request makes the write frame 2, the one the options aim at.
        EXPECT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
        program.Send(request);
        const Bytes got = program.Read(c.length);
        ASSERT_EQ(got.size(), c.length);
        c.check(got, ReplyTo(request));
        // Nothing more came with it: the next reply follows at once.
        EXPECT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
        const SimState state = sim.Stop();
        // Only a refusal leaves the data unstored.
        EXPECT_EQ(state.written[0x4E000], c.stored);
        ASSERT_EQ(state.frames.size(), 3u);
        // A stored frame logs status 0, and a refused one logs the status it was refused with.
        EXPECT_EQ(state.frames[1].status, c.stored ? 0 : c.options.refuseStatus);
    }
}

TEST(DorvatSim, AnswersNothingFromFrameN) {
    DorvatSimOptions options;
    // From frame 2 on, nothing is answered. A one-byte read that stays empty for 200 ms shows the
    // silence.
    options.noReplyFrom = 2;
    SimThread sim(options);
    ProgramSide program(sim.Path());
    EXPECT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
    program.Send(WriteRequest(0x500));
    EXPECT_EQ(program.Read(1, 200ms), Bytes{});
    const SimState state = sim.Stop();
    ASSERT_EQ(state.frames.size(), 2u);
    EXPECT_EQ(state.frames[1].reply, SimReply::None);
    // The write is stored even though its reply was withheld.
    EXPECT_TRUE(state.written[0x500]);  // the reply was lost, not the request
}

TEST(DorvatSim, HangsUpOnceFrameNIsAnswered) {
    DorvatSimOptions options;
    // The line closes only after frame 2's reply has gone out complete. Ended then reports HungUp
    // without Stop being called.
    options.hangUpAfter = 2;
    SimThread sim(options);
    ProgramSide program(sim.Path());
    EXPECT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
    EXPECT_EQ(program.Exchange(WriteRequest(0x600)), ReplyTo(WriteRequest(0x600)));
    EXPECT_TRUE(program.HungUp());
    EXPECT_EQ(sim.Ended(), SimEnd::HungUp);
}

TEST(DorvatSim, EndsAfterTheKthEndFrame) {
    DorvatSimOptions options;
    // The second end frame is still answered before Run returns on its own. The write between the
    // two end frames does not count toward the limit.
    options.exitAfterEnd = 2;
    SimThread sim(options);
    ProgramSide program(sim.Path());
    for (const Bytes& request : {EndRequest(), WriteRequest(0x700), EndRequest()})
        EXPECT_EQ(program.Exchange(request), ReplyTo(request));
    EXPECT_EQ(sim.Ended(), SimEnd::EndFramesReached);
    EXPECT_EQ(sim.Stop().endFrames, 2u);
}

TEST(DorvatSim, ServesTheProgramEachTimeItOpensThePort) {
    SimThread sim;
    // The program opens and closes the line three times within one Run, and all three end frames
    // are counted.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ProgramSide program(sim.Path());
        ASSERT_TRUE(program.Ok());
        EXPECT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
    }
    EXPECT_EQ(sim.Stop().endFrames, 3u);
}

TEST(DorvatSim, StopsPromptlyWhileIdle) {
    SimThread sim;
    // With no traffic at all, Stop makes Run return Stopped well within Patience.
    sim.Stop();
    EXPECT_EQ(sim.Ended(), SimEnd::Stopped);
}

// Lower bounds only: a reply may come late on a busy machine, never early.
TEST(DorvatSim, HoldsRepliesBackForTheDelayAndThePacing) {
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        std::uint32_t baud;
        Clock::duration atLeast;  // for three exchanges
    };
    // Three exchanges with a 100 ms delay take at least 300 ms. At 9600 baud, 48 bytes of 10 bits
    // each (8,n,1) take 50 ms, so three exchanges take at least 150 ms.
    const Case cases[] = {
        {"delay", 100ms, 0, 300ms},
        {"pacing at 9600 baud: 50 ms an exchange", 0ms, 9600, 150ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DorvatSimOptions options;
        options.delay = c.delay;
        options.baud = c.baud;
        SimThread sim(options);
        ProgramSide program(sim.Path());
        const auto start = Clock::now();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
        const auto took = Clock::now() - start;
        EXPECT_GE(took, c.atLeast);
        // This upper bound only guards against a hang.
        EXPECT_LT(took, 3 * Patience);
    }
}

// Byte 22 of every reply, which the program does not read, makes the checksum byte whatever was asked.
TEST(DorvatSim, GivesEveryReplyTheChecksumByteAskedFor) {
    // Two checksums are asked for in turn. The bytes through 21 stay normal, byte 22 changes, byte
    // 23 equals the asked value, and the sum stays zero.
    for (const std::uint8_t checksum : {std::uint8_t{0x00}, std::uint8_t{0xAA}}) {
        SCOPED_TRACE(int{checksum});
        DorvatSimOptions options;
        options.replyChecksum = checksum;
        SimThread sim(options);
        ProgramSide program(sim.Path());
        for (const Bytes& request : {EndRequest(), WriteRequest(0x4D010)}) {
            const Bytes got = program.Exchange(request);
            const Bytes normal = ReplyTo(request);
            ASSERT_EQ(got.size(), normal.size());
            EXPECT_TRUE(std::equal(normal.begin(), normal.begin() + 22, got.begin()));
            EXPECT_EQ(got[23], checksum);
            EXPECT_TRUE(SumsToZero(got));
        }
    }
}

// Frame N's reply is held back past the link's wait for a first byte; the others come at once. Lower
// bounds only: a reply may come late on a busy machine, never early.
TEST(DorvatSim, HoldsBackTheReplyOfTheLateFrame) {
    DorvatSimOptions options;
    // Only frame 2 is late, by 100 ms. Frame 1 shows that the other replies are unaffected.
    options.lateFrame = 2;
    options.lateBy = 100ms;
    SimThread sim(options);
    ProgramSide program(sim.Path());
    EXPECT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
    const Bytes request = WriteRequest(0x500);
    program.Send(request);
    const auto sent = Clock::now();
    EXPECT_EQ(program.Read(FrameSize), ReplyTo(request));
    EXPECT_GE(Clock::now() - sent, 100ms);
    const SimState state = sim.Stop();
    ASSERT_EQ(state.frames.size(), 2u);
    EXPECT_EQ(state.frames[0].reply, SimReply::Normal);
    EXPECT_EQ(state.frames[1].reply, SimReply::Late);
    // The logged times are in microseconds, so 100'000 means the same 100 ms the program waited.
    EXPECT_GE(state.frames[1].repliedAtUs - state.frames[1].receivedAtUs, 100'000);
    EXPECT_TRUE(state.written[0x500]);
}

// The adapter's timer ticks every `latency` from the line's opening; a reply goes at the first tick at
// or after the moment it is due.
TEST(DorvatSim, AdapterHandsAReplyOverOnItsTimersNextTick) {
    struct Case {
        const char* name;
        Clock::duration due;  // since the line was opened
        std::chrono::milliseconds latency;
        Clock::duration release;
    };
    // At 115200 baud an exchange of 480 bits takes 4166667 ns. A 1 ms timer releases it at 5 ms,
    // and a 16 ms timer at 16 ms. Ten seconds is exactly tick 625 of 16 ms, so 4 ms past it goes
    // at 10016 ms. A zero latency releases at the due moment.
    const Case cases[] = {
        {"no adapter: at once", 4166667ns, 0ms, 4166667ns},
        {"an exchange at 115200 baud, 1 ms timer", 4166667ns, 1ms, 5ms},
        {"an exchange at 115200 baud, 16 ms timer", 4166667ns, 16ms, 16ms},
        {"due on a tick: that tick", 32ms, 16ms, 32ms},
        {"a nanosecond past a tick: the next", 32ms + 1ns, 16ms, 48ms},
        {"a nanosecond before a tick: that tick", 48ms - 1ns, 16ms, 48ms},
        {"many ticks on", 10s + 4166667ns, 16ms, 10'016ms},
        {"due at the opening: tick 0", 0ns, 16ms, 0ns},
    };
    const Clock::time_point opened = Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AdapterRelease(opened + c.due, opened, c.latency) - opened, c.release);
    }
}

// End to end, on top of pacing at 9600 baud (50 ms an exchange) with an 80 ms timer, requests sent at
// several points of a tick. That no reply comes before its tick is exact and holds on any machine; that
// replies come close after their ticks is bounded loosely, and only for most of them.
TEST(DorvatSim, AdapterRepliesLandOnTheTimersTicks) {
    // The adapter's 80 ms tick, in microseconds, the unit of sinceOpened.
    constexpr std::int64_t tick = 80'000;  // us
    DorvatSimOptions options;
    options.baud = 9600;
    options.adapterLatency = 80ms;
    SimThread sim(options);
    ProgramSide program(sim.Path());
    ASSERT_TRUE(program.Ok());
    // Microseconds since the line was opened, and the first tick at or after them.
    const Clock::time_point opened = sim.OpenedAt();
    const auto sinceOpened = [&](Clock::time_point t) { return (t - opened) / 1us; };
    // Rounds up to a multiple of the tick by ceiling division. For example, 90'000 gives 160'000,
    // and 80'000 stays 80'000.
    const auto tickAfter = [&](std::int64_t us) { return (us + tick - 1) / tick * tick; };
    std::vector<std::int64_t> phases;
    std::int64_t nextTick = tick;
    // Each request is sent 10, 40 or 70 ms into a tick, each phase twice, so late-in-tick sends
    // also push the reply across a tick.
    for (const Clock::duration into : {10ms, 40ms, 70ms, 10ms, 40ms, 70ms}) {
        std::this_thread::sleep_until(opened + nextTick * 1us + into);
        const std::int64_t sent = sinceOpened(Clock::now());
        ASSERT_EQ(program.Exchange(EndRequest()), ReplyTo(EndRequest()));
        const std::int64_t arrived = sinceOpened(Clock::now());
        // The pacing comes first: the reply is due 50 ms after the request's first byte at the soonest.
        EXPECT_GE(arrived, tickAfter(sent + 50'000)) << "request sent at " << sent << " us";
        phases.push_back(arrived % tick);
        // The next request waits for a tick after this reply. The +1 moves past a reply that
        // landed exactly on a tick.
        nextTick = tickAfter(arrived + 1);
    }
    std::sort(phases.begin(), phases.end());
    // The median phase must fall within a quarter tick, 20 ms. Sorting and taking the middle value
    // tolerates a few replies delayed by a busy machine.
    EXPECT_LT(phases[phases.size() / 2], tick / 4) << "us from a tick to the median reply";
}

TEST(SimReport, MergesAdjacentWrittenBytesIntoRuns) {
    SimState state;
    state.frames = {
        {1, EndCommand, DeviceAddress, 0, 0, SimReply::Normal, 1765738200119289, 1765738200123456},
        {2, WriteCommand, 7, 0x12345, 0x03, SimReply::None}};
    state.otherDeviceFrames = 3;
    state.endFrames = 1;
    state.writeFrames = 1;
    for (std::uint32_t a : {0x100u, 0x101u, 0x102u, 0x200u}) {
        // The byte at 0x200 becomes (0x200 + 0xA0) cut to 8 bits, 0xA0, which is why the second
        // run reads "a0".
        state.memory[a] = static_cast<std::uint8_t>(a + 0xA0);
        state.written[a] = true;
    }
    const auto runs = WrittenRuns(state);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].address, 0x100u);
    EXPECT_EQ(runs[0].bytes, (Bytes{0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(runs[1].address, 0x200u);

    std::ostringstream out;
    WriteSimReport(out, state, SimEnd::EndFramesReached);
    // In the expected text, commands and addresses print in decimal: 15 for end, 9 for write, and
    // 74565 for 0x12345. Memory bytes print as lowercase hex. Frame 2, whose reply is none, shows
    // neither status nor times.
    EXPECT_EQ(
        out.str(),
        "{\"device\": 1, \"end\": \"end-frames\",\n"
        " \"counts\": {\"frames\": 2, \"writeFrames\": 1, \"endFrames\": 1, \"badFrames\": 0, "
        "\"skippedBytes\": 0, \"otherDeviceFrames\": 3},\n"
        " \"frames\": [\n"
        "  {\"number\": 1, \"device\": 1, \"command\": 15, \"address\": 0, \"status\": 0, "
        "\"reply\": \"normal\", \"receivedAtUs\": 1765738200119289, \"repliedAtUs\": 1765738200123456},\n"
        "  {\"number\": 2, \"device\": 7, \"command\": 9, \"address\": 74565, \"reply\": \"none\"}\n"
        " ],\n"
        " \"memory\": [\n"
        "  {\"address\": 256, \"bytes\": \"a0a1a2\"},\n"
        "  {\"address\": 512, \"bytes\": \"a0\"}\n"
        " ]\n"
        "}\n");
}

TEST(SimCommandLine, ReadsEveryFaultSwitch) {
    // Every switch appears in one list, with the device among the options. An N:M value splits at
    // the colon, and "0x20" is read as hex, giving 32.
    const std::vector<std::string_view> args = {"--refuse",
                                                "7",
                                                "--bad-checksum",
                                                "8",
                                                "--short-reply",
                                                "9:3",
                                                "--garbage",
                                                "10:0x20",
                                                "--delay",
                                                "15",
                                                "--baud",
                                                "115200",
                                                "--hang-up",
                                                "11",
                                                "--exit-after-end",
                                                "2",
                                                "--no-reply-from",
                                                "12",
                                                "--report",
                                                "-",
                                                "/dev/ttyUSB0",
                                                "--line",
                                                "9600,n,8,1",
                                                "--adapter-latency",
                                                "16",
                                                "--late-reply",
                                                "13:60",
                                                "--reply-checksum",
                                                "0",
                                                "--realtime"};
    std::string error;
    const auto line = ParseSimCommandLine(args, &error);
    ASSERT_TRUE(line.has_value()) << error;
    const DorvatSimOptions& o = line->options;
    EXPECT_EQ(o.refuseFrame, 7u);
    // A refusal given as a frame number alone gets SimRefuseStatus.
    EXPECT_EQ(o.refuseStatus, SimRefuseStatus);
    EXPECT_EQ(o.badChecksumFrame, 8u);
    EXPECT_EQ(o.shortReplyFrame, 9u);
    EXPECT_EQ(o.shortReplyCount, 3u);
    EXPECT_EQ(o.garbageFrame, 10u);
    EXPECT_EQ(o.garbageCount, 32u);
    EXPECT_EQ(o.delay, 15ms);
    EXPECT_EQ(o.baud, 115200u);
    EXPECT_EQ(o.adapterLatency, 16ms);
    EXPECT_EQ(o.hangUpAfter, 11u);
    EXPECT_EQ(o.exitAfterEnd, 2u);
    EXPECT_EQ(o.noReplyFrom, 12u);
    EXPECT_EQ(o.lateFrame, 13u);
    EXPECT_EQ(o.lateBy, 60ms);
    EXPECT_EQ(o.replyChecksum, std::optional<std::uint8_t>(0));
    EXPECT_TRUE(line->realTime);
    EXPECT_EQ(o.device, "/dev/ttyUSB0");
    EXPECT_EQ(o.lineSettings, "9600,n,8,1");
    EXPECT_EQ(line->reportFile, "-");

    // These are the "=" spellings. A bare --no-reply means from frame 1, and --late-reply without
    // a delay gets 45 ms. The reply checksum and device stay empty, and realtime stays off.
    const std::vector<std::string_view> more = {"--no-reply", "--refuse=3:0x98", "--delay=5",
                                                "--late-reply=4"};
    const auto other = ParseSimCommandLine(more, &error);
    ASSERT_TRUE(other.has_value()) << error;
    EXPECT_EQ(other->options.lateFrame, 4u);
    EXPECT_EQ(other->options.lateBy, 45ms);
    EXPECT_FALSE(other->options.replyChecksum.has_value());
    EXPECT_FALSE(other->realTime);
    EXPECT_EQ(other->options.noReplyFrom, 1u);
    EXPECT_EQ(other->options.refuseStatus, 0x98);
    EXPECT_EQ(other->options.delay, 5ms);
    EXPECT_TRUE(other->options.device.empty());
}

// The TTY follows the port-name rule: line settings after its last ':' only when they read as such.
TEST(SimCommandLine, TtyTakesLineSettingsAfterItsLastColon) {
    struct Case {
        std::vector<std::string_view> args;
        std::string device, settings;
    };
    // This path has colons of its own. The text after its last colon does not read as line
    // settings, so the whole path is kept as the device.
    const std::string byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    // Settings in the TTY name win over --line. Without any, the default is 115200,n,8,1, and COM1
    // maps to /dev/ttyS0.
    const Case cases[] = {
        {{"/dev/ttyUSB0"}, "/dev/ttyUSB0", "115200,n,8,1"},
        {{"/dev/ttyUSB0:9600,n,8,1"}, "/dev/ttyUSB0", "9600,n,8,1"},
        {{"--line", "57600,n,8,1", "/dev/ttyUSB0:9600,n,8,1"}, "/dev/ttyUSB0", "9600,n,8,1"},
        {{byPath}, byPath, "115200,n,8,1"},
        {{"--line=19200,n,8,1", byPath}, byPath, "19200,n,8,1"},
        {{"COM1:115200,n,8,1"}, "/dev/ttyS0", "115200,n,8,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        std::string error;
        const auto line = ParseSimCommandLine(c.args, &error);
        ASSERT_TRUE(line.has_value()) << error;
        EXPECT_EQ(line->options.device, c.device);
        EXPECT_EQ(line->options.lineSettings, c.settings);
    }
}

TEST(SimCommandLine, AnswersHelpAndVersion) {
    struct Case {
        std::string_view arg;
        std::string start;
    };
    // Help and version come back as the parsed line's answer, not as an error.
    for (const Case& c :
         {Case{"--version", "dorvat-sim 2.00.0.001\n"}, Case{"-h", "dorvat-sim: plays the Dorvat"},
          Case{"--help", "dorvat-sim: plays the Dorvat"}}) {
        SCOPED_TRACE(c.arg);
        const std::vector<std::string_view> args = {c.arg};
        std::string error;
        const auto line = ParseSimCommandLine(args, &error);
        ASSERT_TRUE(line.has_value()) << error;
        ASSERT_TRUE(line->answer.has_value());
        EXPECT_EQ(line->answer->substr(0, c.start.size()), c.start);
    }
}

TEST(SimCommandLine, RejectsWhatItDoesNotUnderstand) {
    struct Case {
        std::vector<std::string_view> args;
        const char* message;
    };
    // Frame numbers start at 1. Statuses 0 and 256 are refused, while 0x42 and 0x98 pass. A short
    // reply of 24 bytes, a whole frame, is refused, as is garbage of 4097 bytes. Checksum and
    // timing switches take only the forms shown above, and a second device is refused.
    const Case cases[] = {
        {{"--refuse", "0"}, "--refuse: not understood: 0"},
        {{"--refuse", "2:0"}, "--refuse: not understood: 2:0"},
        {{"--refuse", "2:256"}, "--refuse: not understood: 2:256"},
        {{"--short-reply", "2:24"}, "--short-reply: not understood: 2:24"},
        {{"--garbage", "2:4097"}, "--garbage: not understood: 2:4097"},
        {{"--bad-checksum", "2:1"}, "--bad-checksum: not understood: 2:1"},
        {{"--baud", "fast"}, "--baud: not understood: fast"},
        {{"--delay=soon"}, "--delay: not understood: soon"},
        {{"--adapter-latency=soon"}, "--adapter-latency: not understood: soon"},
        {{"--late-reply", "0:45"}, "--late-reply: not understood: 0:45"},
        {{"--late-reply", "2:soon"}, "--late-reply: not understood: 2:soon"},
        {{"--reply-checksum", "256"}, "--reply-checksum: not understood: 256"},
        {{"--reply-checksum", "-1"}, "--reply-checksum: not understood: -1"},
        {{"--hang-up"}, "--hang-up: 1 required TEXT missing"},
        {{"--frobnicate", "1"}, "The following argument was not expected: --frobnicate"},
        {{"--frobnicate"}, "The following argument was not expected: --frobnicate"},
        {{"/dev/ttyS0", "/dev/ttyS1"}, "The following argument was not expected: /dev/ttyS1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string error;
        EXPECT_FALSE(ParseSimCommandLine(c.args, &error).has_value());
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
}  // namespace zv
