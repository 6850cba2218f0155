#include "sim/DorvatSim.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

namespace zv {
namespace {

using Clock = SimLine::Clock;
using namespace std::chrono_literals;

// Timers wake a tenth of a millisecond late or more, a few percent of an exchange at 115200 baud: the
// loop sleeps until shortly before a reply is due and waits out the rest awake.
constexpr auto WakeEarly = 300us;

// An exchange on a real line: 24 bytes each way, each a start bit, 8 data bits and a stop bit.
constexpr std::uint64_t ExchangeBits = 2 * FrameSize * 10;

Clock::duration ExchangeTime(std::uint32_t baud) {
    if (baud == 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(ExchangeBits * 1'000'000'000u / baud));
}

// Never 0xAA, so that the link's search for a reply's first byte passes over all of it.
std::uint8_t GarbageByte(std::uint32_t i) {
    return static_cast<std::uint8_t>(0x30 + i % 0x40);
}

// Microseconds since 1970 by the system's clock, which other programs on this machine read too.
std::int64_t SystemClockUs() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

const char* ReplyName(SimReply reply) {
    switch (reply) {
        case SimReply::Normal:
            return "normal";
        case SimReply::BadChecksum:
            return "bad-checksum";
        case SimReply::Short:
            return "short";
        case SimReply::Garbage:
            return "garbage";
        case SimReply::Late:
            return "late";
        case SimReply::None:
            return "none";
    }
    return "?";
}

const char* EndName(SimEnd end) {
    switch (end) {
        case SimEnd::Stopped:
            return "stopped";
        case SimEnd::HungUp:
            return "hung-up";
        case SimEnd::EndFramesReached:
            return "end-frames";
        case SimEnd::LineFailed:
            return "line-failed";
    }
    return "?";
}

}  // namespace

DorvatSim::DorvatSim(DorvatSimOptions options) : options_(std::move(options)) {
    state_.deviceAddress = options_.deviceAddress;
}

DorvatSim::~DorvatSim() = default;

bool DorvatSim::Open(std::string* error) {
    line_ = options_.device.empty() ? OpenSimPseudoTerminal(stop_, error)
                                    : OpenSimPort(options_.device, options_.lineSettings, stop_, error);
    if (!line_) return false;
    linePath_ = line_->Path();
    opened_ = Clock::now();
    return true;
}

void DorvatSim::Stop() {
    stop_.Raise();
}

SimState DorvatSim::State() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

SimEnd DorvatSim::Run() {
    if (!line_) return SimEnd::LineFailed;
    SimEnd end = SimEnd::Stopped;
    while (!stop_.Raised()) {
        SendDue();
        if (closing_ && pending_.empty()) {
            line_->Drain();
            end = closeReason_;
            break;
        }
        const auto until = pending_.empty() ? Clock::time_point::max() : pending_.front().due - WakeEarly;
        // Never more than the request under way needs, so that a frame is answered the moment it is whole.
        const auto n = line_->Receive(std::span(rx_).subspan(rxLength_), until);
        if (n < 0) {
            end = SimEnd::LineFailed;
            break;
        }
        if (n > 0) Receive(static_cast<std::size_t>(n), Clock::now());
    }
    line_.reset();
    return end;
}

void DorvatSim::Receive(std::size_t count, Clock::time_point now) {
    if (rxLength_ == 0) MarkFirstByte(now);
    rxLength_ += count;
    const auto syncAt = [this](std::size_t i) {
        return rx_[i] == FrameSync0 && (i + 1 == rxLength_ || rx_[i + 1] == FrameSync1);
    };
    const std::lock_guard lock(mutex_);
    for (;;) {
        std::size_t start = 0;
        while (start < rxLength_ && !syncAt(start))
            ++start;
        if (start > 0) {
            state_.skippedBytes += static_cast<std::uint32_t>(start);
            std::copy(rx_.begin() + static_cast<std::ptrdiff_t>(start),
                      rx_.begin() + static_cast<std::ptrdiff_t>(rxLength_), rx_.begin());
            rxLength_ -= start;
            MarkFirstByte(now);
        }
        if (rxLength_ < FrameSize) return;
        if (FrameSumIsZero(rx_)) {
            LinkFrame frame;
            std::memcpy(&frame, rx_.data(), FrameSize);
            rxLength_ = 0;
            HandleFrame(frame, now);
            return;
        }
        // That AA 55 did not start a frame; a real one may start within the bytes after it.
        ++state_.badFrames;
        ++state_.skippedBytes;
        std::copy(rx_.begin() + 1, rx_.end(), rx_.begin());
        --rxLength_;
    }
}

void DorvatSim::MarkFirstByte(Clock::time_point now) {
    firstByte_ = now;
    firstByteUs_ = SystemClockUs();
}

void DorvatSim::HandleFrame(const LinkFrame& frame, Clock::time_point now) {
    // Once it has hung up, the device hears nothing more.
    if (closing_) return;
    // The line may be shared by several devices: each answers only what is addressed to it.
    if (frame.device != options_.deviceAddress) {
        ++state_.otherDeviceFrames;
        state_.otherDevice = frame.device;
        return;
    }
    SimFrame record;
    record.number = static_cast<std::uint32_t>(state_.frames.size() + 1);
    record.command = frame.command;
    record.device = frame.device;
    record.address = frame.Address();
    record.receivedAtUs = firstByteUs_;
    const bool refused = record.number == options_.refuseFrame;
    record.status = refused ? options_.refuseStatus : std::uint8_t{0};
    record.reply = ReplyFor(record.number);
    if (frame.command == WriteCommand) {
        ++state_.writeFrames;
        if (!refused) Store(frame);
    } else if (frame.command == EndCommand) {
        ++state_.endFrames;
    }
    state_.frames.push_back(record);
    if (record.reply != SimReply::None) pending_.push_back(ReplyTo(frame, record, now));

    if (record.number == options_.hangUpAfter) {
        closing_ = true;
        closeReason_ = SimEnd::HungUp;
    } else if (frame.command == EndCommand && state_.endFrames == options_.exitAfterEnd) {
        closing_ = true;
        closeReason_ = SimEnd::EndFramesReached;
    }
}

// A write stores as many bytes as its length nibble says (16 from the program), wrapping at 20 bits.
void DorvatSim::Store(const LinkFrame& frame) {
    const std::uint32_t length = (frame.lengthAndPage & 0x0Fu) + 1u;
    const std::uint32_t base = frame.Address();
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t address = (base + i) & (SimMemorySize - 1);
        state_.memory[address] = frame.data[i];
        state_.written[address] = true;
    }
}

// One fault shapes a reply; when several are set for the same frame the first here wins.
SimReply DorvatSim::ReplyFor(std::uint32_t number) const {
    if (options_.noReplyFrom != 0 && number >= options_.noReplyFrom) return SimReply::None;
    if (number == options_.shortReplyFrame) return SimReply::Short;
    if (number == options_.badChecksumFrame) return SimReply::BadChecksum;
    if (number == options_.garbageFrame) return SimReply::Garbage;
    if (number == options_.lateFrame) return SimReply::Late;
    return SimReply::Normal;
}

DorvatSim::Pending DorvatSim::ReplyTo(const LinkFrame& frame, const SimFrame& record,
                                      Clock::time_point now) const {
    Pending p;
    p.frame = record.number;
    Clock::time_point due = std::max(firstByte_ + ExchangeTime(options_.baud), now + options_.delay);
    if (record.reply == SimReply::Late) due = std::max(due, now + options_.lateBy);
    p.due = AdapterRelease(due, opened_, options_.adapterLatency);
    auto& r = p.reply;
    r[0] = FrameSync0;
    r[1] = FrameSync1;
    r[2] = options_.deviceAddress;
    r[3] = record.status;
    r[4] = frame.lengthAndPage;
    r[5] = frame.addressHigh;
    r[6] = frame.addressLow;
    if (options_.replyChecksum) {
        // Bytes 0-22 then sum to the two's complement of the checksum byte asked for.
        r[FrameSize - 2] = static_cast<std::uint8_t>(FrameChecksum(std::span(r).first(FrameSize - 2)) -
                                                     *options_.replyChecksum);
    }
    r[FrameSize - 1] = FrameChecksum(std::span(r).first(FrameSize - 1));
    switch (record.reply) {
        case SimReply::BadChecksum:
            ++r[FrameSize - 1];
            break;
        case SimReply::Short:
            p.length = std::clamp<std::uint32_t>(options_.shortReplyCount, 1, FrameSize - 1);
            break;
        case SimReply::Garbage:
            p.garbage = std::min(options_.garbageCount, SimMaxGarbage);
            break;
        default:
            break;
    }
    return p;
}

void DorvatSim::SendDue() {
    while (!pending_.empty() && pending_.front().due - WakeEarly <= Clock::now()) {
        while (Clock::now() < pending_.front().due)
            std::this_thread::yield();
        const Pending p = pending_.front();
        pending_.erase(pending_.begin());
        if (p.garbage > 0) {
            std::vector<std::uint8_t> garbage(p.garbage);
            for (std::uint32_t i = 0; i < p.garbage; ++i)
                garbage[i] = GarbageByte(i);
            line_->Send(garbage);
        }
        line_->Send(std::span(p.reply).first(p.length));
        const std::int64_t sent = SystemClockUs();
        const std::lock_guard lock(mutex_);
        state_.frames[p.frame - 1].repliedAtUs = sent;
    }
}

Clock::time_point AdapterRelease(Clock::time_point due, Clock::time_point opened,
                                 std::chrono::milliseconds latency) {
    if (latency <= Clock::duration::zero()) return due;
    if (due <= opened) return opened;
    const Clock::duration tick = latency;
    const auto ticks = (due - opened + tick - Clock::duration(1)) / tick;
    return opened + ticks * tick;
}

std::vector<SimMemoryRun> WrittenRuns(const SimState& state) {
    std::vector<SimMemoryRun> runs;
    for (std::uint32_t a = 0; a < SimMemorySize; ++a) {
        if (!state.written[a]) continue;
        if (runs.empty() || runs.back().address + runs.back().bytes.size() != a) runs.push_back({a, {}});
        runs.back().bytes.push_back(state.memory[a]);
    }
    return runs;
}

namespace {

using Json = nlohmann::ordered_json;

// nlohmann/json writes every key and value; a text that is not valid UTF-8 gets U+FFFD for each bad byte.
std::string JsonText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An object on one line, as people read the report: "key": value, with ", " between the members.
std::string OneLine(const Json& object) {
    std::string line = "{";
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (member != object.begin()) line += ", ";
        line += JsonText(member.key()) + ": " + JsonText(member.value());
    }
    return line + "}";
}

// An array of objects, one to a line.
std::string Rows(const Json& array) {
    if (array.empty()) return "[]";
    std::string rows = "[";
    for (std::size_t i = 0; i < array.size(); ++i)
        rows += (i == 0 ? "\n  " : ",\n  ") + OneLine(array[i]);
    return rows + "\n ]";
}

}  // namespace

void WriteSimReport(std::ostream& out, const SimState& state, SimEnd end) {
    const Json counts = {
        {"frames", state.frames.size()},      {"writeFrames", state.writeFrames},
        {"endFrames", state.endFrames},       {"badFrames", state.badFrames},
        {"skippedBytes", state.skippedBytes}, {"otherDeviceFrames", state.otherDeviceFrames}};
    Json frames = Json::array();
    for (const SimFrame& f : state.frames) {
        Json frame = {{"number", f.number},
                      {"device", int{f.device}},
                      {"command", int{f.command}},
                      {"address", f.address}};
        if (f.reply != SimReply::None) frame["status"] = int{f.status};
        frame["reply"] = ReplyName(f.reply);
        if (f.receivedAtUs != 0) frame["receivedAtUs"] = f.receivedAtUs;
        if (f.repliedAtUs != 0) frame["repliedAtUs"] = f.repliedAtUs;
        frames.push_back(std::move(frame));
    }
    Json memory = Json::array();
    static constexpr char Hex[] = "0123456789abcdef";
    for (const SimMemoryRun& run : WrittenRuns(state)) {
        std::string bytes;
        for (std::uint8_t b : run.bytes) {
            bytes += Hex[b >> 4];
            bytes += Hex[b & 0x0F];
        }
        memory.push_back({{"address", run.address}, {"bytes", bytes}});
    }
    const auto key = [](const char* name) { return JsonText(name) + ": "; };
    out << "{" << key("device") << int{state.deviceAddress} << ", " << key("end") << JsonText(EndName(end))
        << ",\n " << key("counts") << OneLine(counts) << ",\n " << key("frames") << Rows(frames) << ",\n "
        << key("memory") << Rows(memory) << "\n}\n";
}

}  // namespace zv
