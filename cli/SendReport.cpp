/*
 * Turns each port's upload events into reports in one of three output forms, and derives the speed
 * and percentages they print. The public Reporter methods take the shared mutex, write the port's
 * job, and only then call the chosen form's On hook, so a hook may read any job while no other
 * thread changes one. MakeReporter picks JSON lines for programs, plain lines for logs, or a
 * redrawn terminal bar. The terminal bar is built on the plain-lines reporter for its end lines.
 * DescribeFailure builds one failure text from the job's exit code and result, shared by every
 * form.
 */
#include "cli/SendReport.h"

#include <algorithm>
#include <chrono>

#include "cli/Json.h"
#include "cli/PortLatency.h"
#include "cli/Printable.h"
#include "cli/Text.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Signals.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

// Each request carries 16 payload bytes in 24 bytes out and 24 back, 10 bits a byte on the line.
double LineCeiling(std::uint32_t baud) {
    // Example: at 115200 baud the ceiling is 115200 * 16 / 480 = 3840 payload bytes a second.
    return baud * 16.0 / (48.0 * 10.0);
}

// Above the ceiling the line is not limited by its rate at all (a pseudo-terminal), and a share of it
// means nothing; a little slack covers the clocks.
constexpr double MeaningfulShare = 1.05;

// What a finished upload achieved: payload bytes a second and the share of the line's ceiling.
struct Speed {
    double rate = 0;
    double share = 0;
    bool shareMeans = false;
};

// Two of the frames sent are not counted as payload, and the count is clamped at zero. Example:
// 1002 frames in 5 s give 1000 * 16 / 5 = 3200 B/s, which is 3200 / 3840, about 0.83 of a
// 115200-baud line, so the share is shown.
Speed SpeedOf(const PortJob& job) {
    const int payloadFrames = std::max(job.result.framesSent - 2, 0);
    Speed s;
    s.rate = job.seconds > 0 ? payloadFrames * 16.0 / job.seconds : 0;
    s.share = s.rate / LineCeiling(job.baud);
    s.shareMeans = s.share <= MeaningfulShare;
    return s;
}

int Percent(int done, int total) {
    // A total of zero divides by one instead. Example: 37 of 120 frames give 3700 / 120 = 30
    // (integer division).
    return done * 100 / std::max(total, 1);
}

// Lines report progress at every tenth of the upload.
bool NextTenth(int before, int done, int total) {
    // Example: 35 of 120 frames is 29% and 37 of 120 is 30%, so the tens differ (2 and 3) and a
    // report is made. A jump across several tenths still gives only one report.
    return Percent(done, total) / 10 != Percent(before, total) / 10;
}

// One JSON object a line, each leaving at once (PrintJson flushes), so that a program reading the pipe
// sees the upload as it goes.
class JsonLinesReporter : public Reporter {
public:
    explicit JsonLinesReporter(std::ostream& out) : out_(out) {}

private:
    void OnStart(const PortJob& job, const std::filesystem::path& file) override {
        PrintJson(
            out_,
            Json{
                {"event", "start"}, {"port", job.spec}, {"file", Utf8Of(file)}, {"frames", job.totalFrames}});
    }

    void OnSlot(const PortJob& job, int slot) override {
        PrintJson(out_, Json{{"event", "slot"}, {"port", job.spec}, {"slot", slot}, {"title", job.title}});
    }

    void OnProgress(const PortJob& job, int before) override {
        if (!NextTenth(before, job.framesDone, job.totalFrames)) return;
        PrintJson(out_, Json{{"event", "progress"},
                             {"port", job.spec},
                             {"frames", job.framesDone},
                             {"total", job.totalFrames}});
    }

