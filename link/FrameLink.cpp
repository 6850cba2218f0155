#include "link/FrameLink.h"

#include <algorithm>
#include <numeric>

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

// ReadReply's timeouts: 20 ms per byte and between two bytes, and the rest of the first-byte wait as the
// constant. With the 40 ms wait a one-byte read gives up after 40 ms, the 23 bytes after 20 ms of silence
// between two of them or 480 ms in all.
constexpr PortTimeouts ReplyTimeouts(const PortTimeouts& base, std::chrono::milliseconds firstByteWait) {
    PortTimeouts t = base;
    t.readInterval = t.readTotalMultiplier = 20;
    t.readTotalConstant = static_cast<std::uint32_t>(firstByteWait.count()) - t.readTotalMultiplier;
    return t;
}
static_assert(ReplyTimeouts({}, ReplyFirstByteWait).readTotalConstant == 20);
constexpr PortTimeouts NoReadTimeouts(const PortTimeouts& base) {
    PortTimeouts t = base;
    t.readInterval = t.readTotalMultiplier = t.readTotalConstant = 0;
    return t;
}

// What is left of a late reply has gone once the line has been silent this long, and a line that keeps
// talking is given up on after this many such reads.
constexpr std::uint32_t LateReplyQuietMs = 20;
constexpr int LateReplyDiscardReads = 25;

}  // namespace

std::uint8_t FrameChecksum(std::span<const std::uint8_t> first23) {
    const unsigned sum = std::accumulate(first23.begin(), first23.end(), 0u);
    return static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu);
}

bool FrameSumIsZero(std::span<const std::uint8_t, FrameSize> bytes) {
    return (std::accumulate(bytes.begin(), bytes.end(), 0u) & 0xFFu) == 0;
}

void FrameLink::SetFirstByteWait(std::chrono::milliseconds wait) {
    // The one-byte read's timeout is 20 ms per byte plus a constant that cannot be negative.
    firstByteWait_ = std::max(wait, std::chrono::milliseconds(20));
}

int FrameLink::SendFrame(int attempts) {
    frame_.sync0 = FrameSync0;
    frame_.sync1 = FrameSync1;
    frame_.device = DeviceAddress;
    frame_.lengthAndPage =
        static_cast<std::uint8_t>((frame_.lengthAndPage - 1) | ((addressPage_ & 0x0F) << 4));
    for (int attempt = 0; attempt < attempts; ++attempt) {
        frame_.checksum = FrameChecksum(frame_.Bytes().first(FrameSize - 1));
        if (port_ != nullptr) {
            port_->Flush();
            port_->Write(std::as_bytes(frame_.Bytes()));
        }
        written_ = Clock::now();
        if (ReadReply()) return 1;
    }
    return 0;
}

bool FrameLink::ReadReply() {
    // No port (it could not be opened: the adapter is gone, another program holds it): no line at all,
    // which is not the Dorvat's silence.
    if (port_ == nullptr) {
        reply_.bytes[3] = StatusNoReply;
        fault_ = LinkFault::LineFailed;
        return false;
    }
    const PortTimeouts base = port_->Timeouts();
    port_->SetTimeouts(ReplyTimeouts(base, firstByteWait_));
    auto& r = reply_.bytes;
    r[0] = 0;
    // The reply starts at the first 0xAA; the search also ends on silence.
    bool synced = false;
    while (!synced && port_->Read(std::as_writable_bytes(std::span(r).first(1))) == 1)
        synced = r[0] == FrameSync0;
    const std::size_t n = port_->Read(std::as_writable_bytes(std::span(r).subspan(1)));
    replyTime_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - written_);
    bool ok = false;
    if (n == 0) {
        // A sync byte that nothing followed is the start of a reply that broke off.
        r[3] = StatusNoReply;
        fault_ = port_->LineFailed() ? LinkFault::LineFailed
                 : synced            ? LinkFault::ShortReply
                                     : LinkFault::NoReply;
    } else if (!synced) {
        // The search met silence, so these bytes began after the first-byte wait: a late reply, whatever
        // they hold. Taken one byte out of step, the reply of a Dorvat whose checksum byte is 0 sums to 0
        // and would pass for an answer whose status is the device address.
        r[3] = StatusBadChecksum;
        fault_ = LinkFault::LateReply;
        DiscardLateReply(base);
    } else if (n == FrameSize - 1 && FrameSumIsZero(std::span<const std::uint8_t, FrameSize>(r))) {
        ok = true;
        fault_ = r[3] == 0 ? LinkFault::None : LinkFault::Refused;
    } else {
        r[3] = static_cast<std::uint8_t>(StatusShortReplyBase + n);
        fault_ = n < FrameSize - 1 ? LinkFault::ShortReply : LinkFault::BadChecksum;
    }
    port_->SetTimeouts(NoReadTimeouts(base));
    return ok;
}

void FrameLink::DiscardLateReply(const PortTimeouts& base) {
    PortTimeouts quiet = NoReadTimeouts(base);
    quiet.readTotalConstant = LateReplyQuietMs;
    port_->SetTimeouts(quiet);
    std::array<std::byte, FrameSize> sink;
    for (int i = 0; i < LateReplyDiscardReads && port_->Read(sink) > 0; ++i) {
    }
}

void FrameLink::SendEndFrame() {
    frame_.command = EndCommand;
    frame_.lengthAndPage = FrameLengthValue;
    SendFrame(1);
}

void FrameLink::SendWrite(std::uint32_t address, std::span<const std::uint8_t, FrameDataSize> data) {
    frame_.command = WriteCommand;
    frame_.lengthAndPage = FrameLengthValue;
    frame_.addressHigh = static_cast<std::uint8_t>((address >> 8) & 0xFF);
    frame_.addressLow = static_cast<std::uint8_t>(address & 0xFF);
    std::copy(data.begin(), data.end(), frame_.data.begin());
    addressPage_ = static_cast<std::uint8_t>((address >> 16) & 0x0F);
    SendFrame(1);
}

}  // namespace zv
