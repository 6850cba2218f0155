#pragma once
// The few system calls whose rare failures the tests must be able to produce: an interrupted call, a
// descriptor with nothing to read yet, an I/O error, a read that returns nothing, a flush to disk or a
// rename that fails, a serial driver that keeps or refuses its options. The serial port and the replacement
// file make these calls through one table, and a test swaps in a table of its own for a while. The POSIX
// files use the table, which SystemCallsPosix.cpp fills with the system's own calls; every entry behaves as
// the POSIX call of its name, reporting a failure by -1 and errno. The Windows files call the system
// directly.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zv {

// A descriptor or handle, as the system names an open file or device.
using NativeHandle = std::intptr_t;

// What `poll` waits for, and what it found.
enum WaitEvent : unsigned {
    WaitReadable = 1,
    WaitWritable = 2,
    WaitHungUp = 4,  // found only: the other side went away
    WaitError = 8,   // found only: the device failed or the handle is not valid
};

struct SystemCalls {
    std::function<std::ptrdiff_t(NativeHandle, void* buffer, std::size_t size)> read;
    std::function<std::ptrdiff_t(NativeHandle, const void* buffer, std::size_t size)> write;
    // Waits up to timeoutMs (-1: without limit) for the events; 1 when something happened (`found`
    // says what), 0 when the time ran out, -1 on failure.
    std::function<int(NativeHandle, unsigned events, unsigned& found, int timeoutMs)> poll;
    // Flushes the file's data to the disk.
    std::function<int(NativeHandle)> fsync;
    // Replaces `to` by `from` in one step.
    std::function<int(const char* from, const char* to)> rename;
    // Puts `from` at `to` in one step unless something has the name `to` already (EEXIST then).
    std::function<int(const char* from, const char* to)> renameNoReplace;
    // The serial driver's option flags (Linux: `flags` of TIOCGSERIAL, where LowLatencyFlag lives):
    // reads them, or sets them with every other option of the driver kept as it is. ENOTTY where the
    // driver keeps none (a pseudo-terminal); a driver may refuse a change (EINVAL, EPERM). Putting a port
    // back on a stop makes the set call inside a signal handler.
    std::function<int(NativeHandle, int& flags)> getSerialFlags;
    std::function<int(NativeHandle, int flags)> setSerialFlags;
    // The monotonic clock that the serial port's read and write timeouts run by.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The driver flag that has a USB adapter pass each received byte on at once instead of holding it up to
// its latency timer (Linux's ASYNC_LOW_LATENCY); 0 where the system has none.
extern const int LowLatencyFlag;

// The calls in use: the system's own, unless a test has replaced them.
const SystemCalls& Sys();

// The system's own calls, for a replacement to pass on to.
SystemCalls SystemCallsOfThisSystem();

// Puts `calls` in place until it is destroyed. For tests: nothing else may make these calls meanwhile
// on another thread.
class ReplacedSystemCalls {
public:
    explicit ReplacedSystemCalls(SystemCalls calls);
    ~ReplacedSystemCalls();
    ReplacedSystemCalls(const ReplacedSystemCalls&) = delete;
    ReplacedSystemCalls& operator=(const ReplacedSystemCalls&) = delete;

private:
    SystemCalls previous_;
};

}  // namespace zv
