// zvtool as a process of its own, for what only a real process shows: the pipe it writes to closed by
// its reader, its output arriving as it goes, Ctrl-C and SIGTERM in the middle of an upload.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/AddressPlan.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "platform/PortLock.h"
#include "platform/SerialPort.h"
#include "sim/UploadCheck.h"
#include "tests/support/PatientWait.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SimRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadWire.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Against a hang only.
constexpr auto Patience = 20s;

// What becomes of a standard descriptor of the program before it starts, as a shell's "2>&-" or
// ">/dev/null" does.
struct Redirection {
    int fd;
    bool close;  // else the null device
};

// A program started with its standard output and error on pipes of the test's (zvtool unless another is
// named), with redirections after them and variables added to its environment.
class ProgramProcess {
public:
    explicit ProgramProcess(std::vector<std::string> args, std::vector<Redirection> redirections = {},
                            std::string program = ZV_ZVTOOL, std::vector<std::string> environment = {}) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** e = environ; *e != nullptr; ++e)
            environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec: the test has threads.
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (const Redirection& r : redirections) {
                ::close(r.fd);
                if (r.close) continue;
                const int null = ::open("/dev/null", O_RDWR);
                if (null != r.fd) {
                    ::dup2(null, r.fd);
                    ::close(null);
                }
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~ProgramProcess() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseOutput();
        ::close(err_);
    }

    pid_t Pid() const { return pid_; }
    bool Running() {
        if (status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = status;
        return false;
    }
    // The reader goes away: further writes to the pipe fail.
    void CloseOutput() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }
    // The next line of its standard output, as soon as it is there; empty at its end.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (Readable(out_) && ::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Waits for its end; its exit status, with what is left of both outputs.
    int Wait() {
        errText_ = ReadAll(err_);
        if (out_ >= 0) outText_ = ReadAll(out_);
        for (const auto until = Clock::now() + Patience; Running() && Clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        if (!status_) {
            ADD_FAILURE() << "zvtool did not end";
            return -1;
        }
        return *status_;
    }
    const std::string& Out() const { return outText_; }
    const std::string& Err() const { return errText_; }

private:
    static bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) == 1;
    }
    static std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; Readable(fd) && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::optional<int> status_;
    std::string outText_, errText_;
};

class ZvtoolProcessTest : public testing::Test {
protected:
    void SetUp() override {
        test::Package p;
        test::MakeValidSlot(p, 0, 8000, 16, 1);
        test::MakeValidSlot(p, 16, HighSlotCodeLength, 0, 1);
        test::WritePackageFile(p, file_);
        ASSERT_NO_FATAL_FAILURE(test::LoadForSending(file_, loaded_, wire_));
    }
    // A Dorvat on a line of 57600 baud: 8 ms an exchange, and about 10 s for the package's 1200 frames:
    // time enough to watch or stop the upload in its middle however late the test gets its turn. These
    // tests are about output, signals and ports, not timing: zvtool waits patiently for each reply.
    static DorvatSimOptions SlowLine() {
        DorvatSimOptions options;
        options.baud = 57600;
        return options;
    }
    static bool WaitUntil(const std::function<bool()>& done) {
        for (const auto until = Clock::now() + Patience; Clock::now() < until;
             std::this_thread::sleep_for(2ms)) {
            if (done()) return true;
        }
        return false;
    }

    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Fw_Zv410k.bin";
    test::Package loaded_;
    std::vector<test::WireRequest> wire_;
};

TEST_F(ZvtoolProcessTest, AClosedOutputNeverStopsAnUpload) {
    test::SimRunner sim;
    ProgramProcess zvtool({"send", file_.string(), "--port", sim.Path(), test::PatientSendOption, "--json"});
    zvtool.CloseOutput();
    const int status = zvtool.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7) << zvtool.Err();
    EXPECT_NE(zvtool.Err().find("zvtool: the output could not be written (closed or full)\n"),
              std::string::npos)
        << zvtool.Err();
    ASSERT_TRUE(WaitUntil([&] { return sim.State().endFrames == 2; }));
    EXPECT_TRUE(test::HoldsExactly(sim.State(), wire_, wire_.size()));
    EXPECT_TRUE(CheckUpload(sim.State(), *loaded_.image, *loaded_.directory).Ok());
}

