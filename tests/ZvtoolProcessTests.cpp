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

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/PackageFile.h"
#include "platform/File.h"
#include "platform/SerialPort.h"
#include "sim/UploadCheck.h"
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

// zvtool started with its standard output and error on pipes of the test's.
class ZvtoolProcess {
public:
    explicit ZvtoolProcess(std::vector<std::string> args) {
        args.insert(args.begin(), ZV_ZVTOOL);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~ZvtoolProcess() {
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
        test::MakeValidSlot(p, 0, 400, 16, 1);
        test::MakeValidSlot(p, 16, 256, 0, 1);
        test::WritePackageFile(p, file_);
        ASSERT_NO_FATAL_FAILURE(test::LoadForSending(file_, loaded_, wire_));
    }
    // A Dorvat on a line of 57600 baud: 8 ms an exchange, well inside the 40 ms a reply may take, and
    // about a second for the upload, time enough to stop it in the middle.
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
    ZvtoolProcess zvtool({"send", file_.string(), "--port", sim.Path(), "--json"});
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

// The first line must arrive while zvtool still waits half a second for the silent Dorvat's reply.
TEST_F(ZvtoolProcessTest, JsonLinesLeaveAsTheyHappen) {
    DorvatSimOptions silent;
    silent.noReplyFrom = 1;
    test::SimRunner sim(silent);
    ZvtoolProcess zvtool({"send", file_.string(), "--port", sim.Path(), "--json"});
    const std::string first = zvtool.ReadLine();
    EXPECT_EQ(first.rfind("{\"event\":\"start\"", 0), 0u) << first;
    EXPECT_TRUE(zvtool.Running()) << "the first line came only at the end";
    const int status = zvtool.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status << zvtool.Err();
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

TEST_F(ZvtoolProcessTest, CtrlCAndSigtermStopAfterTheFrameInFlightAndPutThePortBack) {
    struct Case {
        const char* name;
        int signal;
        bool json;
        int code;
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, false, 130},
        {"SIGTERM", SIGTERM, false, 143},
        {"Ctrl-C, JSON lines", SIGINT, true, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimRunner sim(SlowLine());
        // A descriptor of the test's own on the line shows how zvtool leaves it.
        const int peek = ::open(sim.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(peek, 0);
        termios before{};
        ASSERT_EQ(::tcgetattr(peek, &before), 0);
        std::vector<std::string> args = {"send", file_.string(), "--port", sim.Path()};
        if (c.json) args.push_back("--json");
        ZvtoolProcess zvtool(args);
        ASSERT_TRUE(WaitUntil([&] { return sim.State().frames.size() >= 10; }));
        ::kill(zvtool.Pid(), c.signal);
        const int status = zvtool.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << zvtool.Err();

        const SimState state = sim.State();
        const std::size_t sent = state.frames.size();
        EXPECT_LT(sent, wire_.size());
        EXPECT_TRUE(test::HoldsExactly(state, wire_, sent)) << "and no closing end frame";
        const std::string what = "stopped by " + std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                 " after " + std::to_string(sent) + " of " + std::to_string(wire_.size()) +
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
        termios after{};
        ASSERT_EQ(::tcgetattr(peek, &after), 0);
        EXPECT_TRUE(SameLine(before, after)) << "the line settings it found";
        EXPECT_FALSE(Exclusive(peek));
        EXPECT_FALSE(std::filesystem::exists(
            PortLockFolder() / ("LCK..pts_" + std::filesystem::path(sim.Path()).filename().string())));
        ::close(peek);
    }
}

}  // namespace
}  // namespace zv
