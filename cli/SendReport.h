#pragma once
// What zvtool send prints while its ports upload, each port on its own thread: JSON lines for other
// programs, plain lines for a log, or a bar redrawn on a terminal. Every report is made under one lock,
// and so is every change to a port's job that another thread's report reads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Command.h"
#include "cli/Send.h"
#include "link/LinkFaultText.h"
#include "link/Upload.h"
#include "platform/SerialPort.h"

namespace zv {

// One port's upload. `spec`, `port`, `baud` and `totalFrames` are set before the threads start; the rest
// only through the reporter.
struct PortJob {
    std::string spec;
    PortSpec port;
    std::uint32_t baud = 115200;
    int totalFrames = 0;
    std::chrono::milliseconds firstByteWait = ReplyFirstByteWait;  // the link's, for the failure's text
    std::string title;                                             // the slot being sent, as UTF-8
    int framesDone = 0;
    int exitCode = ExitOk;
    UploadResult result;
    double seconds = 0;
};

// Progress on `err`, results on `out`; one object serves every port's thread.
class Reporter {
public:
    virtual ~Reporter() = default;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    void Start(const PortJob& job, const std::filesystem::path& file);
    void Slot(PortJob& job, int slot, std::string_view cp1250Title);
    void Progress(PortJob& job, int framesDone);
    // The port's upload ended, or its port did not open: the outcome is stored in the job and reported.
    void End(PortJob& job, int exitCode, UploadResult result, double seconds);

protected:
    Reporter() = default;

    virtual void OnStart(const PortJob& /*job*/, const std::filesystem::path& /*file*/) {}
    virtual void OnSlot(const PortJob& /*job*/, int /*slot*/) {}
    // `before`: the frames done at the previous report of this port.
    virtual void OnProgress(const PortJob& job, int before) = 0;
    virtual void OnEnd(const PortJob& job) = 0;

private:
    std::mutex mutex_;
};

// The reporter for the options' output form; `jobs` are every port's, for the bar.
std::unique_ptr<Reporter> MakeReporter(const SendOptions& options, std::ostream& out, std::ostream& err,
                                       const std::vector<PortJob>& jobs);

// Why a port's upload failed, as one line of text.
std::string DescribeFailure(const PortJob& job);

}  // namespace zv