// The first lines must arrive while the upload goes on: the Dorvat has not yet had its closing end frame.
// Held back until the end, or until a buffer fills, they would come after it.
TEST_F(ZvtoolProcessTest, JsonLinesLeaveAsTheyHappen) {
    test::SimRunner sim(SlowLine());
    ProgramProcess zvtool({"send", file_.string(), "--port", sim.Path(), test::PatientSendOption, "--json"});
    const std::string first = zvtool.ReadLine();
    EXPECT_EQ(first.rfind("{\"event\":\"start\"", 0), 0u) << first;
    const std::string second = zvtool.ReadLine();
    EXPECT_EQ(second.rfind("{\"event\":", 0), 0u) << second;
    const SimState state = sim.State();
    EXPECT_LT(state.endFrames, 2u) << "the lines came only at the end";
    EXPECT_LT(state.frames.size(), wire_.size() / 2) << "the lines came only after half the upload";
}

bool Exclusive(int fd) {
    int exclusive = -1;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetospeed(&a) == ::cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return std::to_string(signal);
}

// A descriptor of the test's own on the simulator's line shows how a program leaves it: its line settings,
// the exclusive flag and the lock file.
class PortWatch {
public:
    explicit PortWatch(const std::string& path)
        : lock_(PortLockFolder() / ("LCK..pts_" + std::filesystem::path(path).filename().string())) {
        peek_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (peek_ < 0 || ::tcgetattr(peek_, &before_) != 0) throw std::runtime_error("peek " + path);
    }
    ~PortWatch() { ::close(peek_); }

    // The program holds the port: exclusive, locked.
    bool Held() const { return Exclusive(peek_) && std::filesystem::exists(lock_); }
    void ExpectPutBack() const {
        termios after{};
        ASSERT_EQ(::tcgetattr(peek_, &after), 0);
        EXPECT_TRUE(SameLine(before_, after)) << "the line settings it found";
        EXPECT_FALSE(Exclusive(peek_));
        EXPECT_FALSE(std::filesystem::exists(lock_));
    }

private:
    int peek_ = -1;
    termios before_{};
    std::filesystem::path lock_;
};

TEST_F(ZvtoolProcessTest, CtrlCSigtermAndSighupStopAfterTheFrameInFlightAndPutThePortBack) {
    struct Case {
        const char* name;
        int signal;
        bool json;
        int code;
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, false, 130},
        {"SIGTERM", SIGTERM, false, 143},
        {"SIGHUP: the terminal went away", SIGHUP, false, 129},
        {"Ctrl-C, JSON lines", SIGINT, true, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimRunner sim(SlowLine());
        PortWatch port(sim.Path());
        std::vector<std::string> args = {"send", file_.string(), "--port", sim.Path(),
                                         test::PatientSendOption};
        if (c.json) args.push_back("--json");
        ProgramProcess zvtool(args);
        ASSERT_TRUE(WaitUntil([&] { return sim.State().frames.size() >= 10; }));
        ::kill(zvtool.Pid(), c.signal);
        const int status = zvtool.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << zvtool.Err();

        const SimState state = sim.State();
        const std::size_t sent = state.frames.size();
        EXPECT_LT(sent, wire_.size());
        EXPECT_TRUE(test::HoldsExactly(state, wire_, sent)) << "and no closing end frame";
        const std::string what = "stopped by " + SignalName(c.signal) + " after " + std::to_string(sent) +
                                 " of " + std::to_string(wire_.size()) +
                                 " frames; the Dorvat holds an incomplete upload";
        if (c.json) {
            EXPECT_NE(zvtool.Out().find("{\"event\":\"error\",\"port\":\"" + sim.Path() + "\",\"code\":" +
                                        std::to_string(c.code) + ",\"message\":\"" + what + "\""),
                      std::string::npos)
                << zvtool.Out();
        } else {
            EXPECT_NE(zvtool.Err().find("zvtool: " + sim.Path() + ": " + what + "\n"), std::string::npos)
                << zvtool.Err();
        }
        port.ExpectPutBack();
    }
}

