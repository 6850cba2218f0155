#pragma once
// A serial port with a scripted Dorvat behind it in the test's own process: each complete request is
// answered at once, and a read gives what is waiting without waiting itself. For systems where no
// simulator runs beside the tests, and for replies no real line would produce on cue.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "link/FrameLink.h"
#include "platform/SerialPort.h"

namespace zv::test {

class FakeDevicePort final : public SerialPort {
public:
    using Bytes = std::vector<std::uint8_t>;
    // The bytes that answer request `number` (from 1), given its 24 bytes.
    using Answer = std::function<Bytes(std::span<const std::uint8_t, FrameSize>, int number)>;

    explicit FakeDevicePort(Answer answer = {}) : answer_(std::move(answer)) {}

    // A well-formed reply with the status byte.
    static Bytes Reply(std::uint8_t status) {
        Bytes reply(FrameSize, 0);
        reply[0] = FrameSync0;
        reply[1] = FrameSync1;
        reply[2] = DeviceAddress;
        reply[3] = status;
        reply[23] = FrameChecksum(std::span(reply).first(23));
        return reply;
    }

    const PortTimeouts& Timeouts() const override { return timeouts_; }
    bool SetTimeouts(const PortTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }
    bool Flush() override { return true; }
    std::size_t Write(std::span<const std::byte> src) override {
        for (const std::byte b : src) {
            pending_.push_back(static_cast<std::uint8_t>(b));
            if (pending_.size() == FrameSize) Answered();
        }
        return src.size();
    }
    std::size_t Read(std::span<std::byte> dst) override {
        if (silentReads > 0) {
            --silentReads;
            return 0;
        }
        const std::size_t n = std::min(dst.size(), waiting_.size());
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = static_cast<std::byte>(waiting_.front());
            waiting_.pop_front();
        }
        return n;
    }
    bool LineFailed() const override { return lineFailed; }
    const std::string& Path() const override { return path_; }

    // The next reads that come back empty, as if the reply had not begun yet.
    int silentReads = 0;
    // What the port says of its line once a read came back empty.
    bool lineFailed = false;

    const std::vector<Bytes>& Requests() const { return requests_; }
    // What the write requests stored, by address.
    const std::map<std::uint32_t, std::uint8_t>& Memory() const { return memory_; }

private:
    void Answered() {
        requests_.push_back(pending_);
        const auto request = std::span<const std::uint8_t, FrameSize>(pending_.data(), FrameSize);
        const Bytes reply = answer_ ? answer_(request, static_cast<int>(requests_.size())) : Reply(0);
        const bool stored = reply.size() == FrameSize && reply[3] == 0;
        if (stored && pending_[3] == WriteCommand) {
            const std::uint32_t address =
                (std::uint32_t{pending_[4]} >> 4) << 16 | std::uint32_t{pending_[5]} << 8 | pending_[6];
            for (int i = 0; i < FrameDataSize; ++i)
                memory_[(address + i) & 0xFFFFF] = pending_[7 + i];
        }
        waiting_.insert(waiting_.end(), reply.begin(), reply.end());
        pending_.clear();
    }

    Answer answer_;
    PortTimeouts timeouts_;
    Bytes pending_;
    std::deque<std::uint8_t> waiting_;
    std::vector<Bytes> requests_;
    std::map<std::uint32_t, std::uint8_t> memory_;
    std::string path_ = "fake";
};

}  // namespace zv::test
