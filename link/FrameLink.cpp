#include "link/FrameLink.h"

#include <numeric>

namespace zv {
namespace {

// ReadReply's timeouts: a one-byte read gives up after 40 ms, the 23 bytes after 20 ms of silence
// between two of them or 480 ms in all.
constexpr PortTimeouts ReplyTimeouts(const PortTimeouts& base) {
    PortTimeouts t = base;
    t.readInterval = t.readTotalMultiplier = t.readTotalConstant = 20;
    return t;
}
static_assert(ReplyTimeouts({}).readTotalMultiplier + ReplyTimeouts({}).readTotalConstant ==
              ReplyFirstByteWaitMs);
constexpr PortTimeouts NoReadTimeouts(const PortTimeouts& base) {
    PortTimeouts t = base;
    t.readInterval = t.readTotalMultiplier = t.readTotalConstant = 0;
    return t;
}

}  // namespace

std::uint8_t FrameChecksum(std::span<const std::uint8_t> first23) {
    const unsigned sum = std::accumulate(first23.begin(), first23.end(), 0u);
    return static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu);
}

bool FrameSumIsZero(std::span<const std::uint8_t, FrameSize> bytes) {
    return (std::accumulate(bytes.begin(), bytes.end(), 0u) & 0xFFu) == 0;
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
        if (ReadReply()) return 1;
    }
    return 0;
}

bool FrameLink::ReadReply() {
    if (port_ == nullptr) {
        reply_.bytes[3] = StatusNoReply;
        fault_ = LinkFault::NoReply;
        return false;
    }
    const PortTimeouts base = port_->Timeouts();
    port_->SetTimeouts(ReplyTimeouts(base));
    auto& r = reply_.bytes;
    r[0] = 0;
    // The reply starts at the first 0xAA; the search also ends on silence.
    while (port_->Read(std::as_writable_bytes(std::span(r).first(1))) == 1 && r[0] != FrameSync0) {
    }
    const std::size_t n = port_->Read(std::as_writable_bytes(std::span(r).subspan(1)));
    bool ok = false;
    if (n == 0) {
        // A sync byte that nothing followed is the start of a reply that broke off.
        const bool began = r[0] == FrameSync0;
        r[3] = StatusNoReply;
        fault_ = port_->LineFailed() ? LinkFault::LineFailed
                 : began             ? LinkFault::ShortReply
                                     : LinkFault::NoReply;
    } else if (n == FrameSize - 1 && FrameSumIsZero(std::span<const std::uint8_t, FrameSize>(r))) {
        ok = true;
        fault_ = r[3] == 0 ? LinkFault::None : LinkFault::Refused;
    } else {
        // The first byte is still 0 when the search met silence before anything came.
        const bool late = n == FrameSize - 1 && r[0] == 0 && r[1] == FrameSync0;
        r[3] = static_cast<std::uint8_t>(StatusShortReplyBase + n);
        fault_ = n < FrameSize - 1 ? LinkFault::ShortReply
                 : late            ? LinkFault::LateReply
                                   : LinkFault::BadChecksum;
    }
    port_->SetTimeouts(NoReadTimeouts(base));
    return ok;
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