// A Dorvat slow to answer holds the stop up, and an impatient user signals again: the program ends at
// once, and still puts the port back and removes its lock first.
TEST_F(ZvtoolProcessTest, ASecondSignalEndsAtOnceAndStillPutsThePortBack) {
    struct Case {
        const char* name;
        int first, second;
    };
    const Case cases[] = {
        {"two Ctrl-C 5 ms apart", SIGINT, SIGINT},
        {"SIGTERM, then SIGHUP", SIGTERM, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DorvatSimOptions silent;
        silent.noReplyFrom = 10;
        test::SimRunner sim(silent);
        PortWatch port(sim.Path());
        ProgramProcess zvtool({"send", file_.string(), "--port", sim.Path(), test::PatientSendOption});
        // zvtool waits for the reply to frame 10 that never comes.
        ASSERT_TRUE(WaitUntil([&] { return sim.State().frames.size() >= 10; }));
        ::kill(zvtool.Pid(), c.first);
        std::this_thread::sleep_for(5ms);
        ::kill(zvtool.Pid(), c.second);
        const int status = zvtool.Wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << zvtool.Err();
        EXPECT_EQ(WTERMSIG(status), c.second);
        EXPECT_NE(zvtool.Err().find("zvtool: stopped at once by a second signal: the ports are put back as "
                                    "they were found; the Dorvat holds an incomplete upload\n"),
                  std::string::npos)
            << zvtool.Err();
        port.ExpectPutBack();
    }
}

// A port opened as standard error or output would get the progress lines or the summary written into the
// Dorvat's line between the frames.
TEST_F(ZvtoolProcessTest, ClosedStandardDescriptorsNeverBecomeThePort) {
    struct Case {
        const char* name;
        std::vector<Redirection> redirections;
        int code;  // 7 where the summary, which was asked for, cannot be written
    };
    const Case cases[] = {
        {"2>&- >/dev/null", {{STDERR_FILENO, true}, {STDOUT_FILENO, false}}, 0},
        {">&-", {{STDOUT_FILENO, true}}, 7},
        {"<&- >&- 2>&-", {{STDIN_FILENO, true}, {STDOUT_FILENO, true}, {STDERR_FILENO, true}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimRunner sim;
        ProgramProcess zvtool({"send", file_.string(), "--port", sim.Path(), test::PatientSendOption},
                              c.redirections);
        const int status = zvtool.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << zvtool.Err();
        if (c.code == 7 && c.redirections.size() == 1) {
            EXPECT_NE(zvtool.Err().find("zvtool: the output could not be written (closed or full)\n"),
                      std::string::npos)
                << zvtool.Err();
        }
        ASSERT_TRUE(WaitUntil([&] { return sim.State().endFrames == 2; }));
        const SimState state = sim.State();
        EXPECT_EQ(state.skippedBytes, 0u);
        EXPECT_TRUE(test::HoldsExactly(state, wire_, wire_.size()));
        EXPECT_TRUE(CheckUpload(state, *loaded_.image, *loaded_.directory).Ok());
    }
}

// What a process holds on a descriptor: "/dev/null", "/dev/ptmx", "/dev/pts/3"; empty when none.
std::string HeldOn(pid_t pid, int fd) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec)
        .string();
}

// Every program started without its standard descriptors holds the null device on them, and its line
// (the simulator's pseudo-terminal, the window's port) on a number of its own.
TEST_F(ZvtoolProcessTest, EveryProgramStartedWithoutStandardDescriptorsKeepsThemOffItsLine) {
    struct Case {
        const char* name;
        std::string program;
        bool window;  // the desktop program, on the port of a simulator of the test's
    };
    std::vector<Case> cases = {{"dorvat-sim", ZV_DORVAT_SIM, false}};
#ifdef ZV_PROGZV
    cases.push_back({"progzv", ZV_PROGZV, true});
#endif
    const std::vector<Redirection> closed = {
        {STDIN_FILENO, true}, {STDOUT_FILENO, true}, {STDERR_FILENO, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<test::SimRunner> sim;
        std::vector<std::string> args;
        std::string line = "/dev/ptmx";
        if (c.window) {
            sim.emplace();
            args = {"--port=" + sim->Path()};
            line = sim->Path();
        }
        ProgramProcess program(args, closed, c.program, {"QT_QPA_PLATFORM=offscreen"});
        // Until the program has started, the child holds the test's own descriptors.
        const auto started = [&] {
            std::error_code ec;
            return std::filesystem::read_symlink("/proc/" + std::to_string(program.Pid()) + "/exe", ec) ==
                   std::filesystem::canonical(c.program);
        };
        const auto holdsLine = [&] {
            if (!started()) return false;
            for (int fd = 3; fd < 64; ++fd) {
                if (HeldOn(program.Pid(), fd) == line) return true;
            }
            return false;
        };
        ASSERT_TRUE(WaitUntil(holdsLine)) << "its line never opened";
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            EXPECT_EQ(HeldOn(program.Pid(), fd), "/dev/null") << "descriptor " << fd;
        ::kill(program.Pid(), SIGTERM);
        program.Wait();
    }
}

#ifdef ZV_PROGZV
// The desktop program holds its port from the start; killed, it puts the port back and removes the lock.
TEST_F(ZvtoolProcessTest, ProgzvKilledPutsItsPortBack) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(SignalName(signal));
        test::SimRunner sim;
        PortWatch port(sim.Path());
        ProgramProcess progzv({"--port=" + sim.Path()}, {}, ZV_PROGZV, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(WaitUntil([&] { return port.Held(); })) << "progzv never opened its port";
        ::kill(progzv.Pid(), signal);
        const int status = progzv.Wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << progzv.Err();
        EXPECT_EQ(WTERMSIG(status), signal);
        port.ExpectPutBack();
    }
}
#endif

// What a program writes to a terminal `columns` wide, started with `args`: its output as the terminal
// gets it, with the terminal's CR LF line ends made LF again.
std::string OnTerminal(const std::string& program, std::vector<std::string> args, unsigned short columns) {
    std::string error;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
    const winsize size{24, columns, 0, 0};
    ::ioctl(master, TIOCSWINSZ, &size);
    const std::string slavePath = ::ptsname(master);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) != 1) break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed its side
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// Help on a terminal is as wide as the terminal less a column, broken only between words: a terminal
// breaks a longer line wherever its edge falls ("w" / "rite error").
TEST(HelpOnATerminal, FitsItsWidthWithoutBreakingWords) {
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        unsigned short columns;
        std::vector<std::string> whole;  // what stands on one line
    };
    std::vector<Case> cases = {
        {"zvtool at 80", ZV_ZVTOOL, {"--help"}, 80, {"write error);", "or set it (FTDI's driver)"}},
        {"zvtool at 60", ZV_ZVTOOL, {"--help"}, 60, {"error);", "SIGTERM."}},
        {"zvtool send at 72", ZV_ZVTOOL, {"send", "--help"}, 72, {"hexadecimal", "(SIGTERM):"}},
        {"zvtool port-latency at 100", ZV_ZVTOOL, {"port-latency", "--help"}, 100, {"(FTDI's driver)"}},
    };
