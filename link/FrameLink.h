#pragma once
// The request/reply link to the Dorvat: every request is one 24-byte LinkFrame, answered by one 24-byte
// LinkReply whose status byte the users test. Every failure of the link ends in a nonzero status.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/SerialPort.h"

namespace zv {

inline constexpr int FrameSize = 24;
inline constexpr int FrameDataSize = 16;
inline constexpr std::uint8_t FrameSync0 = 0xAA;
inline constexpr std::uint8_t FrameSync1 = 0x55;
inline constexpr std::uint8_t DeviceAddress = 1;
inline constexpr std::uint8_t WriteCommand = 9;
inline constexpr std::uint8_t EndCommand = 15;
// The length value users write into byte 4 before every call; the wire carries it minus one.
inline constexpr std::uint8_t FrameLengthValue = 16;

// Status bytes the link writes itself: no reply at all, a reply of n < 23 bytes after the sync search
// (0x81 + n), and a complete reply whose bytes do not sum to 0.
inline constexpr std::uint8_t StatusNoReply = 0x80;
inline constexpr std::uint8_t StatusShortReplyBase = 0x81;
inline constexpr std::uint8_t StatusBadChecksum = 0x98;

// How long ReadReply waits for a reply's first byte: the Dorvat's and the program's own limit. A reply
// that begins later misses the search for it, and whatever comes after that search is a late reply.
inline constexpr std::chrono::milliseconds ReplyFirstByteWait{40};

// How long a request waits on a silent line before the link gives it up: the search for the first byte,
// then the read of the other 23 bytes (20 ms each, and the rest of the first-byte wait). About 0.5 s.
constexpr std::chrono::milliseconds SilentLineWait(std::chrono::milliseconds firstByteWait) {
    return 2 * firstByteWait + std::chrono::milliseconds((FrameSize - 1) * 20 - 20);
}

// What became of a request, beyond its status byte: StatusNoReply stands for silence and for a line that
// failed alike, and StatusBadChecksum for a garbled reply and for one that began too late.
enum class LinkFault : std::uint8_t {
    None,         // a well-formed reply with status 0
    Refused,      // a well-formed reply with a nonzero status: the Dorvat's own refusal
    NoReply,      // StatusNoReply: the line stayed silent
    LineFailed,   // StatusNoReply: the port failed (it hung up, its adapter was pulled out), or there is none
    ShortReply,   // StatusShortReplyBase + n, or StatusNoReply after the sync byte alone: the reply broke off
    LateReply,    // StatusBadChecksum: the search for the first byte ended on silence and bytes came after
                  // it: a reply that began after the first-byte wait, whatever its bytes sum to
    BadChecksum,  // StatusBadChecksum otherwise: the reply was garbled
};

struct LinkFrame {
    std::uint8_t sync0;
    std::uint8_t sync1;
    std::uint8_t device;
    std::uint8_t command;
    std::uint8_t lengthAndPage;  // low nibble: length - 1; high nibble: address bits 16-19
    std::uint8_t addressHigh;    // address bits 8-15
    std::uint8_t addressLow;     // address bits 0-7
    std::array<std::uint8_t, FrameDataSize> data;
    std::uint8_t checksum;  // makes the sum of all 24 bytes 0 modulo 256

    std::span<std::uint8_t, FrameSize> Bytes() {
        return std::span<std::uint8_t, FrameSize>(reinterpret_cast<std::uint8_t*>(this), FrameSize);
    }
    std::span<const std::uint8_t, FrameSize> Bytes() const {
        return std::span<const std::uint8_t, FrameSize>(reinterpret_cast<const std::uint8_t*>(this),
                                                        FrameSize);
    }
    // The 20-bit target address as it travels.
    std::uint32_t Address() const {
        return (std::uint32_t{lengthAndPage} >> 4) << 16 | std::uint32_t{addressHigh} << 8 | addressLow;
    }
};
static_assert(sizeof(LinkFrame) == FrameSize);
static_assert(offsetof(LinkFrame, command) == 3);
static_assert(offsetof(LinkFrame, lengthAndPage) == 4);
static_assert(offsetof(LinkFrame, addressHigh) == 5);
static_assert(offsetof(LinkFrame, addressLow) == 6);
static_assert(offsetof(LinkFrame, data) == 7);
static_assert(offsetof(LinkFrame, checksum) == 23);

struct LinkReply {
    std::array<std::uint8_t, FrameSize> bytes;

    std::uint8_t Status() const { return bytes[3]; }
};

// The byte that makes the sum of the first 23 bytes and itself 0 modulo 256.
std::uint8_t FrameChecksum(std::span<const std::uint8_t> first23);
// True when the 24 bytes sum to 0 modulo 256.
bool FrameSumIsZero(std::span<const std::uint8_t, FrameSize> bytes);

// One link: its frame buffer with AddressPage beside it and its reply buffer, on one port. The port may
// be missing (it could not be opened): every request then ends with StatusNoReply.
class FrameLink {
public:
    explicit FrameLink(SerialPort* port = nullptr) : port_(port) {}

    void SetPort(SerialPort* port) { port_ = port; }
    SerialPort* Port() const { return port_; }

    LinkFrame& Frame() { return frame_; }
    const LinkFrame& Frame() const { return frame_; }
    // Low nibble: bits 16-19 of the target address; the high nibble is ignored.
    std::uint8_t& AddressPage() { return addressPage_; }
    const LinkReply& Reply() const { return reply_; }
    std::uint8_t Status() const { return reply_.Status(); }
    // What became of the last request.
    LinkFault Fault() const { return fault_; }
    // How long the last request sent by SendFrame waited for its reply: from its write until the link had
    // the reply's bytes or gave up on them. Of a late reply, an upper bound of how late it began.
    std::chrono::microseconds ReplyTime() const { return replyTime_; }

    // How long a reply's first byte is awaited; ReplyFirstByteWait unless told otherwise. Tests about what
    // arrives rather than when may wait longer on a loaded machine. Never less than 20 ms.
    std::chrono::milliseconds FirstByteWait() const { return firstByteWait_; }
    void SetFirstByteWait(std::chrono::milliseconds wait);

    // Completes the frame the user has filled (command, length value 16 in byte 4, address bytes 5 and 6,
    // data, AddressPage), sends it and reads the reply, up to `attempts` times. Returns 1 when a
    // well-formed reply came, else 0; the users test the reply's status byte instead.
    int SendFrame(int attempts);
    // Reads one reply into the reply buffer; false (with the link's status byte) when none came whole.
    bool ReadReply();
    // Command 15, length value 16, one attempt; address and data keep what the last frame left.
    void SendEndFrame();
    // A write request of 16 bytes to `address` (20 bits): fills the frame and AddressPage, then sends.
    void SendWrite(std::uint32_t address, std::span<const std::uint8_t, FrameDataSize> data);

private:
    SerialPort* port_;
    LinkFrame frame_{};
    std::uint8_t addressPage_ = 0;
    LinkReply reply_{};
    LinkFault fault_ = LinkFault::None;
    std::chrono::milliseconds firstByteWait_ = ReplyFirstByteWait;
    std::chrono::steady_clock::time_point written_{};
    std::chrono::microseconds replyTime_{0};

    // Reads away what is left of a late reply, so that the next request's search does not begin inside it.
    void DiscardLateReply(const PortTimeouts& base);
};

}  // namespace zv
