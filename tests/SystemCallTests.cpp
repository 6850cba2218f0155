// What a real pseudo-terminal or disk cannot be made to do on demand: an interrupted call, a descriptor
// with nothing to read yet, an I/O error, a read that returns nothing, a failing flush to disk or rename.
// The system-call table is replaced by scripted answers while the port or the file makes its calls.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/PseudoTerminal.h"
#include "platform/SerialPort.h"
#include "platform/Signals.h"
#include "platform/SystemCalls.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One scripted answer: a count of bytes (a read delivers `bytes`), or -1 with errno set to `error`.
struct Answer {
    std::ptrdiff_t result;
    int error = 0;
    Bytes bytes = {};
    unsigned found = 0;  // for poll: what it reports
    int waitedMs = 0;    // for poll: how far the script's clock moves during the call; -1: all it was given
};

Answer Fails(int error) {
    return {-1, error};
}
Answer Delivers(Bytes bytes) {
    const auto n = static_cast<std::ptrdiff_t>(bytes.size());
    return {n, 0, std::move(bytes)};
}
Answer Takes(std::ptrdiff_t n) {
    return {n};
}
Answer Finds(unsigned found, int afterMs = 0) {
    return {1, 0, {}, found, afterMs};
}
// A poll whose time runs out.
Answer TimesOut() {
    return {0, 0, {}, 0, -1};
}
// A poll that returns 0 before its time is up, as a wait cut short may.
Answer EndsEarly(int afterMs) {
    return {0, 0, {}, 0, afterMs};
}
Answer Interrupted(int afterMs) {
    return {-1, EINTR, {}, 0, afterMs};
}

// Scripted reads, writes and polls; a call the script did not foresee fails the test.
class Script {
public:
    Script(std::deque<Answer> reads, std::deque<Answer> writes, std::deque<Answer> polls)
        : reads_(std::move(reads)), writes_(std::move(writes)), polls_(std::move(polls)) {}

    SystemCalls Calls() {
        SystemCalls calls = SystemCallsOfThisSystem();
        calls.read = [this](NativeHandle, void* buffer, std::size_t size) -> std::ptrdiff_t {
            ++readCalls;
            const Answer a = Next(reads_, "read");
            if (a.result > 0) {
                EXPECT_LE(a.bytes.size(), size);
                std::memcpy(buffer, a.bytes.data(), std::min(size, a.bytes.size()));
            }
            return a.result;
        };
        calls.write = [this](NativeHandle, const void* buffer, std::size_t size) -> std::ptrdiff_t {
            const Answer a = Next(writes_, "write");
            if (a.result > 0) {
                EXPECT_LE(static_cast<std::size_t>(a.result), size);
                const auto* p = static_cast<const std::uint8_t*>(buffer);
                written.insert(written.end(), p, p + a.result);
            }
            return a.result;
        };
        calls.poll = [this](NativeHandle, unsigned, unsigned& found, int timeoutMs) {
            pollTimeouts.push_back(timeoutMs);
            const Answer a = Next(polls_, "poll");
            if (a.waitedMs < 0 && timeoutMs < 0) ADD_FAILURE() << "a poll without limit cannot time out";
            now_ += std::chrono::milliseconds(a.waitedMs < 0 ? std::max(timeoutMs, 0) : a.waitedMs);
            errno = a.error;
            found = a.found;
            return static_cast<int>(a.result);
        };
        // Time passes only while a poll waits: every deadline shows in the timeouts the polls are given.
        calls.now = [this] { return now_; };
        return calls;
    }

    int readCalls = 0;
    Bytes written;
    std::vector<int> pollTimeouts;  // in milliseconds; -1: without limit

private:
    Answer Next(std::deque<Answer>& answers, const char* call) {
        if (answers.empty()) {
            ADD_FAILURE() << "an unforeseen " << call;
            errno = EIO;
            return Fails(EIO);
        }
        Answer a = answers.front();
        answers.pop_front();
        errno = a.error;
        return a;
    }

