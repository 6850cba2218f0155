// dorvat-sim: the simulator as a program for scripts, the demo and the benchmark.

#include <signal.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "image/PackageFile.h"
#include "platform/File.h"
#include "platform/StandardDescriptors.h"
#include "sim/DorvatSim.h"
#include "sim/SimCommandLine.h"
#include "sim/SimLine.h"
#include "sim/UploadCheck.h"

namespace {

// Lock-free, so that the signal handler may read it.
std::atomic<zv::DorvatSim*> running{nullptr};

// Runs on SIGINT, SIGTERM and SIGHUP. running points at the simulator only while Run is under way;
// at any other time the handler does nothing.
extern "C" void OnSignal(int) {
    if (zv::DorvatSim* sim = running.load()) sim->Stop();
}

void StopOnSignals() {
    // sa_mask is emptied and sa_flags stays 0, so no other signal is blocked while OnSignal runs,
    // and the handler stays installed after its first call.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// The verdict on an upload of the package: every region where it belongs, nothing elsewhere.
int CheckAgainst(const std::string& file, const zv::SimState& state) {
    // Exit code 1 when the package cannot be opened or is rejected, 3 when the upload differs, and
    // 0 when it is verified.
    zv::InputFile input;
    auto image = std::make_unique<zv::FirmwareImage>();
    auto directory = std::make_unique<zv::PackageDirectory>();
    if (!input.Open(file)) {
        std::cerr << "dorvat-sim: " << input.Error() << '\n';
        return 1;
    }
    const zv::PackageLoad load = zv::LoadPackage(input, *image, *directory);
    if (!load.Ready()) {
        std::cerr << "dorvat-sim: " << file << ": rejected: " << zv::DescribeLoad(load) << '\n';
        return 1;
    }
    const zv::UploadCheckResult check = zv::CheckUpload(state, *image, *directory);
    // CheckUpload keeps at most ten problems, so even a large difference prints at most ten lines
    // before the verdict.
    for (const auto& problem : check.problems)
        std::cout << "dorvat-sim: " << problem << '\n';
    std::cout << "dorvat-sim: " << (check.Ok() ? "upload verified" : "upload differs") << ": "
              << check.regions << " regions, " << check.bytes << " bytes checked against " << file << " ("
              << state.frames.size() << " frames, " << state.endFrames << " end frames)" << std::endl;
    return check.Ok() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: the pseudo-terminal must never become standard output or error.
    if (!zv::KeepStandardDescriptorsTaken()) return 1;
    // argv[0] is left out, as ParseSimCommandLine expects only the arguments after the program's
    // name.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const auto line = zv::ParseSimCommandLine(args, &error);
    if (!line) {
        std::cerr << "dorvat-sim: " << error << "\nRun 'dorvat-sim --help' for usage.\n";
        // Exit code 2 is for a command line that is not understood, apart from 1 for failures
        // after that.
        return 2;
    }
    if (line->answer) {
        std::cout << *line->answer;
        return 0;
    }
    zv::DorvatSim sim(line->options);
    if (!sim.Open(&error)) {
        std::cerr << "dorvat-sim: " << error << '\n';
        return 1;
    }
    // A refused priority is only a warning; serving goes on at ordinary priority.
    if (line->realTime) {
        if (const std::string refused = zv::ServeAheadOfOrdinaryPrograms(); !refused.empty()) {
            std::cerr << "dorvat-sim: --realtime: " << refused
                      << "; serving as an ordinary program, whose replies a busy machine can delay\n";
        }
    }
    // Set before the handlers are installed. A signal that arrives before StopOnSignals still has
    // its default action and ends the program without a report.
    running = &sim;
    StopOnSignals();
    // Scripts wait for this line before they start the program.
    std::cout << sim.LinePath() << std::endl;
    const zv::SimEnd end = sim.Run();
    // Cleared while sim is still in scope, so a late signal finds nothing to stop.
    running = nullptr;

    int status = end == zv::SimEnd::LineFailed ? 1 : 0;
    if (line->reportFile == "-") {
        zv::WriteSimReport(std::cout, sim.State(), end);
    } else if (!line->reportFile.empty()) {
        std::ofstream report(line->reportFile);
        zv::WriteSimReport(report, sim.State(), end);
        // flush fails both for a file that could not be created and for a write that failed.
        if (!report.flush()) {
            std::cerr << "dorvat-sim: cannot write " << line->reportFile << '\n';
            status = 1;
        }
    }
    // The check runs only when everything before it succeeded. A failed line or an unwritten
    // report keeps exit code 1 and prints no verdict.
    if (!line->checkFile.empty() && status == 0) status = CheckAgainst(line->checkFile, sim.State());
    return status;
}
