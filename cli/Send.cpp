#include "cli/Send.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/Json.h"
#include "cli/LinkTrace.h"
#include "cli/PortLatency.h"
#include "cli/Printable.h"
#include "cli/Text.h"
#include "cli/Zvtool.h"
#include "image/PackageFile.h"
#include "image/PackageSignature.h"
#include "link/Upload.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/SerialPort.h"
#include "platform/Signals.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view DefaultLineSettings = "115200,n,8,1";

// Each request carries 16 payload bytes in 24 bytes out and 24 back, 10 bits a byte on the line.
double LineCeiling(std::uint32_t baud) {
    return baud * 16.0 / (48.0 * 10.0);
}

std::string Hex(unsigned value, int digits) {
    return HexText(value, digits);
}

// Above the ceiling the line is not limited by its rate at all (a pseudo-terminal), and a share of it
// means nothing; a little slack covers the clocks.
constexpr double MeaningfulShare = 1.05;

// One port's upload, on its own thread.
struct PortJob {
    std::string spec;
    PortSpec port;
    std::uint32_t baud = 115200;
    int exitCode = ExitOk;
    UploadResult result;
    double seconds = 0;
    int framesDone = 0;
    int totalFrames = 0;
    std::string title;
};

// Serialises what the jobs print: progress on stderr, results on stdout.
class Reporter : public UploadObserver {
public:
    Reporter(const SendOptions& options, std::ostream& out, std::ostream& err, std::vector<PortJob>& jobs)
        : options_(options), out_(out), err_(err), jobs_(jobs), start_(Clock::now()) {}

    void Start(PortJob& job, const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        if (options_.json) {
            JsonWriter(out_)
                .BeginObject()
                .Field("event", "start")
                .Field("port", job.spec)
                .Field("file", Utf8Of(file))
                .Field("frames", job.totalFrames)
                .EndObject();
            EndLine();
        }
    }

    void Slot(PortJob& job, int slot, std::string_view title) {
        std::lock_guard lock(mutex_);
        job.title = Cp1250ToUtf8(title);
        if (options_.json) {
            JsonWriter(out_)
                .BeginObject()
                .Field("event", "slot")
                .Field("port", job.spec)
                .Field("slot", slot)
                .Field("title", job.title)
                .EndObject();
            EndLine();
        } else if (!options_.terminal) {
            err_ << Printable(job.spec) << ": slot " << slot << " " << Printable(job.title) << "\n";
        }
    }

    void Progress(PortJob& job, int done, int total) {
        std::lock_guard lock(mutex_);
        const int before = job.framesDone * 100 / std::max(total, 1);
        job.framesDone = done;
        const int percent = done * 100 / std::max(total, 1);
        const auto now = Clock::now();
        if (options_.terminal && !options_.json) {
            if (now - lastDraw_ < std::chrono::milliseconds(100) && done != total) return;
            lastDraw_ = now;
            DrawBar();
        } else if (percent / 10 != before / 10) {
            if (options_.json) {
                JsonWriter(out_)
                    .BeginObject()
                    .Field("event", "progress")
                    .Field("port", job.spec)
                    .Field("frames", done)
                    .Field("total", total)
                    .EndObject();
                EndLine();
            } else {
                err_ << Printable(job.spec) << ": " << percent << "%\n";
            }
        }
    }