    std::deque<Answer> reads_, writes_, polls_;
    std::chrono::steady_clock::time_point now_ =
        std::chrono::steady_clock::time_point() + std::chrono::hours(1);
};

// A port really opened on a pseudo-terminal, whose reads and writes the script then answers.
class ScriptedPort {
public:
    ScriptedPort() {
        std::string error;
        pty_ = OpenPseudoTerminal(&error);
        if (!pty_) throw std::runtime_error(error);
        PortOpen opened = OpenSerialPort(pty_->slavePath, "115200,n,8,1");
        if (!opened.Ok()) throw std::runtime_error(opened.message);
        port_ = std::move(opened.port);
    }
    ~ScriptedPort() {
        port_.reset();
        ::close(pty_->master);
    }
    SerialPort& Port() { return *port_; }

private:
    std::optional<PseudoTerminal> pty_;
    std::unique_ptr<SerialPort> port_;
};

TEST(SystemCallFaults, ReadGoesOnAfterWhatMayPassAndEndsOnAHangUp) {
    const Bytes five = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        std::deque<Answer> reads, polls;
        Bytes got;
        bool hungUp;  // the next read returns nothing without asking the system
    };
    const std::vector<Case> cases = {
        {"an interrupted read is made again", {Fails(EINTR), Delivers(five)}, {}, five, false},
        {"nothing there yet: it waits, then reads",
         {Fails(EAGAIN), Delivers(five)},
         {Finds(WaitReadable)},
         five,
         false},
        {"an interrupted wait waits again",
         {Fails(EAGAIN), Delivers(five)},
         {Fails(EINTR), Finds(WaitReadable)},
         five,
         false},
        {"the bytes come in pieces",
         {Delivers({1, 2}), Fails(EAGAIN), Delivers({3, 4, 5})},
         {Finds(WaitReadable)},
         five,
         false},
        {"an I/O error ends it with what came", {Delivers({1, 2, 3}), Fails(EIO)}, {}, {1, 2, 3}, true},
        {"a read of nothing is a hang-up", {Delivers({1, 2}), Takes(0)}, {}, {1, 2}, true},
        {"a hang-up while it waits", {Fails(EAGAIN)}, {Finds(WaitHungUp)}, {}, true},
        {"the adapter went away (ENXIO)", {Fails(ENXIO)}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Script script(c.reads, {}, c.polls);
        ReplacedSystemCalls replaced(script.Calls());
        Bytes got(five.size());
        got.resize(port.Port().Read(std::as_writable_bytes(std::span(got))));
        EXPECT_EQ(got, c.got);
        if (c.hungUp) {
            const int calls = script.readCalls;
            Bytes more(1);
            EXPECT_EQ(port.Port().Read(std::as_writable_bytes(std::span(more))), 0u);
            EXPECT_EQ(script.readCalls, calls);
        }
    }
}

PortTimeouts Timeouts(std::uint32_t interval, std::uint32_t multiplier, std::uint32_t constant,
                      std::uint32_t writeMultiplier = 0, std::uint32_t writeConstant = 0) {
    return {interval, multiplier, constant, writeMultiplier, writeConstant};
}

