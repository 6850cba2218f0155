#include "cli/LinkTrace.h"

#include "cli/Text.h"

namespace zv {

using Clock = std::chrono::steady_clock;

TracedPort::TracedPort(std::unique_ptr<SerialPort> inner, std::string label, std::ostream& out,
                       std::mutex& outLock, Clock::time_point start)
    : inner_(std::move(inner)), label_(std::move(label)), out_(out), outLock_(outLock), start_(start) {}

TracedPort::~TracedPort() {
    EndReply();
}

std::size_t TracedPort::Write(std::span<const std::byte> bytes) {
    EndReply();
    const auto at = Clock::now();
    const std::size_t written = inner_->Write(bytes);
    Line('>', at, bytes.first(written));
    return written;
}

std::size_t TracedPort::Read(std::span<std::byte> dst) {
    const std::size_t got = inner_->Read(dst);
    if (got > 0) {
        if (reply_.empty()) replyAt_ = Clock::now();
        reply_.insert(reply_.end(), dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return got;
}

void TracedPort::EndReply() {
    if (reply_.empty()) return;
    Line('<', replyAt_, reply_);
    reply_.clear();
}

void TracedPort::Line(char direction, Clock::time_point at, std::span<const std::byte> bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string line =
        FixedText(std::chrono::duration<double>(at - start_).count(), 3) + " " + label_ + " " + direction;
    for (const std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        line += ' ';
        line += Digits[v >> 4];
        line += Digits[v & 0xF];
    }
    line += '\n';
    std::lock_guard lock(outLock_);
    out_ << line << std::flush;
}

}  // namespace zv