    void End(const PortJob& job) {
        std::lock_guard lock(mutex_);
        if (options_.terminal && !options_.json) err_ << "\r\033[K";
        const UploadResult& r = job.result;
        if (job.exitCode == ExitOk) {
            const int payloadFrames = std::max(r.framesSent - 2, 0);
            const double rate = job.seconds > 0 ? payloadFrames * 16.0 / job.seconds : 0;
            const double share = rate / LineCeiling(job.baud);
            const bool shareMeans = share <= MeaningfulShare;
            if (options_.json) {
                JsonWriter json(out_);
                json.BeginObject()
                    .Field("event", "end")
                    .Field("port", job.spec)
                    .Field("frames", r.framesSent)
                    .Field("milliseconds", static_cast<std::int64_t>(job.seconds * 1000))
                    .Field("payloadBytesPerSecond", static_cast<std::int64_t>(rate));
                if (shareMeans) json.Field("lineSharePercent", static_cast<std::int64_t>(share * 100 + 0.5));
                json.EndObject();
                EndLine();
            } else {
                out_ << Printable(job.spec) << ": sent " << r.framesSent << " frames in "
                     << FixedText(job.seconds, 2) << " s, " << FixedText(rate / 1000, 1)
                     << " kB/s of payload";
                if (shareMeans) {
                    out_ << ", " << FixedText(share * 100, 0) << "% of the line's ceiling at " << job.baud
                         << " baud";
                }
                out_ << "\n" << std::flush;
            }
        } else {
            const std::string message = Describe(job);
            if (options_.json) {
                JsonWriter json(out_);
                json.BeginObject()
                    .Field("event", "error")
                    .Field("port", job.spec)
                    .Field("code", job.exitCode)
                    .Field("message", message);
                if (job.exitCode == ExitRefused || job.exitCode == ExitNoDevice) {
                    json.Field("frame", r.failedFrame)
                        .Field("address", static_cast<std::int64_t>(r.failedAddress))
                        .Field("status", r.status);
                } else if (r.outcome == UploadOutcome::Stopped) {
                    json.Field("frames", r.framesSent).Field("total", r.totalFrames);
                }
                json.EndObject();
                EndLine();
            } else if (job.exitCode == ExitPortFailed) {
                err_ << "zvtool: " << Printable(message) << "\n";
            } else {
                err_ << "zvtool: " << Printable(job.spec) << ": " << Printable(message) << "\n";
            }
        }
        if (options_.terminal && !options_.json) DrawBar();
    }

    static std::string Describe(const PortJob& job) {
        const UploadResult& r = job.result;
        switch (job.exitCode) {
            case ExitNoDevice:
                return std::string(NoDeviceText) + " (status " + Hex(r.status, 2) + ")" +
                       AdapterLatencyCause(job.port, r.status);
            case ExitRefused:
                return "frame " + std::to_string(r.failedFrame) + " to " + Hex(r.failedAddress, 5) +
                       " (slot " + std::to_string(r.failedSlot) + ") refused with status " +
                       Hex(r.status, 2) + AdapterLatencyCause(job.port, r.status);
            case ExitHungUp:
            case ExitInterrupted:
            case ExitTerminated:
                return "stopped by " + StopRequestName(StopRequests::Pending()) + " after " +
                       std::to_string(r.framesSent) + " of " + std::to_string(r.totalFrames) +
                       " frames; the Dorvat holds an incomplete upload";
            default:
                return job.result.boxText;
        }
    }

private:
    // Each JSON line leaves at once, so that a program reading the pipe sees the upload as it goes.
    void EndLine() { out_ << "\n" << std::flush; }

    void DrawBar() {
        std::string line = "\r\033[K";
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        for (const PortJob& job : jobs_) {
            if (job.totalFrames == 0 || job.exitCode != ExitOk || job.framesDone >= job.totalFrames) continue;
            const int percent = job.framesDone * 100 / job.totalFrames;
            const double rate = elapsed > 0 ? job.framesDone * 16.0 / elapsed : 0;
            const double left =
                job.framesDone > 0 ? elapsed * (job.totalFrames - job.framesDone) / job.framesDone : 0;
            const int filled = percent / 5;
            const std::string bar = "[" + std::string(filled, '#') + std::string(20 - filled, '.') + "]";
            const std::string part =
                std::string(jobs_.size() > 1 ? "  " : "") + bar + " " + PadLeft(std::to_string(percent), 3) +
                "% " + PadRight(Printable(job.title), 17) + " " + PadLeft(FixedText(rate / 1000, 1), 6) +
                " kB/s " + PadLeft(FixedText(left, 0), 3) + " s left";
            if (jobs_.size() > 1) line += Printable(job.spec) + ":";
            line += part;
        }
        err_ << line << std::flush;
    }

    const SendOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<PortJob>& jobs_;
    std::mutex mutex_;
    Clock::time_point start_;
    Clock::time_point lastDraw_{};
};

class JobObserver : public UploadObserver {
public:
    JobObserver(Reporter& reporter, PortJob& job) : reporter_(reporter), job_(job) {}
    void SlotStarted(int slot, std::string_view title, std::string_view) override {
        reporter_.Slot(job_, slot, title);
    }
    void FrameDone(int sent, int total) override { reporter_.Progress(job_, sent, total); }
    bool StopRequested() override { return StopRequests::Pending() != StopRequest::None; }

private:
    Reporter& reporter_;
    PortJob& job_;
};

int ExitCodeOf(UploadOutcome outcome) {
    switch (outcome) {
        case UploadOutcome::Done:
            return ExitOk;
        case UploadOutcome::NoDevice:
            return ExitNoDevice;
        case UploadOutcome::Refused:
            return ExitRefused;
        case UploadOutcome::Stopped:
            break;
    }
    switch (StopRequests::Pending()) {
        case StopRequest::Terminate:
            return ExitTerminated;
        case StopRequest::HangUp:
            return ExitHungUp;
        default:
            return ExitInterrupted;
    }
}

