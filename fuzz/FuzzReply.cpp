// FrameLink::ReadReply and SendFrame fed arbitrary reply bytes through a scripted port. The link must
// come to exactly the outcome the bytes call for: a reply begins at the first 0xAA and is well-formed only
// when 23 bytes follow it and all 24 sum to 0; every other outcome carries the link's own status byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "link/FrameLink.h"

namespace {

// Hands out the script and then nothing, at once: timeouts are kept for the link to read back, never
// waited on.
class ScriptedPort final : public zv::SerialPort {
public:
    explicit ScriptedPort(std::span<const std::uint8_t> script) : script_(script) {}

    const zv::PortTimeouts& Timeouts() const override { return timeouts_; }
    bool SetTimeouts(const zv::PortTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }
    bool Flush() override { return true; }
    std::size_t Write(std::span<const std::byte> bytes) override {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        written_.insert(written_.end(), p, p + bytes.size());
        return bytes.size();
    }
    std::size_t Read(std::span<std::byte> dst) override {
        const std::size_t n = std::min(dst.size(), script_.size() - position_);
        if (n > 0) std::memcpy(dst.data(), script_.data() + position_, n);
        position_ += n;
        return n;
    }
    const std::string& Path() const override { return path_; }

    const std::vector<std::uint8_t>& Written() const { return written_; }

private:
    std::span<const std::uint8_t> script_;
    std::size_t position_ = 0;
    zv::PortTimeouts timeouts_{};
    std::vector<std::uint8_t> written_;
    std::string path_ = "scripted";
};

struct ExpectedReply {
    bool ok;
    std::uint8_t status;
    std::size_t consumed;  // bytes of the script the reply takes
};

// The outcome worked out from the bytes alone: the search for 0xAA reads until it finds one or the port
// falls silent, then one read takes up to 23 bytes.
ExpectedReply Expect(std::span<const std::uint8_t> bytes) {
    const auto sync = std::find(bytes.begin(), bytes.end(), zv::FrameSync0);
    if (sync == bytes.end()) return {false, zv::StatusNoReply, bytes.size()};
    const auto start = static_cast<std::size_t>(sync - bytes.begin());
    const std::size_t n = std::min<std::size_t>(zv::FrameSize - 1, bytes.size() - start - 1);
    const std::size_t consumed = start + 1 + n;
    if (n == 0) return {false, zv::StatusNoReply, consumed};
    const auto reply = bytes.subspan(start, n + 1);
    if (n == zv::FrameSize - 1 && (std::accumulate(reply.begin(), reply.end(), 0u) & 0xFFu) == 0) {
        return {true, reply[3], consumed};
    }
    return {false, static_cast<std::uint8_t>(zv::StatusShortReplyBase + n), consumed};
}

void CheckReadReply(std::span<const std::uint8_t> script) {
    ScriptedPort port(script);
    zv::FrameLink link(&port);
    const ExpectedReply expected = Expect(script);
    ZV_FUZZ_CHECK(link.ReadReply() == expected.ok);
    ZV_FUZZ_CHECK(link.Status() == expected.status);
    if (expected.ok) {
        const auto reply = script.subspan(expected.consumed - zv::FrameSize, zv::FrameSize);
        ZV_FUZZ_CHECK(std::equal(reply.begin(), reply.end(), link.Reply().bytes.begin()));
    }
    // The link leaves the port waiting for every byte again, as the rest of the program expects.
    const zv::PortTimeouts& t = port.Timeouts();
    ZV_FUZZ_CHECK(t.readInterval == 0 && t.readTotalMultiplier == 0 && t.readTotalConstant == 0);
}

// Each attempt sends one whole frame and takes its reply from where the last attempt left the script.
void CheckSendFrame(std::span<const std::uint8_t> script) {
    const int attempts = script.empty() ? 1 : 1 + script[0] % 3;
    const std::uint8_t page = script.size() > 1 ? script[1] : 0;
    ScriptedPort port(script);
    zv::FrameLink link(&port);
    link.Frame().command = zv::WriteCommand;
    link.Frame().lengthAndPage = zv::FrameLengthValue;
    link.AddressPage() = page;

    int expectedResult = 0;
    int sent = 0;
    std::size_t position = 0;
    std::uint8_t lastStatus = 0;
    while (sent < attempts && expectedResult == 0) {
        ++sent;
        const ExpectedReply reply = Expect(script.subspan(position));
        position += reply.consumed;
        lastStatus = reply.status;
        if (reply.ok) expectedResult = 1;
    }
    ZV_FUZZ_CHECK(link.SendFrame(attempts) == expectedResult);
    ZV_FUZZ_CHECK(link.Status() == lastStatus);
    const auto& written = port.Written();
    ZV_FUZZ_CHECK(written.size() == static_cast<std::size_t>(sent) * zv::FrameSize);
    for (std::size_t at = 0; at < written.size(); at += zv::FrameSize) {
        const auto frame = std::span(written).subspan(at, zv::FrameSize);
        ZV_FUZZ_CHECK(frame[0] == zv::FrameSync0 && frame[1] == zv::FrameSync1 &&
                      frame[2] == zv::DeviceAddress);
        ZV_FUZZ_CHECK(frame[4] == ((zv::FrameLengthValue - 1) | ((page & 0x0F) << 4)));
        ZV_FUZZ_CHECK((std::accumulate(frame.begin(), frame.end(), 0u) & 0xFFu) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> script(data, size);
    CheckReadReply(script);
    CheckSendFrame(script);
    return 0;
}
