/*
 * Fills the table of system calls with the POSIX and Linux calls, and holds the one table in use.
 * Sys() hands out a single table kept in a function-local static. ReplacedSystemCalls moves that
 * table aside, puts a test's table in its place and moves the old one back when it is destroyed,
 * so nested replacements unwind in reverse order. Where the system has no serial driver flags,
 * both serial entries fail with ENOTTY, as a driver that keeps no options does.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <cerrno>
#include <cstdio>

#include "platform/SystemCalls.h"

namespace zv {
namespace {

int Descriptor(NativeHandle handle) {
    return static_cast<int>(handle);
}

// Translates the WaitEvent bits into poll flags and back. Hang-up and error are reported by poll
// even though they are never asked for.
int PollOne(NativeHandle handle, unsigned events, unsigned& found, int timeoutMs) {
    pollfd p{Descriptor(handle), 0, 0};
    if ((events & WaitReadable) != 0) p.events |= POLLIN;
    if ((events & WaitWritable) != 0) p.events |= POLLOUT;
    const int n = ::poll(&p, 1, timeoutMs);
    found = 0;
    // A timeout (0) or a failure (-1, with errno set by poll) leaves `found` empty.
    if (n <= 0) return n;
    if ((p.revents & POLLIN) != 0) found |= WaitReadable;
    if ((p.revents & POLLOUT) != 0) found |= WaitWritable;
    if ((p.revents & POLLHUP) != 0) found |= WaitHungUp;
    if ((p.revents & (POLLERR | POLLNVAL)) != 0) found |= WaitError;
    return 1;
}

int RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // A file system or kernel without the flag: a hard link is made only where the name is free, and the
    // temporary name goes afterwards.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // link fails with EEXIST where `to` already exists, which is what keeps the no-replace rule on
    // this path.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

#if defined(__linux__) && defined(ASYNC_LOW_LATENCY)
int GetSerialFlags(NativeHandle handle, int& flags) {
    serial_struct info{};
    if (::ioctl(Descriptor(handle), TIOCGSERIAL, &info) != 0) return -1;
    flags = info.flags;
    return 0;
}

// Only async-signal-safe calls: a stop puts the flags back from its handler.
int SetSerialFlags(NativeHandle handle, int flags) {
    serial_struct info{};
    // The flags are read first so that the set call writes back every other field as the driver
    // has it.
    if (::ioctl(Descriptor(handle), TIOCGSERIAL, &info) != 0) return -1;
    info.flags = flags;
    return ::ioctl(Descriptor(handle), TIOCSSERIAL, &info);
}
#else
int GetSerialFlags(NativeHandle, int&) {
    errno = ENOTTY;
    return -1;
}
int SetSerialFlags(NativeHandle, int) {
    errno = ENOTTY;
    return -1;
}
#endif

SystemCalls& Current() {
    static SystemCalls calls = SystemCallsOfThisSystem();
    return calls;
}

}  // namespace

#if defined(__linux__) && defined(ASYNC_LOW_LATENCY)
const int LowLatencyFlag = ASYNC_LOW_LATENCY;
#else
const int LowLatencyFlag = 0;
#endif

// The entries follow the member order of SystemCalls, as aggregate initialization requires.
SystemCalls SystemCallsOfThisSystem() {
    return {
        [](NativeHandle h, void* buffer, std::size_t size) -> std::ptrdiff_t {
            return ::read(Descriptor(h), buffer, size);
        },
        [](NativeHandle h, const void* buffer, std::size_t size) -> std::ptrdiff_t {
            return ::write(Descriptor(h), buffer, size);
        },
        PollOne,
        [](NativeHandle h) { return ::fsync(Descriptor(h)); },
        [](const char* from, const char* to) { return std::rename(from, to); },
        RenameNoReplace,
        GetSerialFlags,
        SetSerialFlags,
        [] { return std::chrono::steady_clock::now(); },
    };
}

const SystemCalls& Sys() {
    return Current();
}

ReplacedSystemCalls::ReplacedSystemCalls(SystemCalls calls) : previous_(std::move(Current())) {
    Current() = std::move(calls);
}

ReplacedSystemCalls::~ReplacedSystemCalls() {
    Current() = std::move(previous_);
}

}  // namespace zv