void RunJob(PortJob& job, const FirmwareImage& image, const PackageDirectory& directory, Reporter& reporter,
            const SendOptions& options, std::ostream& err, std::mutex& errLock, Clock::time_point begun) {
    PortOpen opened = OpenSerialPort(job.port.device, job.port.settings);
    if (!opened.Ok()) {
        job.exitCode = ExitPortFailed;
        // The system's text names the device; the port is named once, as it was written.
        job.result.boxText = opened.message;
        if (opened.message.starts_with(job.port.device + ":"))
            job.result.boxText = DescribePort(job.port) + opened.message.substr(job.port.device.size());
        reporter.End(job);
        return;
    }
    std::unique_ptr<SerialPort> port = std::move(opened.port);
    if (options.trace) port = std::make_unique<TracedPort>(std::move(port), job.spec, err, errLock, begun);
    auto copy = std::make_unique<FirmwareImage>();
    FrameLink link(port.get());
    JobObserver observer(reporter, job);
    const auto start = Clock::now();
    // The command line has no language: plain texts stand for the box of a refused request.
    job.result = RunUpload(link, image, directory, *copy, {"sending", "request refused", "Error"}, observer);
    job.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    job.exitCode = ExitCodeOf(job.result.outcome);
    reporter.End(job);
    // The port closes here: its line settings go back to what they were, its lock goes.
}

}  // namespace

int SendCommand(const SendOptions& options, std::ostream& out, std::ostream& err) {
    std::optional<TrustedKey> key;
    if (!options.trust.empty()) {
        key = ReadTrustedKey(options.trust);
        if (!key->Ok()) {
            err << "zvtool: the trusted key cannot be used: " << Printable(key->error) << "\n";
            if (options.json)
                PrintJsonFailure(out, ExitFailed, "the trusted key cannot be used: " + key->error);
            return ExitFailed;
        }
    }
    auto image = std::make_unique<FirmwareImage>();
    auto directory = std::make_unique<PackageDirectory>();
    const GuardedLoad guarded = LoadPackageGuarded(options.file, key ? &*key : nullptr, *image, *directory);
    // A failure before any port is tried: its reason on stderr, and one JSON object for callers.
    const auto fail = [&](int code, const std::string& why) {
        err << "zvtool: " << Printable(why) << "\n";
        if (options.json) PrintJsonFailure(out, code, why);
        return code;
    };
    if (!guarded.readError.empty()) return fail(ExitFailed, guarded.readError);
    if (guarded.trust && !guarded.trust->Verified())
        return fail(ExitRejected, Utf8Of(options.file) + ": rejected: " + guarded.trust->reason);
    const PackageLoad& load = *guarded.load;
    if (!load.Ready()) return fail(ExitRejected, Utf8Of(options.file) + ": rejected: " + DescribeLoad(load));
    std::vector<PortJob> jobs(options.ports.size());
    AdapterLatencyWarnings latencyWarnings;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        PortJob& job = jobs[i];
        job.spec = options.ports[i];
        job.port = SplitPortSettings(job.spec);
        if (job.port.settings.empty()) job.port.settings = DefaultLineSettings;
        if (const auto line = ParseLineSettings(job.port.settings)) job.baud = line->baud;
        job.totalFrames = UploadFrameCount(*image, *directory);
        latencyWarnings.Check(job.port, job.totalFrames, job.baud, err);
    }
    // Ctrl-C, SIGTERM and SIGHUP stop every port after its frame in flight; each port is then closed
    // properly. A second one ends the program at once, and the ports are put back all the same.
    StopRequests stops(
        "zvtool: stopped at once by a second signal: the ports are put back as they were found; the Dorvat "
        "holds an incomplete upload\n");
    Reporter reporter(options, out, err, jobs);
    for (PortJob& job : jobs)
        reporter.Start(job, options.file);
    std::mutex errLock;
    const auto begun = Clock::now();
    const auto run = [&](PortJob& job) {
        RunJob(job, *image, *directory, reporter, options, err, errLock, begun);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] { run(jobs[i]); });
    }
    run(jobs[0]);
    for (auto& t : threads)
        t.join();
    int worst = ExitOk;
    for (const PortJob& job : jobs)
        worst = std::max(worst, job.exitCode);
    return worst;
}

}  // namespace zv
