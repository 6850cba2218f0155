#pragma once
// The simulator's side of the line: a pseudo-terminal's master, or a tty opened through SerialPort.
// SimLinePosix.cpp holds the system calls; the simulator itself only sees this interface.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zv {

// Wakes a waiting line from another thread or a signal handler: a flag and a self-pipe polled beside
// the line, so that a stop does not wait for the next byte.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise() noexcept;  // async-signal-safe
    bool Raised() const noexcept { return raised_.load(std::memory_order_acquire); }
    int WaitFd() const noexcept { return pipe_[0]; }

private:
    int pipe_[2] = {-1, -1};
    std::atomic<bool> raised_{false};
};

class SimLine {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~SimLine() = default;
    // What the program opens.
    virtual const std::string& Path() const = 0;
    // Waits until bytes come, `until` passes (Clock::time_point::max(): no limit) or a stop is raised.
    // Returns how many bytes came into dst, 0 when none did, -1 when the line is gone for good.
    virtual std::ptrdiff_t Receive(std::span<std::uint8_t> dst, Clock::time_point until) = 0;
    // A reply the other side cannot take any more is dropped, as a real line drops it.
    virtual void Send(std::span<const std::uint8_t> bytes) = 0;
    // Gives the other side the chance to read what was sent before the line is closed.
    virtual void Drain() = 0;
};

// Asks the system to run the calling thread ahead of ordinary programs, at the lowest real-time priority:
// the device and the adapter the simulator plays never wait for a processor, and a simulator that waits
// for one on a busy machine sends replies late that they would have sent in time. Empty when granted,
// else the system's reason.
std::string ServeAheadOfOrdinaryPrograms();

// Nothing, with the system's reason in *error, when the line cannot be had.
std::unique_ptr<SimLine> OpenSimPseudoTerminal(const StopSignal& stop, std::string* error);
std::unique_ptr<SimLine> OpenSimPort(const std::string& device, std::string_view settings,
                                     const StopSignal& stop, std::string* error);

}  // namespace zv
