#pragma once
// The Dorvat on a line of its own: it answers every well-formed request, keeps what write requests carry
// in a 1 MiB memory and counts end frames, and can be told to misbehave at a given frame, so that the
// link, the upload and the front ends can be tried end to end without the device.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/FrameLink.h"
#include "sim/SimLine.h"

namespace zv {

// The Dorvat's memory: 20-bit byte addresses; a write running past the top wraps to 0.
inline constexpr std::uint32_t SimMemorySize = 1u << 20;
inline constexpr std::uint8_t SimRefuseStatus = 0x03;
// More garbage than this before a reply only slows the test that asked for it.
inline constexpr std::uint32_t SimMaxGarbage = 4096;

// Frame numbers count from 1 in arrival order of well-formed requests, the presence end frame included;
// 0 switches a fault off.
struct DorvatSimOptions {
    std::string device;                          // a tty to serve; empty: a new pseudo-terminal
    std::string lineSettings = "115200,n,8,1";   // for `device` only
    std::uint8_t deviceAddress = DeviceAddress;  // requests for another device are not answered or stored
    std::uint32_t noReplyFrom = 0;               // answer nothing from this frame on
    std::uint32_t refuseFrame = 0;               // answer with `refuseStatus` and do not store
    std::uint8_t refuseStatus = SimRefuseStatus;
    std::uint32_t badChecksumFrame = 0;  // a complete reply whose bytes do not sum to 0
    std::uint32_t shortReplyFrame = 0;   // only the first `shortReplyCount` bytes of the reply
    std::uint32_t shortReplyCount = 6;   // 1-23; from 2 on the link reports 0x80 + count
    std::uint32_t garbageFrame = 0;      // `garbageCount` bytes, never 0xAA, before the reply
    std::uint32_t garbageCount = 5;      // up to SimMaxGarbage
    std::chrono::milliseconds delay{0};  // no reply earlier than this after the request is complete
    // Frame N's reply no earlier than `lateBy` after its request is complete: past the link's wait for a
    // reply's first byte.
    std::uint32_t lateFrame = 0;
    std::chrono::milliseconds lateBy{45};
    // Byte 22 of every reply, which the program does not read, set so that the reply's checksum byte is
    // this: a Dorvat whose replies end in 0 makes a late reply sum to 0 when it is read one byte late.
    std::optional<std::uint8_t> replyChecksum;
    std::uint32_t baud = 0;  // pacing: an exchange costs 48 bytes of 10 bits; 0: none
    // A USB-serial adapter's latency timer: a reply, once due, is held until the next multiple of this
    // since the line was opened; 0: none.
    std::chrono::milliseconds adapterLatency{0};
    std::uint32_t hangUpAfter = 0;   // close the line once this frame is answered
    std::uint32_t exitAfterEnd = 0;  // stop once this many end frames are answered
};

enum class SimReply : std::uint8_t { Normal, BadChecksum, Short, Garbage, Late, None };

struct SimFrame {
    std::uint32_t number = 0;
    std::uint8_t command = 0;
    std::uint8_t device = DeviceAddress;  // byte 2 of the request as it came
    std::uint32_t address = 0;            // 20 bits, as the request carries it
    std::uint8_t status = 0;              // the status byte of the reply (meaningless when there was none)
    SimReply reply = SimReply::Normal;
    // When the request's first byte came, in microseconds since 1970 (UTC) by the system's clock: the
    // moment the pacing counts from, to be set beside the program's own trace.
    std::int64_t receivedAtUs = 0;
    // When the reply's last byte was handed to the line, in microseconds since 1970 (UTC) by the system's
    // clock, which other programs on this machine read too; 0 while no reply has gone.
    std::int64_t repliedAtUs = 0;
};

struct SimState {
    std::uint8_t deviceAddress = DeviceAddress;  // the address this Dorvat answers to
    std::vector<SimFrame> frames;
    // Well-formed requests for another device: neither answered nor stored nor numbered; the last one's
    // address byte.
    std::uint32_t otherDeviceFrames = 0;
    std::uint8_t otherDevice = 0;
    std::uint32_t writeFrames = 0;
    std::uint32_t endFrames = 0;
    std::uint32_t badFrames = 0;     // 24 bytes from an AA 55 on that do not sum to 0: not answered
    std::uint32_t skippedBytes = 0;  // bytes that were no part of a well-formed request
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(SimMemorySize);
    std::vector<bool> written = std::vector<bool>(SimMemorySize);
};

struct SimMemoryRun {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

enum class SimEnd {
    Stopped,           // Stop() or a signal
    HungUp,            // after the frame of hangUpAfter
    EndFramesReached,  // after the end frame of exitAfterEnd
    LineFailed,        // the line could not be read or was never opened
};

// When an adapter whose latency timer runs every `latency` from `opened` on hands over a reply due at
// `due`: at the first tick at or after it. A latency of 0 hands it over at once.
SimLine::Clock::time_point AdapterRelease(SimLine::Clock::time_point due, SimLine::Clock::time_point opened,
                                          std::chrono::milliseconds latency);

// The written bytes in address order, adjacent ones merged into one run.
std::vector<SimMemoryRun> WrittenRuns(const SimState& state);
// The JSON report: its device address, counts, the frames in order (with the time each reply left) and the
// memory as runs of written bytes.
void WriteSimReport(std::ostream& out, const SimState& state, SimEnd end);

class DorvatSim {
public:
    explicit DorvatSim(DorvatSimOptions options = {});
    ~DorvatSim();
    DorvatSim(const DorvatSim&) = delete;
    DorvatSim& operator=(const DorvatSim&) = delete;

