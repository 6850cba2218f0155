#pragma once
// zvtool send -v: every request and reply on the line, in hexadecimal with the time since the send
// began, for diagnosing a real Dorvat in the field.

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace zv {

// A port that passes everything through to `inner` and writes one line per request ("> ") and per reply
// ("< ") to `out`, each with the seconds since `start` to the microsecond: a request when it was written,
// a reply when its last byte came, that is when the link had it. The bytes that answer one request make
// one line.
// The trace's first line: the moment `start` stands for, by the system's clock in UTC, so that the trace
// can be set beside another program's log ("0.000000 began 2026-12-14 18:50:00.123456 UTC").
std::string TraceClockLine(std::chrono::system_clock::time_point start);

class TracedPort final : public SerialPort {
public:
    TracedPort(std::unique_ptr<SerialPort> inner, std::string label, std::ostream& out, std::mutex& outLock,
               std::chrono::steady_clock::time_point start);
    ~TracedPort() override;

    const PortTimeouts& Timeouts() const override { return inner_->Timeouts(); }
    bool SetTimeouts(const PortTimeouts& timeouts) override { return inner_->SetTimeouts(timeouts); }
    bool Flush() override { return inner_->Flush(); }
    std::size_t Write(std::span<const std::byte> bytes) override;
    std::size_t Read(std::span<std::byte> dst) override;
    bool LineFailed() const override { return inner_->LineFailed(); }
    const std::string& Path() const override { return inner_->Path(); }

private:
    void Line(char direction, std::chrono::steady_clock::time_point at, std::span<const std::byte> bytes);
    void EndReply();

    std::unique_ptr<SerialPort> inner_;
    std::string label_;
    std::ostream& out_;
    std::mutex& outLock_;
    std::chrono::steady_clock::time_point start_;
    std::vector<std::byte> reply_;
    std::chrono::steady_clock::time_point replyAt_;
};

}  // namespace zv