#ifdef ZV_PROGZV
    cases.push_back({"progzv at 50", ZV_PROGZV, {"--help"}, 50, {"(115200,n,8,1)."}});
    cases.push_back({"progzv's usage error at 30", ZV_PROGZV, {"--bogus"}, 30, {"--bogus"}});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = OnTerminal(c.program, c.args, c.columns);
        ASSERT_GT(text.size(), 20u) << text;
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
        }
        for (const std::string& line : lines)
            EXPECT_LT(line.size(), c.columns) << line;
        for (const std::string& whole : c.whole) {
            EXPECT_TRUE(
                std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(whole) != std::string::npos; }))
                << whole << " is broken or missing:\n"
                << text;
        }
    }
}

#ifdef ZV_PROGZV
// Help, the version and a usage error need no display: they are answered before Qt starts.
TEST(ProgzvCommandLine, AnswersWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // the whole of it; of the help, which is long, its usage line
        std::string err;  // a part of it
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "", "progzv: The following argument was not expected: --bogus\n"},
        {{"--port"}, 2, "", "--port: 1 required NAME missing"},
        {{"--help"}, 0, "Usage: progzv [OPTIONS] [LANGUAGE...]\n", ""},
        {{"-platform", "xcb", "--version"}, 0, "progzv 2.00.0.001\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        ProgramProcess progzv(c.args, {}, ZV_PROGZV, {"QT_QPA_PLATFORM=xcb", "DISPLAY=", "WAYLAND_DISPLAY="});
        const int status = progzv.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << progzv.Err();
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << progzv.Err();
        if (c.args.front() == "--help") {
            EXPECT_NE(progzv.Out().find(c.out), std::string::npos) << progzv.Out();
        } else {
            EXPECT_EQ(progzv.Out(), c.out);
        }
        EXPECT_NE(progzv.Err().find(c.err), std::string::npos) << progzv.Err();
    }
}
#endif

}  // namespace
}  // namespace zv