    // Opens the pseudo-terminal or the tty; false with the system's reason in *error.
    bool Open(std::string* error);
    // What the program should open: the pseudo-terminal's other side, or the tty itself.
    const std::string& LinePath() const { return linePath_; }
    // When Open succeeded: the adapter model's timer counts from here.
    SimLine::Clock::time_point OpenedAt() const { return opened_; }
    // Serves requests until Stop(), a hang-up or the last end frame asked for; closes the line. Once.
    SimEnd Run();
    // Makes Run return promptly; callable from any thread and from a signal handler, also before Run.
    void Stop();
    // A copy of everything seen so far; safe while Run serves on another thread.
    SimState State() const;

private:
    using Clock = SimLine::Clock;

    // A reply waiting for its time: the delay, the pacing, or just the next turn of the loop.
    struct Pending {
        Clock::time_point due;
        std::array<std::uint8_t, FrameSize> reply{};
        std::uint32_t length = FrameSize;
        std::uint32_t garbage = 0;
        std::uint32_t frame = 0;  // the number of the request it answers
    };

    void Receive(std::size_t count, Clock::time_point now);
    void MarkFirstByte(Clock::time_point now);
    void HandleFrame(const LinkFrame& frame, Clock::time_point now);
    void Store(const LinkFrame& frame);
    SimReply ReplyFor(std::uint32_t number) const;
    Pending ReplyTo(const LinkFrame& frame, const SimFrame& record, Clock::time_point now) const;
    void SendDue();

    DorvatSimOptions options_;
    StopSignal stop_;
    std::unique_ptr<SimLine> line_;
    std::string linePath_;
    Clock::time_point opened_{};
    // Bytes of a request still incomplete; they start with AA 55 (or a lone AA) or are none.
    std::array<std::uint8_t, FrameSize> rx_{};
    std::size_t rxLength_ = 0;
    Clock::time_point firstByte_{};
    std::int64_t firstByteUs_ = 0;  // the same moment by the system's clock, for the report
    std::vector<Pending> pending_;
    bool closing_ = false;
    SimEnd closeReason_ = SimEnd::Stopped;
    mutable std::mutex mutex_;
    SimState state_;
};

}  // namespace zv
