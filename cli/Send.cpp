#include "cli/Send.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/LinkTrace.h"
#include "cli/PortLatency.h"
#include "cli/SendReport.h"
#include "image/PackageFile.h"
#include "link/Upload.h"
#include "platform/File.h"
#include "platform/SerialPort.h"
#include "platform/Signals.h"
#include "signature/PackageSignature.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view DefaultLineSettings = "115200,n,8,1";

class JobObserver : public UploadObserver {
public:
    JobObserver(Reporter& reporter, PortJob& job) : reporter_(reporter), job_(job) {}
    void SlotStarted(int slot, std::string_view title, std::string_view) override {
        reporter_.Slot(job_, slot, title);
    }
    void FrameDone(int sent, int) override { reporter_.Progress(job_, sent); }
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
        // The system's text names the device; the port is named once, as it was written.
        UploadResult failed;
        failed.boxText = opened.message;
        if (opened.message.starts_with(job.port.device + ":"))
            failed.boxText = DescribePort(job.port) + opened.message.substr(job.port.device.size());
        reporter.End(job, ExitPortFailed, std::move(failed), 0);
        return;
    }
    std::unique_ptr<SerialPort> port = std::move(opened.port);
    if (options.trace) port = std::make_unique<TracedPort>(std::move(port), job.spec, err, errLock, begun);
    auto copy = std::make_unique<FirmwareImage>();
    FrameLink link(port.get());
    link.SetFirstByteWait(job.firstByteWait);
    JobObserver observer(reporter, job);
    const auto start = Clock::now();
    // The command line has no language: plain texts stand for the box of a refused request.
    UploadResult result =
        RunUpload(link, image, directory, *copy, {"sending", "request refused", "Error"}, observer);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Another port's thread reads the outcome for the bar: it is stored under the reporter's lock.
    const int exitCode = ExitCodeOf(result.outcome);
    reporter.End(job, exitCode, std::move(result), seconds);
    // The port closes here: its line settings go back to what they were, its lock goes.
}

}  // namespace

std::string RepeatedPort(const std::vector<std::string>& ports) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortSpec first = SplitPortSettings(ports[i]);
        for (std::size_t j = i + 1; j < ports.size(); ++j) {
            const PortSpec second = SplitPortSettings(ports[j]);
            if (!SamePort(first.device, second.device)) continue;
            // Two links on one line would interleave their frames, and the Dorvat would be left half written.
            const std::string both = first.name == second.name
                                         ? first.name + " is named twice"
                                         : first.name + " and " + second.name + " name the same port";
            return both + "; each port can take one upload at a time";
        }
    }
    return {};
}

int SendCommand(const SendOptions& options, std::ostream& out, std::ostream& err) {
    // A failure before any port is tried: its reason on stderr, and one JSON object for callers.
    const CommandFailure fail(out, err, options.json);
    const CommandLoad loaded = LoadForCommand(options.file, options.trust);
    if (!loaded.failure.empty()) return fail(loaded.failureCode, loaded.failure);
    const PackageLoad& load = *loaded.guarded.load;
    if (!load.Ready()) return fail(ExitRejected, Utf8Of(options.file) + ": rejected: " + DescribeLoad(load));
    const FirmwareImage& image = *loaded.image;
    const PackageDirectory& directory = *loaded.directory;
    std::vector<PortJob> jobs(options.ports.size());
    AdapterLatencyWarnings latencyWarnings;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        PortJob& job = jobs[i];
        job.spec = options.ports[i];
        job.port = SplitPortSettings(job.spec);
        if (job.port.settings.empty()) job.port.settings = DefaultLineSettings;
        if (const auto line = ParseLineSettings(job.port.settings)) job.baud = line->baud;
        job.totalFrames = UploadFrameCount(image, directory);
        job.firstByteWait = options.firstByteWait;
        latencyWarnings.Check(job.port, job.totalFrames, job.baud, err);
    }
    // Ctrl-C, SIGTERM and SIGHUP stop every port after its frame in flight; each port is then closed
    // properly. A second one ends the program at once, and the ports are put back all the same.
    StopRequests stops(
        "zvtool: stopped at once by a second signal: the ports are put back as they were found; the Dorvat "
        "holds an incomplete upload\n");
    const std::unique_ptr<Reporter> reporter = MakeReporter(options, out, err, jobs);
    for (const PortJob& job : jobs)
        reporter->Start(job, options.file);
    std::mutex errLock;
    const auto begun = Clock::now();
    // The trace's times count from here; its first line says when that was by the system's clock.
    if (options.trace) err << TraceClockLine(std::chrono::system_clock::now()) << std::flush;
    const auto run = [&](PortJob& job) {
        RunJob(job, image, directory, *reporter, options, err, errLock, begun);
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