    void OnEnd(const PortJob& job) override {
        const UploadResult& r = job.result;
        Json json;
        if (job.exitCode == ExitOk) {
            const Speed speed = SpeedOf(job);
            // Milliseconds and the rate are truncated toward zero, while the share below is
            // rounded to the nearest percent.
            json = {{"event", "end"},
                    {"port", job.spec},
                    {"frames", r.framesSent},
                    {"milliseconds", static_cast<std::int64_t>(job.seconds * 1000)},
                    {"payloadBytesPerSecond", static_cast<std::int64_t>(speed.rate)}};
            if (speed.shareMeans)
                json["lineSharePercent"] = static_cast<std::int64_t>(speed.share * 100 + 0.5);
        } else {
            json = {{"event", "error"},
                    {"port", job.spec},
                    {"code", job.exitCode},
                    {"message", DescribeFailure(job)}};
            // Only a refusal or a silent device carries the failing frame, address, status and
            // fault. A stopped upload carries how far it got.
            if (job.exitCode == ExitRefused || job.exitCode == ExitNoDevice) {
                json["frame"] = r.failedFrame;
                json["address"] = r.failedAddress;
                json["status"] = int{r.status};
                json["fault"] = FaultName(r.fault);
            } else if (r.outcome == UploadOutcome::Stopped) {
                json["frames"] = r.framesSent;
                json["total"] = r.totalFrames;
            }
        }
        PrintJson(out_, json);
    }

    std::ostream& out_;
};

// Lines for a log or a pipe: slots and every tenth of the upload on `err`, the summary on `out`, a
// failure on `err`.
class PlainLinesReporter : public Reporter {
public:
    PlainLinesReporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

protected:
    void OnSlot(const PortJob& job, int slot) override {
        err_ << Printable(job.spec) << ": slot " << slot << " " << Printable(job.title) << "\n";
    }

    void OnProgress(const PortJob& job, int before) override {
        if (!NextTenth(before, job.framesDone, job.totalFrames)) return;
        err_ << Printable(job.spec) << ": " << Percent(job.framesDone, job.totalFrames) << "%\n";
    }

    void OnEnd(const PortJob& job) override {
        if (job.exitCode == ExitOk) {
            const Speed speed = SpeedOf(job);
            out_ << Printable(job.spec) << ": sent " << job.result.framesSent << " frames in "
                 << FixedText(job.seconds, 2) << " s, " << FixedText(speed.rate / 1000, 1)
                 << " kB/s of payload";
            if (speed.shareMeans) {
                out_ << ", " << FixedText(speed.share * 100, 0) << "% of the line's ceiling at " << job.baud
                     << " baud";
            }
            out_ << "\n" << std::flush;
        } else if (job.exitCode == ExitPortFailed) {
            // The port is named in the message already.
            err_ << "zvtool: " << Printable(DescribeFailure(job)) << "\n";
        } else {
            err_ << "zvtool: " << Printable(job.spec) << ": " << Printable(DescribeFailure(job)) << "\n";
        }
    }

    std::ostream& out_;
    std::ostream& err_;
};

// On a terminal: one line redrawn with every port still sending, at most ten times a second; a port's
// end is written as a plain line above it.
class TerminalBarReporter : public PlainLinesReporter {
public:
    TerminalBarReporter(std::ostream& out, std::ostream& err, const std::vector<PortJob>& jobs)
        : PlainLinesReporter(out, err), jobs_(jobs), status_(err), start_(Clock::now()) {}

private:
    void OnSlot(const PortJob&, int) override {}

    void OnProgress(const PortJob& job, int) override {
        const auto now = Clock::now();
        // Redraws at most every 100 ms, but a port's last frame always draws. lastDraw_ starts at
        // the clock's epoch, so the first report draws too.
        if (now - lastDraw_ < std::chrono::milliseconds(100) && job.framesDone != job.totalFrames) return;
        lastDraw_ = now;
        DrawBar();
    }

    void OnEnd(const PortJob& job) override {
        // The bar line is cleared before the plain end line is written so the two do not mix, then
        // it is redrawn for the ports still sending.
        status_.Clear();
        PlainLinesReporter::OnEnd(job);
        DrawBar();
    }