// The link waits tens of milliseconds for a reply, where a read that waited a little too long or too
// short would go unnoticed on a real line: a read waits exactly as long as its timeouts say, the interval
// counted from the last byte that came, the total from the start, whichever ends first.
TEST(SystemCallFaults, ReadWaitsExactlyAsItsTimeoutsSay) {
    struct Case {
        const char* name;
        PortTimeouts timeouts;
        std::size_t asked;
        std::deque<Answer> reads, polls;
        std::vector<int> waits;  // the timeouts the polls are given
        std::size_t got;
    };
    const Answer nothing = Fails(EAGAIN);
    const std::vector<Case> cases = {
        {"a silent line: the total, 20 + 20 a byte",
         Timeouts(20, 20, 20),
         1,
         {nothing},
         {TimesOut()},
         {40},
         0},
        {"a reply that stops: the interval",
         Timeouts(20, 20, 20),
         23,
         {Delivers({1, 2, 3, 4, 5}), nothing},
         {TimesOut()},
         {20},
         5},
        {"the interval runs again from each byte that comes",
         Timeouts(20, 20, 20),
         23,
         {Delivers({1, 2}), nothing, Delivers({3, 4, 5}), nothing},
         {Finds(WaitReadable, 15), TimesOut()},
         {20, 20},
         5},
        {"the total ends before the interval",
         Timeouts(100, 1, 30),
         10,
         {nothing, Delivers({1}), nothing},
         {Finds(WaitReadable, 25), TimesOut()},
         {40, 15},
         1},
        {"the total constant alone", Timeouts(0, 0, 50), 10, {nothing}, {TimesOut()}, {50}, 0},
        {"the total multiplier alone", Timeouts(0, 5, 0), 10, {nothing}, {TimesOut()}, {50}, 0},
        {"a wait that ends early waits the rest",
         Timeouts(0, 0, 50),
         10,
         {nothing},
         {EndsEarly(20), TimesOut()},
         {50, 30},
         0},
        {"an interrupted wait waits the rest",
         Timeouts(0, 0, 50),
         10,
         {nothing},
         {Interrupted(10), TimesOut()},
         {50, 40},
         0},
        {"no timeouts: no limit",
         Timeouts(0, 0, 0),
         3,
         {nothing, Delivers({1, 2, 3})},
         {Finds(WaitReadable, 5000)},
         {-1},
         3},
        {"the interval alone: no limit until a byte came",
         Timeouts(20, 0, 0),
         5,
         {nothing, Delivers({1, 2}), nothing},
         {Finds(WaitReadable, 5000), TimesOut()},
         {-1, 20},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        ASSERT_TRUE(port.Port().SetTimeouts(c.timeouts));
        Script script(c.reads, {}, c.polls);
        ReplacedSystemCalls replaced(script.Calls());
        Bytes got(c.asked);
        got.resize(port.Port().Read(std::as_writable_bytes(std::span(got))));
        EXPECT_EQ(got.size(), c.got);
        EXPECT_EQ(script.pollTimeouts, c.waits);
    }
}

TEST(SystemCallFaults, WriteWaitsForRoomNoLongerThanItsTimeoutsSay) {
    const Bytes frame(24, 0x55);
    struct Case {
        const char* name;
        PortTimeouts timeouts;
        std::deque<Answer> writes, polls;
        std::vector<int> waits;
        std::size_t sent;
    };
    const std::vector<Case> cases = {
        {"no room: the total, 10 + 2 a byte",
         Timeouts(0, 0, 0, 2, 10),
         {Takes(4), Fails(EAGAIN)},
         {TimesOut()},
         {58},
         4},
        {"room after a while: the rest of the total",
         Timeouts(0, 0, 0, 2, 10),
         {Fails(EAGAIN), Takes(24)},
         {Finds(WaitWritable, 8)},
         {58},
         24},
        {"a second wait gets what is left",
         Timeouts(0, 0, 0, 0, 30),
         {Fails(EAGAIN), Takes(4), Fails(EAGAIN)},
         {Finds(WaitWritable, 12), TimesOut()},
         {30, 18},
         4},
        {"no timeouts: no limit",
         Timeouts(0, 0, 0),
         {Fails(EAGAIN), Takes(24)},
         {Finds(WaitWritable, 5000)},
         {-1},
         24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        ASSERT_TRUE(port.Port().SetTimeouts(c.timeouts));
        Script script({}, c.writes, c.polls);
        ReplacedSystemCalls replaced(script.Calls());
        EXPECT_EQ(port.Port().Write(std::as_bytes(std::span(frame))), c.sent);
        EXPECT_EQ(script.pollTimeouts, c.waits);
    }
}

TEST(SystemCallFaults, WriteGoesOnAfterWhatMayPassAndStopsOnAFailure) {
    Bytes frame(24);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(0xA0 + i);
    struct Case {
        const char* name;
        std::deque<Answer> writes, polls;
        std::size_t sent;
    };
    const std::vector<Case> cases = {
        {"an interrupted write is made again", {Fails(EINTR), Takes(24)}, {}, 24},
        {"a short write goes on with the rest", {Takes(10), Takes(14)}, {}, 24},
        {"a full queue waits for room", {Takes(10), Fails(EAGAIN), Takes(14)}, {Finds(WaitWritable)}, 24},
        {"an I/O error ends it with what went", {Takes(10), Fails(EIO)}, {}, 10},
        {"a write that takes nothing ends it", {Takes(0)}, {}, 0},
        {"a hang-up while it waits for room", {Fails(EAGAIN)}, {Finds(WaitHungUp)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Script script({}, c.writes, c.polls);
        ReplacedSystemCalls replaced(script.Calls());
        EXPECT_EQ(port.Port().Write(std::as_bytes(std::span(frame))), c.sent);
        EXPECT_EQ(script.written, Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.sent)));
    }
}

// A serial driver's option flags as a test sets them up: what a read finds, what a change answers, and
// every change asked for.
struct FakeDriver {
    int flags = 0;
    int getError = 0;  // errno of a read of the flags, 0: it succeeds
    int setError = 0;  // errno of a change, 0: it succeeds
    std::vector<int> sets = {};

    SystemCalls Calls() {
        SystemCalls calls = SystemCallsOfThisSystem();
        calls.getSerialFlags = [this](NativeHandle, int& out) {
            errno = getError;
            if (getError != 0) return -1;
            out = flags;
            return 0;
        };
        calls.setSerialFlags = [this](NativeHandle, int value) {
            sets.push_back(value);
            errno = setError;
            if (setError != 0) return -1;
            flags = value;
            return 0;
        };
        return calls;
    }
};

// Opening asks the driver to pass each byte on at once (a USB adapter would hold a reply up to its latency
// timer); closing gives the driver back its own flags. A driver without the flag or refusing it is used
// as it is.
TEST(SystemCallFaults, LowLatencyIsAskedForOnOpenAndPutBackOnClose) {
    if (LowLatencyFlag == 0) GTEST_SKIP() << "this system's serial drivers have no low-latency flag";
    const int other = 0x0040;  // some other option of the driver, which stays as it is
    struct Case {
        const char* name;
        FakeDriver driver;
        std::vector<int> setsOnOpen, setsAfterClose;
        int flagsAfterClose;
    };
    const std::vector<Case> cases = {
        {"asked for, then put back",
         {other},
         {other | LowLatencyFlag},
         {other | LowLatencyFlag, other},
         other},
        {"already in low-latency mode: nothing to do or undo",
         {other | LowLatencyFlag},
         {},
         {},
         other | LowLatencyFlag},
        {"a driver that keeps no flags (ENOTTY)", {other, ENOTTY}, {}, {}, other},
        {"a driver that refuses (EINVAL)",
         {other, 0, EINVAL},
         {other | LowLatencyFlag},
         {other | LowLatencyFlag},
         other},
        {"a user who may not (EPERM)",
         {other, 0, EPERM},
         {other | LowLatencyFlag},
         {other | LowLatencyFlag},
         other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDriver driver = c.driver;
        ReplacedSystemCalls replaced(driver.Calls());
        {
            ScriptedPort port;  // opens without fault whatever the driver says
            EXPECT_EQ(driver.sets, c.setsOnOpen);
        }
        EXPECT_EQ(driver.sets, c.setsAfterClose);
        EXPECT_EQ(driver.flags, c.flagsAfterClose);
    }
}

// A program ended by a signal puts the driver's flags back all the same.
TEST(SystemCallFaults, LowLatencyIsPutBackWhenASignalEndsTheProgram) {
    if (LowLatencyFlag == 0) GTEST_SKIP() << "this system's serial drivers have no low-latency flag";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        int changes[2];
        ASSERT_EQ(::pipe(changes), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(changes[0]);
            // Every change the driver is asked for goes down the pipe; a write is safe in a handler.
            SystemCalls calls = SystemCallsOfThisSystem();
            calls.getSerialFlags = [](NativeHandle, int& out) {
                out = 0x0040;
                return 0;
            };
            calls.setSerialFlags = [fd = changes[1]](NativeHandle, int value) {
                return ::write(fd, &value, sizeof value) == sizeof value ? 0 : -1;
            };
            ReplacedSystemCalls replaced(std::move(calls));
            CleanUpOnStop();
            std::string error;
            auto pty = OpenPseudoTerminal(&error);
            if (!pty) ::_exit(2);
            PortOpen opened = OpenSerialPort(pty->slavePath, "115200,n,8,1");
            if (!opened.Ok()) ::_exit(3);
            ::raise(signal);
            ::_exit(4);
        }
        ::close(changes[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        std::vector<int> sets;
        for (int value = 0; ::read(changes[0], &value, sizeof value) == sizeof value;)
            sets.push_back(value);
        ::close(changes[0]);
        EXPECT_EQ(sets, (std::vector<int>{0x0040 | LowLatencyFlag, 0x0040}));
    }
}

TEST(SystemCallFaults, ReplacementFileKeepsThePreviousFileWhenTheDiskFails) {
    const std::string previous = "the previous package";
    const std::string next = "the next package, longer than the previous one";
    struct Case {
        const char* name;
        std::function<void(SystemCalls&)> fault;
        std::string error;  // after "PATH: "; empty: the file is replaced
    };
    const std::vector<Case> cases = {
        {"the flush to disk fails",
         [](SystemCalls& c) {
             c.fsync = [](NativeHandle) {
                 errno = EIO;
                 return -1;
             };
         },
         "Input/output error"},
        {"the rename fails",
         [](SystemCalls& c) {
             c.rename = [](const char*, const char*) {
                 errno = EACCES;
                 return -1;
             };
         },
         "Permission denied"},
        {"the disk is full",
         [](SystemCalls& c) {
             c.write = [](NativeHandle, const void*, std::size_t) -> std::ptrdiff_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "No space left on device"},
        {"an interrupted write goes on",
         [](SystemCalls& c) {
             c.write = [write = c.write, interrupted = false](NativeHandle h, const void* buffer,
                                                              std::size_t size) mutable -> std::ptrdiff_t {
                 if (!std::exchange(interrupted, true)) {
                     errno = EINTR;
                     return -1;
                 }
                 return write(h, buffer, std::min<std::size_t>(size, 5));  // and takes little at a time
             };
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto target = dir / "Fw_Zv410k.bin";
        test::WriteFile(target, previous);
        bool committed = false;
        std::string error;
        {
            SystemCalls calls = SystemCallsOfThisSystem();
            c.fault(calls);
            ReplacedSystemCalls replaced(std::move(calls));
            ReplacementFile out;
            ASSERT_TRUE(out.Open(target)) << out.Error();
            out.Write(std::as_bytes(std::span(next)));
            committed = out.Commit();
            error = out.Error();
        }
        const auto bytes = test::ReadFile(target);
        const std::string content(bytes.begin(), bytes.end());
        if (c.error.empty()) {
            EXPECT_TRUE(committed) << error;
            EXPECT_EQ(content, next);
        } else {
            EXPECT_FALSE(committed);
            EXPECT_EQ(error, target.string() + ": " + c.error);
            EXPECT_EQ(content, previous);
        }
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

}  // namespace
}  // namespace zv
