#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/PseudoTerminal.h"
#include "platform/SerialPort.h"
#include "sim/SimLine.h"

namespace zv {
namespace {

using Clock = SimLine::Clock;
using namespace std::chrono_literals;

// How long the master waits for someone to open the other side before it looks again.
constexpr auto NoOtherSidePause = 10ms;
// How long a hang-up waits for the program to read the last reply; it may never read it.
constexpr auto DrainLimit = 500ms;
// The longest a tty read blocks, so that a stop is seen in time on a line without a pollable handle.
constexpr std::uint32_t PortReadSliceMs = 20;

timespec* TimeLeft(Clock::time_point until, timespec& ts) {
    if (until == Clock::time_point::max()) return nullptr;
    const auto left = std::max(Clock::duration::zero(), until - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return &ts;
}

// Sleeps until `until` or a stop, whichever comes first.
void WaitForStop(const StopSignal& stop, Clock::time_point until) {
    pollfd fd{stop.WaitFd(), POLLIN, 0};
    timespec ts{};
    ppoll(&fd, 1, TimeLeft(until, ts), nullptr);
}

class PtyLine : public SimLine {
public:
    PtyLine(PseudoTerminal pty, const StopSignal& stop)
        : master_(pty.master), path_(pty.slavePath), stop_(stop) {
        // Replies must never block the loop that also watches for a stop.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Holding the other side open keeps the master from reporting a hang-up (EIO, POLLHUP) each time
        // the program closes the port between two uploads, and lets Drain see what is still unread.
        held_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    ~PtyLine() override {
        if (held_ >= 0) close(held_);
        close(master_);
    }

    const std::string& Path() const override { return path_; }

    std::ptrdiff_t Receive(std::span<std::uint8_t> dst, Clock::time_point until) override {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stop_.WaitFd(), POLLIN, 0}};
        timespec ts{};
        const int ready = ppoll(fds, 2, TimeLeft(until, ts), nullptr);
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0 || fds[1].revents != 0) return 0;
        if (fds[0].revents & POLLNVAL) return -1;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master_, dst.data(), dst.size());
            if (n > 0) return n;
            if (n < 0 && errno != EIO) return errno == EAGAIN || errno == EINTR ? 0 : -1;
        }
        // Nobody has the other side open: nothing to read until somebody does.
        WaitForStop(stop_, std::min(until, Clock::now() + NoOtherSidePause));
        return 0;
    }

    void Send(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty() && !stop_.Raised()) {
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes = bytes.subspan(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EAGAIN) {
                // The other side's input is full: somebody opened the port and never reads it.
                pollfd fds[2] = {{master_, POLLOUT, 0}, {stop_.WaitFd(), POLLIN, 0}};
                if (poll(fds, 2, 1000) <= 0) return;
            } else if (!(n < 0 && errno == EINTR)) {
                return;
            }
        }
    }

    void Drain() override {
        // Closing the master hangs the other side up and throws away what it has not read yet.
        if (held_ < 0) return;
        const auto deadline = Clock::now() + DrainLimit;
        while (!stop_.Raised() && Clock::now() < deadline) {
            // A poll on the slave pushes bytes still on their way into its input queue, so the count
            // below sees them.
            pollfd fd{held_, POLLIN, 0};
            poll(&fd, 1, 0);
            int unread = 0;
            if (ioctl(held_, TIOCINQ, &unread) != 0 || unread == 0) return;
            WaitForStop(stop_, Clock::now() + 1ms);
        }
    }

private:
    int master_;
    int held_ = -1;
    std::string path_;
    const StopSignal& stop_;
};

// A real tty through the project's serial port, which offers reads with timeouts but no handle to poll:
// reads are cut into short slices and the stop flag is looked at between them.
class PortLine : public SimLine {
public:
    PortLine(std::unique_ptr<SerialPort> port, const StopSignal& stop)
        : port_(std::move(port)), stop_(stop) {}

    const std::string& Path() const override { return port_->Path(); }

    std::ptrdiff_t Receive(std::span<std::uint8_t> dst, Clock::time_point until) override {
        if (stop_.Raised()) return 0;
        std::uint32_t slice = PortReadSliceMs;
        if (until != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return 0;
            slice = std::min(slice, static_cast<std::uint32_t>(left));
        }
        PortTimeouts timeouts = port_->Timeouts();
        timeouts.readInterval = 0;
        timeouts.readTotalMultiplier = 0;
        timeouts.readTotalConstant = slice;
        port_->SetTimeouts(timeouts);
        return static_cast<std::ptrdiff_t>(port_->Read(std::as_writable_bytes(dst)));
    }

    void Send(std::span<const std::uint8_t> bytes) override { port_->Write(std::as_bytes(bytes)); }

    void Drain() override { port_->Flush(); }

private:
    std::unique_ptr<SerialPort> port_;
    const StopSignal& stop_;
};

}  // namespace

StopSignal::StopSignal() {
    if (pipe(pipe_) == 0) {
        for (int fd : pipe_) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
}

StopSignal::~StopSignal() {
    for (int fd : pipe_) {
        if (fd >= 0) close(fd);
    }
}

void StopSignal::Raise() noexcept {
    raised_.store(true, std::memory_order_release);
    const int saved = errno;  // a signal handler must leave errno as it found it
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(pipe_[1], &byte, 1);
    errno = saved;
}

std::string ServeAheadOfOrdinaryPrograms() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    return error == 0 ? std::string() : std::strerror(error);
}

std::unique_ptr<SimLine> OpenSimPseudoTerminal(const StopSignal& stop, std::string* error) {
    auto pty = OpenPseudoTerminal(error);
    if (!pty) return nullptr;
    return std::make_unique<PtyLine>(std::move(*pty), stop);
}

std::unique_ptr<SimLine> OpenSimPort(const std::string& device, std::string_view settings,
                                     const StopSignal& stop, std::string* error) {
    PortOpen open = OpenSerialPort(device, settings);
    if (!open.Ok()) {
        if (error != nullptr) *error = open.message;
        return nullptr;
    }
    return std::make_unique<PortLine>(std::move(open.port), stop);
}

}  // namespace zv
