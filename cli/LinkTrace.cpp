/*
 * Wraps a serial port so that each write is logged at once as one hex line, while bytes read are
 * gathered into one pending reply that is logged only when the next write comes or the port is
 * destroyed. Lines are built outside the shared mutex and written under it, so several traced
 * ports can share one stream without interleaving inside a line. Timestamps are steady-clock
 * offsets from `start`; TraceClockLine prints the wall-clock moment that offset zero stands for.
 */
#include "cli/LinkTrace.h"

#include <cstdio>
#include <ctime>

#include "cli/Text.h"

namespace zv {

using Clock = std::chrono::steady_clock;

std::string TraceClockLine(std::chrono::system_clock::time_point start) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000000);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "0.000000 began %04d-%02d-%02d %02d:%02d:%02d.%06lld UTC\n",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(sinceEpoch.count() % 1000000));
    return text;
}

TracedPort::TracedPort(std::unique_ptr<SerialPort> inner, std::string label, std::ostream& out,
                       std::mutex& outLock, Clock::time_point start)
    : inner_(std::move(inner)), label_(std::move(label)), out_(out), outLock_(outLock), start_(start) {}

TracedPort::~TracedPort() {
    // A reply still being gathered when the port goes away would otherwise never be printed.
    EndReply();
}

std::size_t TracedPort::Write(std::span<const std::byte> bytes) {
    // A new request closes the previous reply, so all bytes read since the last write make one
    // line.
    EndReply();
    const auto at = Clock::now();
    const std::size_t written = inner_->Write(bytes);
    // The time was taken before the inner write, and only the bytes it accepted are shown.
    Line('>', at, bytes.first(written));
    return written;
}

std::size_t TracedPort::Read(std::span<std::byte> dst) {
    const std::size_t got = inner_->Read(dst);
    if (got > 0) {
        // Each chunk moves the reply's time forward, so the line carries the arrival of its last
        // byte.
        replyAt_ = Clock::now();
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
        FixedText(std::chrono::duration<double>(at - start_).count(), 6) + " " + label_ + " " + direction;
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
