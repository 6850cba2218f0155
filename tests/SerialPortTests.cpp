/*
 * Exercises the platform serial layer from end to end: how port names and settings strings are
 * split, how a port opens, reads, writes and closes, how UUCP lock files are honoured, and how
 * ports are listed from a /dev and /sys tree. Most SerialPort tests run on a pseudo-terminal
 * through PtyLine. There the test reads and writes the master side as the device would, and uses a
 * second descriptor on the slave to watch queued input and, through stty, the tty's flags. Lock
 * tests point the lock folder at a private TempDir through LockFolder, while LiveProcess and
 * GoneProcess supply process ids that do and do not exist. Listing tests build their own dev and
 * sys roots and pass them in, so no real hardware takes part.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/PortList.h"
#include "platform/PortLock.h"
#include "platform/PseudoTerminal.h"
#include "platform/SerialPort.h"
#include "tests/support/AsNobody.h"
#include "tests/support/FakeAdapters.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Bounds against hanging only; nothing here measures how soon a read gives up.
constexpr auto NoHang = 2s;

// Builds n bytes from i*7+1 cut to a byte (n=3 gives 1, 8, 15), so neighbours always differ and a
// lost, doubled or shifted byte shows up as a mismatch. Because 7 is odd, the sequence repeats
// only every 256 bytes.
Bytes Pattern(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// Loops until all n bytes are written, retrying on EINTR and moving past partial writes. Any other
// failure, or a zero write, fails the test through ASSERT_GT, which returns from this void helper
// only, not from the calling test.
void WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        ASSERT_GT(w, 0) << std::strerror(errno);
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Reads until n bytes have come, until read reports end of file, or until an error other than
// EINTR. A short result is therefore not a failure; its size tells how much the line gave before
// it stopped.
Bytes ReadAll(int fd, std::size_t n) {
    Bytes bytes(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, bytes.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    // Trims the unused tail so that comparisons with the expected bytes see only what arrived.
    bytes.resize(got);
    return bytes;
}

// A pty pair with the program's port on its slave side; the test plays the device on the master side.
// A second, plain descriptor on the slave (opened before the port shuts others out) shows how much input
// waits, so that tests can order themselves without sleeping.
class PtyLine {
public:
    // Opens the pty, then the peek descriptor, then the port. The peek descriptor must come before
    // the port, because an opened port puts the tty in exclusive mode (see
    // ClosingPutsBackWhatItFound) and later plain opens would be refused. A failed port open is
    // not thrown but left in opened, so tests can check its error and message.
    explicit PtyLine(std::string_view settings = "115200,n,8,1") {
        std::string error;
        auto pty = OpenPseudoTerminal(&error);
        // Without a pty no test of this kind can run, so only this failure throws.
        if (!pty) throw std::runtime_error(error);
        master_ = pty->master;
        path_ = pty->slavePath;
        // O_NOCTTY keeps the tty from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps this descriptor from ever blocking the test.
        peek_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        opened = OpenSerialPort(path_, settings);
    }
    // The port is released first, so its own close runs while the pty pair still exists; the
    // master is closed last, which ends the pair.
    ~PtyLine() {
        opened.port.reset();
        ::close(peek_);
        HangUp();
    }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    SerialPort& Port() { return *opened.port; }
    const std::string& Path() const { return path_; }
    int Peek() const { return peek_; }
    // Plays the device: bytes written on the master arrive as input for the port.
    void Send(const Bytes& bytes) const { WriteAll(master_, bytes.data(), bytes.size()); }
    // Blocks on the master until n bytes the port wrote have come or reading ends, and returns
    // what came.
    Bytes Receive(std::size_t n) const { return ReadAll(master_, n); }
    // Closing the master is how a test makes the device go away. master_ becomes -1, so the
    // destructor's second HangUp does nothing.
    void HangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // True once exactly n bytes wait to be read by the port.
    bool InputBecomes(int n) const {
        // Polls once a millisecond for up to NoHang. FIONREAD on the peek descriptor counts the
        // slave's unread input, which is the same queue the port's reads drain. So, after a send,
        // a count of 0 shows the port has taken the bytes. The check is for equality, not for at
        // least n, so it can also wait for input to fall.
        for (const auto until = Clock::now() + NoHang; Clock::now() < until;
             std::this_thread::sleep_for(1ms)) {
            int waiting = -1;
            if (::ioctl(peek_, FIONREAD, &waiting) == 0 && waiting == n) return true;
        }
        return false;
    }

    // Public so tests can read error and message, or reset port to close the port before the
    // PtyLine ends.
    PortOpen opened;

private:
    // -1 once hung up, which makes further hang-ups do nothing.
    int master_ = -1;
    // Stays usable while the port holds the tty exclusively, because it was opened first.
    int peek_ = -1;
    std::string path_;
};

// Asks the port for n bytes into a buffer of that size, then shrinks the buffer to the count Read
// returns, so the result holds only the bytes read.
Bytes ReadFrom(SerialPort& port, std::size_t n) {
    Bytes bytes(n);
    bytes.resize(port.Read(std::as_writable_bytes(std::span(bytes))));
    return bytes;
}

// Sets only the three read fields; every other field keeps its PortTimeouts default.
PortTimeouts ReadTimeouts(std::uint32_t interval, std::uint32_t multiplier, std::uint32_t constant) {
    PortTimeouts t;
    t.readInterval = interval;
    t.readTotalMultiplier = multiplier;
    t.readTotalConstant = constant;
    return t;
}

// The flags the tty ended up with, as stty names them ("-parenb", "cs8", ...).
std::set<std::string> SttyFlags(int fd) {
    std::set<std::string> flags;
    // Runs stty with its standard input redirected from fd, so stty reports on that tty. This
    // works because the descriptor was opened without O_CLOEXEC and is inherited by the shell
    // popen starts. Every whitespace-separated word of the output lands in the set, so the speed
    // and words like cs8 are found along with the flags. A failed popen gives an empty set.
    FILE* out = ::popen(("stty -a <&" + std::to_string(fd)).c_str(), "r");
    if (out == nullptr) return flags;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    ::pclose(out);
    std::istringstream words(text);
    for (std::string word; words >> word;)
        flags.insert(word);
    return flags;
}

// COMn maps to /dev/ttyS(n-1) whatever the letter case, so COM10 gives /dev/ttyS9. A number of 0,
// a missing number, a leading zero or trailing letters leave the name unchanged, as do names that
// are not COM names at all.
TEST(PortNames, ComNamesTheTtySPorts) {
    struct Case {
        std::string_view name, device;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},  {"com3", "/dev/ttyS2"},
        {"Com10", "/dev/ttyS9"}, {"COM0", "COM0"},
        {"COM", "COM"},          {"COM01", "COM01"},
        {"COM1x", "COM1x"},      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM0", "ttyACM0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevicePathOf(c.name), c.device);
    }
}

// The text splits at its last colon only when the tail reads as settings. By-path names hold
// colons of their own and stay whole, and '/dev/ttyUSB0:fast' also stays whole because 'fast' is
// no setting. An empty tail, as in 'COM3:', still splits. name keeps the COM form while device is
// the mapped path.
TEST(PortNames, SettingsFollowTheLastColonWhenTheyReadAsSettings) {
    struct Case {
        std::string_view text, device, name, settings;
    };
    const Case cases[] = {
        {"COM1:115200,n,8,1", "/dev/ttyS0", "COM1", "115200,n,8,1"},
        {"COM12:115200,n, 8, 1", "/dev/ttyS11", "COM12", "115200,n, 8, 1"},
        {"/dev/ttyUSB0:baud=9600 parity=n", "/dev/ttyUSB0", "/dev/ttyUSB0", "baud=9600 parity=n"},
        {"/dev/ttyACM0", "/dev/ttyACM0", "/dev/ttyACM0", ""},
        {"COM3:", "/dev/ttyS2", "COM3", ""},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", ""},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:9600,e,7,1",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "9600,e,7,1"},
        {"/dev/serial/by-path/platform-3f980000.usb-usb-0:1.3:1.0:baud=57600",
         "/dev/serial/by-path/platform-3f980000.usb-usb-0:1.3:1.0",
         "/dev/serial/by-path/platform-3f980000.usb-usb-0:1.3:1.0", "baud=57600"},
        {"/dev/ttyUSB0:fast", "/dev/ttyUSB0:fast", "/dev/ttyUSB0:fast", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PortSpec split = SplitPortSettings(c.text);
        EXPECT_EQ(split.device, c.device);
        EXPECT_EQ(split.name, c.name);
        EXPECT_EQ(split.settings, c.settings);
    }
}

// Each settings string opens a fresh pty, and the tty's flags are checked through stty. The raw
// list (no canonical input, echo, signals, output processing, software or hardware flow control,
// or parity, with the receiver on and modem lines ignored) must hold in every case. Each case adds
// its speed, data bits and stop bits. -parenb is expected even where e or o is asked.
TEST(SerialPort, OpensRawWithTheDataAndStopBitsButNoParity) {
    struct Case {
        std::string_view settings;
        std::vector<std::string> flags;
    };
    const std::vector<std::string> raw = {"-icanon",  "-echo",  "-isig",  "-iexten", "-opost",
                                          "-icrnl",   "-ixon",  "-ixoff", "-istrip", "-parenb",
                                          "-crtscts", "-hupcl", "clocal", "cread"};
    const Case cases[] = {
        {"115200,n,8,1", {"115200", "cs8", "-cstopb"}},
        {"115200,n, 8, 1", {"115200", "cs8", "-cstopb"}},
        // A pty keeps 8 data bits whatever it is asked; a UART takes the 7 or 6.
        {"9600,e,7,2", {"9600", "cstopb"}},
        {"baud=57600 parity=o data=6 stop=1.5", {"57600", "cstopb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        PtyLine line(c.settings);
        ASSERT_TRUE(line.opened.Ok()) << line.opened.message;
        EXPECT_EQ(line.Port().Path(), line.Path());
        const PortTimeouts& t = line.Port().Timeouts();
        // A fresh port's read timeouts are expected to start at zero, which
        // ZeroTimeoutsWaitForEveryByte relies on.
        EXPECT_EQ(t.readInterval + t.readTotalMultiplier + t.readTotalConstant, 0u);
        // Read through the peek descriptor, since a new open of the tty would be refused while the
        // port holds it.
        const auto flags = SttyFlags(line.Peek());
        for (const auto& group : {raw, c.flags}) {
            for (const std::string& flag : group)
                EXPECT_TRUE(flags.contains(flag)) << flag;
        }
    }
}

// Both kinds of open meet Busy while the first port lives, and the message blames another program
// without naming a process.
TEST(SerialPort, SecondOpenFindsItBusy) {
    PtyLine line;
    ASSERT_TRUE(line.opened.Ok()) << line.opened.message;
    for (const PortOpen& again :
         {OpenSerialPort(line.Path(), "115200,n,8,1"), OpenSerialPortAsIs(line.Path())}) {
        EXPECT_EQ(again.port, nullptr);
        EXPECT_EQ(again.error, PortError::Busy);
        EXPECT_EQ(again.message, line.Path() + ": Device or resource busy (held by another program)");
    }
    // Resetting the port closes it; the next open succeeds only if closing released the hold.
    line.opened.port.reset();
    EXPECT_TRUE(OpenSerialPort(line.Path(), "115200,n,8,1").Ok());
}

// Settings that fail to parse still leave an open port in opened.port, yet Ok() is false, so a
// caller checking only the pointer would miss the error. That port holds the line until it is
// reset, as the Busy second open shows.
TEST(SerialPort, BadSettingsKeepThePortOpenAndHeld) {
    PtyLine line("115200,x,8,1");
    EXPECT_EQ(line.opened.error, PortError::BadSettings);
    EXPECT_EQ(line.opened.message, line.Path() + ": line settings not understood: \"115200,x,8,1\"");
    ASSERT_NE(line.opened.port, nullptr);
    EXPECT_FALSE(line.opened.Ok());
    EXPECT_EQ(OpenSerialPort(line.Path(), "115200,n,8,1").error, PortError::Busy);
    line.opened.port.reset();
    EXPECT_TRUE(OpenSerialPort(line.Path(), "115200,n,8,1").Ok());
}

// A missing path gives NoSuchDevice with the system's own message.
TEST(SerialPort, SaysWhyTheDeviceDoesNotOpen) {
    test::TempDir dir;
    const std::string missing = (dir / "ttyUSB9").string();
    const PortOpen opened = OpenSerialPort(missing, "115200,n,8,1");
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error, PortError::NoSuchDevice);
    EXPECT_EQ(opened.message, missing + ": No such file or directory");

    // What is no terminal is no serial port, as the Windows side says of what is no COM device.
    const std::string file = (dir / "plain").string();
    test::WriteFile(file, "x");
    // A plain file, a folder and /dev/null all exist but are no terminal. Each gives NoSuchDevice
    // with 'not a serial port', from both kinds of open.
    for (const std::string& name : {file, dir.Path().string(), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        const auto refused = [&name](const PortOpen& notTty) {
            EXPECT_EQ(notTty.port, nullptr);
            EXPECT_EQ(notTty.error, PortError::NoSuchDevice);
            EXPECT_EQ(notTty.message, name + ": not a serial port");
        };
        refused(OpenSerialPort(name, "115200,n,8,1"));
        refused(OpenSerialPortAsIs(name));
    }
}

// Root opens anything, so as root the open is tried by a child that gave its rights away first.
TEST(SerialPort, SaysWhoMayOpenIt) {
    test::TempDir dir;
    const std::string locked = (dir / "ttyUSB0").string();
    test::WriteFile(locked, "");
    // A file with no permissions at all, so an open by anyone but root must be refused.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const std::string expected = locked + ": Permission denied (the user must be in the dialout group)";
    // As a normal user the open is tried directly, and the message is expected to carry the
    // dialout hint.
    if (::geteuid() != 0) {
        const PortOpen opened = OpenSerialPort(locked, "115200,n,8,1");
        EXPECT_EQ(opened.error, PortError::PermissionDenied);
        EXPECT_EQ(opened.message, expected);
        return;
    }
    // ReportAsNobody runs the lambda without root and returns its string, or nothing when rights
    // could not be given up. The error travels as its integer so the whole result is one string to
    // compare.
    const std::optional<std::string> report = test::ReportAsNobody([&] {
        const PortOpen opened = OpenSerialPort(locked, "115200,n,8,1");
        return std::to_string(static_cast<int>(opened.error)) + " " + opened.message;
    });
    if (!report) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(*report, std::to_string(static_cast<int>(PortError::PermissionDenied)) + " " + expected);
}

// A read gives up no earlier than its timeouts allow (a read that returned at once would lose a reply
// still on its way) and not much later.
TEST(SerialPort, ReadsGiveUpAsTheTimeoutsSay) {
    struct Case {
        std::string_view name;
        PortTimeouts timeouts;
        std::size_t sent, asked, got;
        std::chrono::milliseconds waitsAtLeast;
    };
    // With 20, 20, 20: one byte asked from a silent line waits at least the total, 20*1+20 = 40ms.
    // Five bytes sent with 23 asked end after the 20ms interval. 30 waiting with 23 asked returns
    // 23 at once. The constant alone waits 50ms, and the multiplier alone waits 5*10 = 50ms for
    // ten bytes asked. The interval alone is tested only once bytes have come. All zero returns
    // the 23 already queued.
    const Case cases[] = {
        {"one byte from a silent line", ReadTimeouts(20, 20, 20), 0, 1, 0, 40ms},
        {"the reply's bytes when the sender stops", ReadTimeouts(20, 20, 20), 5, 23, 5, 20ms},
        {"no more than asked", ReadTimeouts(20, 20, 20), 30, 23, 23, 0ms},
        {"the total constant alone", ReadTimeouts(0, 0, 50), 0, 10, 0, 50ms},
        {"the total multiplier alone", ReadTimeouts(0, 5, 0), 0, 10, 0, 50ms},
        {"the interval alone, once a byte came", ReadTimeouts(20, 0, 0), 3, 10, 3, 20ms},
        {"all zero, every byte there", ReadTimeouts(0, 0, 0), 23, 23, 23, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyLine line;
        ASSERT_TRUE(line.opened.Ok()) << line.opened.message;
        line.Port().SetTimeouts(c.timeouts);
        const Bytes sent = Pattern(c.sent);
        line.Send(sent);
        // Waiting until the port's input holds exactly the sent bytes means the read starts with
        // them queued, so its timing rests on the timeouts and not on when the pty delivers.
        ASSERT_TRUE(line.InputBecomes(static_cast<int>(c.sent)));
        const auto start = Clock::now();
        const Bytes got = ReadFrom(line.Port(), c.asked);
        const auto waited = Clock::now() - start;
        // NoHang is a loose upper bound; only the lower bound is checked closely.
        EXPECT_LT(waited, NoHang);
        // A millisecond of slack for the rounding of the system's timers.
        EXPECT_GE(waited, c.waitsAtLeast - 1ms);
        // Expects the first c.got sent bytes, in order. With 30 sent and 23 asked, the other 7
        // stay queued and go with the pty.
        EXPECT_EQ(got, Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(c.got)));
    }
}

// Bytes still on their way are waited for within the limits: the rest of a reply that follows within
// the interval, and a first byte that comes within the total timeout.
TEST(SerialPort, ReadsWaitForBytesThatComeWithinTheirLimits) {
    struct Case {
        std::string_view name;
        std::size_t first;  // sent before the read
        std::chrono::milliseconds pause;
    };
    // Timeouts far above the pauses, so that a busy machine cannot stretch a pause past them.
    const PortTimeouts timeouts = ReadTimeouts(400, 20, 400);
    // In the first case 5 bytes are queued and the other 18 follow after 30ms, inside the 400ms
    // interval. In the second nothing is queued and all 23 come after 30ms, inside the total of
    // 20*23+400 = 860ms. Either way the read must return all 23 and must have waited at least the
    // pause.
    for (const Case& c : {Case{"the rest of a reply", 5, 30ms}, Case{"a first byte", 0, 30ms}}) {
        SCOPED_TRACE(c.name);
        PtyLine line;
        ASSERT_TRUE(line.opened.Ok()) << line.opened.message;
        line.Port().SetTimeouts(timeouts);
        const Bytes sent = Pattern(23);
        line.Send(Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(c.first)));
        ASSERT_TRUE(line.InputBecomes(static_cast<int>(c.first)));
        // The device thread sends while the main thread is already inside Read. join comes before
        // the checks, so the thread never outlives line.
        std::thread device([&] {
            std::this_thread::sleep_for(c.pause);
            line.Send(Bytes(sent.begin() + static_cast<std::ptrdiff_t>(c.first), sent.end()));
        });
        const auto start = Clock::now();
        const Bytes got = ReadFrom(line.Port(), sent.size());
        const auto waited = Clock::now() - start;
        device.join();
        EXPECT_EQ(got, sent);
        EXPECT_GE(waited, c.pause - 1ms);
        EXPECT_LT(waited, NoHang);
    }
}

// With the zero timeouts a fresh port has, one Read must return only when every asked byte has
// come. Here that is pieces of 1, 4, 8 and 10 bytes, 23 in all, each sent after a 30ms pause.
TEST(SerialPort, ZeroTimeoutsWaitForEveryByte) {
    PtyLine line;
    ASSERT_TRUE(line.opened.Ok()) << line.opened.message;
    const Bytes sent = Pattern(23);
    std::thread device([&] {
        std::size_t at = 0;
        for (const std::size_t piece : {1, 4, 8, 10}) {
            std::this_thread::sleep_for(30ms);  // longer than any timeout the link uses
            // at walks through the pattern 0, 1, 5, 13 and ends at 23.
            line.Send(Bytes(sent.begin() + at, sent.begin() + at + piece));
            at += piece;
        }
    });
    const Bytes got = ReadFrom(line.Port(), sent.size());
    device.join();
    EXPECT_EQ(got, sent);
}

// A Read waiting for 23 bytes with 5 in hand must return those 5 when the master closes, not wait
// on. Afterwards a read returns nothing without hanging, and a write cannot deliver all its bytes.
TEST(SerialPort, HangUpEndsReadsWithWhatCame) {
    PtyLine line;
    ASSERT_TRUE(line.opened.Ok()) << line.opened.message;
    const Bytes sent = Pattern(5);
    line.Send(sent);
    ASSERT_TRUE(line.InputBecomes(5));
    // Runs on its own thread because the read blocks until the hang-up.
    auto reading = std::async(std::launch::async, [&] { return ReadFrom(line.Port(), 23); });
    // Once the reader holds the five bytes it waits for the rest; then the device goes away.
    ASSERT_TRUE(line.InputBecomes(0));
    // Hanging up only after input has fallen to zero makes sure the reader has taken the five
    // bytes. The check therefore covers a read cut short midway, not one that never started.
    line.HangUp();
    // A read that ignored the hang-up would still be blocked here; wait_for then reports a timeout
    // instead of letting the check hang.
    ASSERT_EQ(reading.wait_for(NoHang), std::future_status::ready);
    EXPECT_EQ(reading.get(), sent);

    const auto start = Clock::now();
    EXPECT_EQ(ReadFrom(line.Port(), 1), Bytes{});
    EXPECT_LT(Clock::now() - start, NoHang);
    const Bytes more = Pattern(3);
    // Any count below three passes, whether the write sent none or only part.
    EXPECT_LT(line.Port().Write(std::as_bytes(std::span(more))), more.size());
}

// A 256 KiB write must return its full size even though the pty fills and the writer has to wait
// for the test to drain the master. Flush must then succeed, and the master must read every byte
// in order.
TEST(SerialPort, WritesArriveWhole) {
    PtyLine line;
    ASSERT_TRUE(line.opened.Ok()) << line.opened.message;
    // Far more than a pty buffers, so that the writer has to wait for room.
    const Bytes sent = Pattern(256 * 1024);
    // Receiving starts before the write so that room keeps opening while Write blocks; otherwise
    // the write would stall on a full buffer.
    auto receiving = std::async(std::launch::async, [&] { return line.Receive(sent.size()); });
    EXPECT_EQ(line.Port().Write(std::as_bytes(std::span(sent))), sent.size());
    EXPECT_TRUE(line.Port().Flush());
    // Five times NoHang allows for moving a quarter megabyte through the pty.
    ASSERT_EQ(receiving.wait_for(NoHang * 5), std::future_status::ready);
    EXPECT_EQ(receiving.get(), sent);
}

// Asks the tty whether it is in exclusive mode; a failed ioctl counts as not exclusive.
bool Exclusive(int fd) {
    int exclusive = -1;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// The port must leave the tty as it found it: its stty flags, and its exclusive mode, whether that
// mode was off or had been set beforehand.
TEST(SerialPort, ClosingPutsBackWhatItFound) {
    struct Case {
        const char* name;
        bool exclusiveBefore;  // another program made the tty exclusive first
    };
    const Case cases[] = {{"a tty as a terminal leaves it", false}, {"a tty another program holds", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root opens a tty another program made exclusive.
        if (c.exclusiveBefore && ::geteuid() != 0) continue;
        std::string error;
        auto pty = OpenPseudoTerminal(&error);
        ASSERT_TRUE(pty) << error;
        // Opened before any exclusive mode is set, so it stays usable for the checks afterwards.
        const int peek = ::open(pty->slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peek, 0);
        // Cooked, slow, with parity: everything the port changes.
        termios cooked{};
        ASSERT_EQ(::tcgetattr(peek, &cooked), 0);
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_cflag |= PARENB | HUPCL;
        cooked.c_iflag |= IXON | ICRNL;
        ::cfsetispeed(&cooked, B9600);
        ::cfsetospeed(&cooked, B9600);
        // TCSANOW applies the cooked settings at once, so that before records them.
        ASSERT_EQ(::tcsetattr(peek, TCSANOW, &cooked), 0);
        if (c.exclusiveBefore) {
            ASSERT_EQ(::ioctl(peek, TIOCEXCL), 0);
        }
        // Taken after both changes, so it is exactly the state the port has to restore.
        const auto before = SttyFlags(peek);
        {
            // The block closes the port at its end, before the flags are read again.
            PortOpen opened = OpenSerialPort(pty->slavePath, "115200,n,8,1");
            ASSERT_TRUE(opened.Ok()) << opened.message;
            // Shows the port really changed the tty; otherwise the comparison after the close
            // would prove nothing.
            EXPECT_NE(SttyFlags(peek), before);
            EXPECT_TRUE(Exclusive(peek));
        }
        EXPECT_EQ(SttyFlags(peek), before);
        EXPECT_EQ(Exclusive(peek), c.exclusiveBefore);
        // Clears the exclusive mode this case set itself before the pty is closed.
        if (c.exclusiveBefore) ::ioctl(peek, TIOCNXCL);
        ::close(peek);
        ::close(pty->master);
    }
}

// A process that lives until the test ends it, to hold a lock.
class LiveProcess {
public:
    // The child only pauses until a signal, so its pid names a process that exists for as long as
    // the object lives, for lock files to name. _exit keeps the child from running the parent's
    // exit handlers.
    LiveProcess() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    // SIGKILL ends the paused child, and waitpid reaps it so no zombie stays.
    ~LiveProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_;
};

// Forks a child that exits at once and reaps it, returning a pid that names no running process, as
// a stale lock would.
pid_t GoneProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Formats a pid the way an ASCII UUCP lock holds it: right-aligned in ten characters plus a
// newline, so 1234 becomes six spaces, 1234 and a newline. The 16 bytes leave room for those
// eleven characters and the terminator.
std::string AsciiLock(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// Lock files in a folder of the test's own, so that no other program's locks take part.
class LockFolder {
public:
    // Points the lock folder at a fresh TempDir for the object's lifetime and sets it back to
    // /run/lock on destruction, so each test starts from an empty folder.
    LockFolder() { SetPortLockFolder(dir_.Path()); }
    ~LockFolder() { SetPortLockFolder("/run/lock"); }
    // Where the lock of the pseudo-terminal /dev/pts/N lies.
    std::filesystem::path LockOf(const std::string& device) const {
        // Builds 'LCK..pts_' followed by the device's file name, so /dev/pts/3 gives LCK..pts_3.
        // The name fits only /dev/pts devices.
        return dir_ / ("LCK..pts_" + std::filesystem::path(device).filename().string());
    }
    std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }

private:
    test::TempDir dir_;
};

// Both kinds of open are tried against each lock. A lock naming a live process, in ASCII or as
// four raw bytes, makes the port Busy, names the process and the file, and is left untouched. No
// lock, a stale lock, or one naming no process lets the open through; the open writes its own
// ASCII lock and removes it on close.
TEST(SerialPort, HonoursTakesAndRemovesUucpLockFiles) {
    LiveProcess holder;
    const pid_t gone = GoneProcess();
    // The holder's pid as a 32-bit integer; its four bytes in host order make up the binary lock.
    const std::int32_t holderBinary = holder.Pid();
    struct Case {
        const char* name;
        std::string lock;  // the lock file's content before the open; empty: none
        bool busy;
    };
    const std::vector<Case> cases = {
        {"no lock", "", false},
        {"a live process holds it", AsciiLock(holder.Pid()), true},
        {"an old program's binary lock of a live process",
         std::string(reinterpret_cast<const char*>(&holderBinary), 4), true},
        {"a stale lock of a process that is gone", AsciiLock(gone), false},
        {"a lock that names no process", "garbage\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new LockFolder for each case, so one case's lock file cannot carry over into the next.
        LockFolder locks;
        std::string error;
        auto pty = OpenPseudoTerminal(&error);
        ASSERT_TRUE(pty) << error;
        const auto lock = locks.LockOf(pty->slavePath);
        // An empty lock string means no file is written.
        if (!c.lock.empty()) test::WriteFile(lock, c.lock);
        const std::function<PortOpen()> opens[] = {
            [&] { return OpenSerialPort(pty->slavePath, "115200,n,8,1"); },
            [&] { return OpenSerialPortAsIs(pty->slavePath); },
        };
        for (const auto& open : opens) {
            PortOpen opened = open();
            if (c.busy) {
                EXPECT_EQ(opened.port, nullptr);
                EXPECT_EQ(opened.error, PortError::Busy);
                EXPECT_EQ(opened.message, pty->slavePath + ": Device or resource busy (held by process " +
                                              std::to_string(holder.Pid()) + " (" + lock.string() + "))");
                const auto kept = test::ReadFile(lock);
                EXPECT_EQ(std::string(kept.begin(), kept.end()), c.lock) << "another program's lock stays";
                continue;
            }
            ASSERT_TRUE(opened.Ok()) << opened.message;
            const auto held = test::ReadFile(lock);
            // A stale or meaningless lock has been replaced, since the file now holds this
            // process's pid.
            EXPECT_EQ(std::string(held.begin(), held.end()), AsciiLock(::getpid()));
            // Closing the port is what should remove its lock.
            opened.port.reset();
            EXPECT_FALSE(std::filesystem::exists(lock)) << "removed on close";
        }
        ::close(pty->master);
    }
}

// When the lock folder does not exist the open still succeeds, and the folder is not created just
// to hold a lock.
TEST(SerialPort, WithoutALockFolderNoLockIsTaken) {
    LockFolder locks;
    // A path inside the test's own folder that is never made; LockFolder's destructor still resets
    // to /run/lock.
    SetPortLockFolder(locks / "missing");
    std::string error;
    auto pty = OpenPseudoTerminal(&error);
    ASSERT_TRUE(pty) << error;
    EXPECT_TRUE(OpenSerialPort(pty->slavePath, "115200,n,8,1").Ok());
    EXPECT_FALSE(std::filesystem::exists(locks / "missing"));
    ::close(pty->master);
}

// Digit runs compare by value, so ttyS2 comes before ttyS10. Text compares as text, so ttyACM
// sorts before ttyS, and ttyS before ttyUSB. A name without digits comes before the same name with
// them. Of ttyUSB01 and ttyUSB1, the one with the leading zero comes first.
TEST(PortList, OrdersNumbersAsNumbers) {
    struct Case {
        std::string_view a, b;
        bool less;
    };
    const Case cases[] = {
        {"/dev/ttyS2", "/dev/ttyS10", true},     {"/dev/ttyS10", "/dev/ttyS2", false},
        {"/dev/ttyS2", "/dev/ttyS2", false},     {"/dev/ttyACM0", "/dev/ttyS0", true},
        {"/dev/ttyS9", "/dev/ttyUSB0", true},    {"/dev/ttyUSB", "/dev/ttyUSB0", true},
        {"/dev/ttyUSB01", "/dev/ttyUSB1", true}, {"/dev/ttyUSB1", "/dev/ttyUSB01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + std::string(c.b));
        EXPECT_EQ(NaturalLess(c.a, c.b), c.less);
    }
}

// A /dev and a /sys of the test's own: links named like serial ports lead to ptys.
TEST(PortList, ListsCandidatesWithTheirByIdNameAndUsbDescription) {
    namespace fs = std::filesystem;
    // Builds ttyUSB2 under a fake USB device with manufacturer, product and ids, plus ttyS4 and
    // ttyS5 with type files, and dev links to ptys. The list must leave out ttyS5, ttyXYZ0 and the
    // plain file ttyACM0. other still appears under its own pty path through its by-id link.
    test::TempDir root;
    const fs::path dev = root / "dev", sys = root / "sys";
    fs::create_directories(dev / "serial" / "by-id");
    const fs::path usb = sys / "devices" / "usb1" / "1-2";
    fs::create_directories(usb / "1-2:1.0" / "ttyUSB2");
    fs::create_directories(sys / "class" / "tty" / "ttyUSB2");
    // The class entry's device link leads two levels below the folder that holds the USB files,
    // where the expected description's parts come from.
    fs::create_directory_symlink(usb / "1-2:1.0" / "ttyUSB2", sys / "class" / "tty" / "ttyUSB2" / "device");
    test::WriteFile(usb / "manufacturer", "Acme\n");
    test::WriteFile(usb / "product", "Widget\n");
    test::WriteFile(usb / "idVendor", "0403\n");
    test::WriteFile(usb / "idProduct", "6001\n");
    for (const char* tty : {"ttyS4", "ttyS5"})
        fs::create_directories(sys / "class" / "tty" / tty);
    test::WriteFile(sys / "class" / "tty" / "ttyS4" / "type", "4\n");
    test::WriteFile(sys / "class" / "tty" / "ttyS5" / "type", "0\n");  // no UART behind it

    LockFolder locks;
    LiveProcess holder;
    // Six ptys, each with a port opened on it. Only usb2 and s5 stay open. The listing should find
    // usb2 busy through its open port and acm1 busy through a lock file naming a live holder.
    PtyLine usb2, usb10, other, s4, s5, acm1;
    fs::create_symlink(acm1.Path(), dev / "ttyACM1");
    acm1.opened.port.reset();
    test::WriteFile(locks.LockOf(acm1.Path()), AsciiLock(holder.Pid()));  // another program's lock
    fs::create_symlink(usb2.Path(), dev / "ttyUSB2");
    fs::create_symlink(usb10.Path(), dev / "ttyUSB10");
    fs::create_symlink(s4.Path(), dev / "ttyS4");
    fs::create_symlink(s5.Path(), dev / "ttyS5");
    fs::create_symlink(other.Path(), dev / "ttyXYZ0");  // not a serial port name
    test::WriteFile(dev / "ttyACM0", "");               // not a device
    // A relative link, resolved from the by-id folder to dev/ttyUSB2, which itself leads to usb2's
    // pty. The port is expected under its dev name, with this link as byId.
    fs::create_symlink("../../ttyUSB2", dev / "serial" / "by-id" / "usb-Acme_Widget_42-if00-port0");
    fs::create_symlink(other.Path(), dev / "serial" / "by-id" / "usb-Other_Thing-if00");
    // A by-id link whose target does not exist; no entry is expected from it.
    fs::create_symlink(dev / "gone", dev / "serial" / "by-id" / "usb-Gone-if00");
    usb10.opened.port.reset();
    s4.opened.port.reset();
    other.opened.port.reset();

    // Passing its own dev and sys roots keeps the system's real ports out of the list.
    const std::vector<PortInfo> ports = ListSerialPorts({dev, sys});
    const std::string busy = ": Device or resource busy (held by another program)";
    struct Expected {
        std::string device, byId, description;
        bool openable;
        std::string error;
    };
    // Listed in the order ListSerialPorts is expected to return them, since the loop compares by
    // index.
    const Expected expected[] = {
        {other.Path(), (dev / "serial" / "by-id" / "usb-Other_Thing-if00").string(), "", true, ""},
        {(dev / "ttyACM1").string(), "", "", false,
         (dev / "ttyACM1").string() + ": Device or resource busy (held by process " +
             std::to_string(holder.Pid()) + " (" + locks.LockOf(acm1.Path()).string() + "))"},
        {(dev / "ttyS4").string(), "", "", true, ""},
        {(dev / "ttyUSB2").string(), (dev / "serial" / "by-id" / "usb-Acme_Widget_42-if00-port0").string(),
         "Acme Widget (0403:6001)", false, (dev / "ttyUSB2").string() + busy},
        {(dev / "ttyUSB10").string(), "", "", true, ""},
    };
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].device);
        EXPECT_EQ(ports[i].device, expected[i].device);
        EXPECT_EQ(ports[i].byId, expected[i].byId);
        EXPECT_EQ(ports[i].description, expected[i].description);
        EXPECT_EQ(ports[i].openableNow, expected[i].openable);
        EXPECT_EQ(ports[i].openError, expected[i].error);
    }
}

TEST(PortList, TellsEachAdaptersDriverIdsSerialNumberAndLatencyTimer) {
    // A lock folder of its own, so no real lock file can mark a fake adapter busy.
    LockFolder locks;
    test::FakeAdapters adapters;
    const std::vector<PortInfo> ports = ListSerialPorts(adapters.Roots());
    struct Expected {
        std::string device, byId, description, driver, usbId, serialNumber;
        std::optional<int> latencyTimer;
    };
    const Expected expected[] = {
        {adapters.Device("ttyACM0"), "", "Arduino Uno (2341:0043)", "cdc_acm", "2341:0043",
         "85736323838351F0A1C1", std::nullopt},
        {adapters.Device("ttyS0"), "", "", "serial8250", "", "", std::nullopt},
        {adapters.Device("ttyUSB0"), adapters.ById(), "FTDI FT232R USB UART (0403:6001)", "ftdi_sio",
         "0403:6001", "A50285BI", 16},
    };
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].device);
        EXPECT_EQ(ports[i].device, expected[i].device);
        EXPECT_EQ(ports[i].byId, expected[i].byId);
        EXPECT_EQ(ports[i].description, expected[i].description);
        EXPECT_EQ(ports[i].driver, expected[i].driver);
        EXPECT_EQ(ports[i].usbId, expected[i].usbId);
        EXPECT_EQ(ports[i].serialNumber, expected[i].serialNumber);
        EXPECT_EQ(ports[i].latencyTimer, expected[i].latencyTimer);
        EXPECT_TRUE(ports[i].openableNow) << ports[i].openError;
    }
}

// Reads and writes reach the same latency_timer file whether the port is named by its device path
// or by a by-id link. Devices without such a file report no value and no error, and a write to
// them creates no file.
TEST(PortList, ReadsAndWritesTheLatencyTimerInSysfs) {
    test::FakeAdapters adapters;
    const std::string file = adapters.LatencyFile().string();
    struct Case {
        const char* name;
        std::string port;
        std::optional<int> write;  // the value to set, else a read
        std::optional<int> timer;  // what the call reports
        std::string fileAfter;     // latency_timer's content after the call
    };
    // The cases share one FakeAdapters and run in order, so each fileAfter follows from earlier
    // writes. The file holds 16 at first, then 1 after the first write and 255 after the second,
    // and stays 255 through the three cases without a timer.
    const Case cases[] = {
        {"read by the device's name", adapters.Device("ttyUSB0"), std::nullopt, 16, "16\n"},
        {"read through a by-id link", adapters.ById(), std::nullopt, 16, "16\n"},
        {"written", adapters.Device("ttyUSB0"), 1, 1, "1\n"},
        {"written through a by-id link", adapters.ById(), 255, 255, "255\n"},
        {"a CDC-ACM device has none", adapters.Device("ttyACM0"), std::nullopt, std::nullopt, "255\n"},
        {"nor is one made for it", adapters.Device("ttyACM0"), 1, std::nullopt, "255\n"},
        {"a UART has none", adapters.Device("ttyS0"), 1, std::nullopt, "255\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LatencyTimer timer = c.write ? WriteLatencyTimer(c.port, *c.write, adapters.Roots())
                                           : ReadLatencyTimer(c.port, adapters.Roots());
        EXPECT_EQ(timer.milliseconds, c.timer);
        EXPECT_EQ(timer.error, "");
        EXPECT_FALSE(timer.needsRights);
        // location is checked only where a timer exists.
        if (c.timer) {
            EXPECT_EQ(timer.location, file);
        }
        const auto bytes = test::ReadFile(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.fileAfter);
        // A write aimed at the CDC-ACM device must leave no latency_timer file in its sysfs
        // folder.
        EXPECT_FALSE(std::filesystem::exists(adapters.Roots().sys / "class" / "tty" / "ttyACM0" / "device" /
                                             "latency_timer"));
    }
}

TEST(PortList, ARefusedLatencyTimerChangeSaysWhyAndKeepsTheValue) {
    // Root writes whatever the file's mode, so the refusal cannot be produced as root.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write a file whatever its mode";
    test::FakeAdapters adapters;
    // With the file readable but not writable by its owner, the write must fail. It must give the
    // path with Permission denied, set needsRights, and still report the 16 the file holds.
    std::filesystem::permissions(adapters.LatencyFile(), std::filesystem::perms::owner_read);
    const LatencyTimer timer = WriteLatencyTimer(adapters.Device("ttyUSB0"), 1, adapters.Roots());
    EXPECT_EQ(timer.error, adapters.LatencyFile().string() + ": Permission denied");
    EXPECT_TRUE(timer.needsRights);
    EXPECT_EQ(timer.milliseconds, 16);
}

}  // namespace
}  // namespace zv