    void DrawBar() {
        std::string line;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const bool several = jobs_.size() > 1;
        for (const PortJob& job : jobs_) {
            // Leaves out ports with no frames, ports that have already ended with a failure
            // (exitCode is ExitOk until End sets it), and finished ports. So percent stays below
            // 100, and filled stays at most 19.
            if (job.totalFrames == 0 || job.exitCode != ExitOk || job.framesDone >= job.totalFrames) continue;
            const int percent = Percent(job.framesDone, job.totalFrames);
            // Rate and time left count from the reporter's creation, which covers every port, not
            // from each port's own start. Example: 250 of 1000 frames after 10 s leave 10 * 750 /
            // 250 = 30 s.
            const double rate = elapsed > 0 ? job.framesDone * 16.0 / elapsed : 0;
            const double left =
                job.framesDone > 0 ? elapsed * (job.totalFrames - job.framesDone) / job.framesDone : 0;
            // Twenty cells of five percent each. Example: 47% fills 9 cells with '#' and leaves 11
            // as '.'.
            const int filled = percent / 5;
            const std::string bar = "[" + std::string(filled, '#') + std::string(20 - filled, '.') + "]";
            if (several) line += Printable(job.spec) + ":  ";
            line += bar + " " + PadLeft(std::to_string(percent), 3) + "% " +
                    PadRight(Printable(job.title), 17) + " " + PadLeft(FixedText(rate / 1000, 1), 6) +
                    " kB/s " + PadLeft(FixedText(left, 0), 3) + " s left";
        }
        // With no port left sending, an empty line is shown.
        status_.Show(line);
    }

    const std::vector<PortJob>& jobs_;
    StatusLine status_;
    Clock::time_point start_;
    Clock::time_point lastDraw_{};
};

}  // namespace

void Reporter::Start(const PortJob& job, const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    OnStart(job, file);
}

void Reporter::Slot(PortJob& job, int slot, std::string_view cp1250Title) {
    std::lock_guard lock(mutex_);
    job.title = Cp1250ToUtf8(cp1250Title);
    OnSlot(job, slot);
}

void Reporter::Progress(PortJob& job, int done) {
    std::lock_guard lock(mutex_);
    // The previous count is kept so that OnProgress can tell whether a new tenth was crossed since
    // this port's last report.
    const int before = job.framesDone;
    job.framesDone = done;
    OnProgress(job, before);
}

void Reporter::End(PortJob& job, int exitCode, UploadResult result, double seconds) {
    std::lock_guard lock(mutex_);
    job.exitCode = exitCode;
    job.result = std::move(result);
    job.seconds = seconds;
    OnEnd(job);
}

std::unique_ptr<Reporter> MakeReporter(const SendOptions& options, std::ostream& out, std::ostream& err,
                                       const std::vector<PortJob>& jobs) {
    // JSON output wins over the terminal bar when both options are set.
    if (options.json) return std::make_unique<JsonLinesReporter>(out);
    if (options.terminal) return std::make_unique<TerminalBarReporter>(out, err, jobs);
    return std::make_unique<PlainLinesReporter>(out, err);
}

std::string DescribeFailure(const PortJob& job) {
    const UploadResult& r = job.result;
    switch (job.exitCode) {
        // A refused end frame gets a leading phrase so that the reply's fault reads as being about
        // that frame.
        case ExitNoDevice:
            return std::string(NoDeviceText) + ": " +
                   (r.fault == LinkFault::Refused ? "the end frame was " : "") +
                   ReplyFaultText(r.fault, r.status, job.firstByteWait) +
                   AdapterLatencyCause(job.port, r.status);
        case ExitRefused:
            return "frame " + std::to_string(r.failedFrame) + " to " + HexText(r.failedAddress, 5) +
                   " (slot " + std::to_string(r.failedSlot) + ")" +
                   (r.fault == LinkFault::Refused ? " " : ": ") +
                   ReplyFaultText(r.fault, r.status, job.firstByteWait) +
                   AdapterLatencyCause(job.port, r.status);
        case ExitHungUp:
        case ExitInterrupted:
        case ExitTerminated:
            // The stop's name is read when the text is built, from the signal pending at that
            // moment.
            return "stopped by " + StopRequestName(StopRequests::Pending()) + " after " +
                   std::to_string(r.framesSent) + " of " + std::to_string(r.totalFrames) +
                   " frames; the Dorvat holds an incomplete upload";
        default:
            // A port that did not open carries its text in boxText, already naming the port.
            return r.boxText;
    }
}

}  // namespace zv
