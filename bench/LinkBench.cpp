// The frame link against the Dorvat simulator on a pseudo-terminal: (a) frames per second unpaced,
// beside a plain 24-byte ping-pong over a pty in the same run, the machine's floor (target: at least
// 80 % of its rate); (b) a whole upload against the simulator paced like a line at 115200 baud, as the
// share of the line's ceiling of 48 bytes per 16 data bytes (target: at least 97 %).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "bench/RatioReporter.h"
#include "link/Upload.h"
#include "platform/PseudoTerminal.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SimRunner.h"

namespace {

using namespace zv;

// The other end echoes every 24 bytes at once: no parsing, no checksum, nothing stored.
void PlainPingPong(benchmark::State& state) {
    std::string error;
    auto pty = OpenPseudoTerminal(&error);
    if (!pty) return state.SkipWithError(error.c_str());
    PortOpen opened = OpenSerialPort(pty->slavePath, "115200,n,8,1");
    if (!opened.Ok()) return state.SkipWithError(opened.message.c_str());
    std::atomic<bool> done{false};
    std::thread echo([&] {
        std::array<std::uint8_t, FrameSize> buffer{};
        std::size_t have = 0;
        while (!done) {
            pollfd p{pty->master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(pty->master, buffer.data() + have, buffer.size() - have);
            if (n <= 0) continue;
            have += static_cast<std::size_t>(n);
            if (have == buffer.size()) {
                if (write(pty->master, buffer.data(), buffer.size()) < 0) break;
                have = 0;
            }
        }
    });
    SerialPort& port = *opened.port;
    // An echo comes within microseconds; one that was lost ends the run after a second instead of
    // leaving the read waiting for ever (a port's reads have no limit until one is set).
    PortTimeouts timeouts;
    timeouts.readTotalConstant = 1000;
    port.SetTimeouts(timeouts);
    std::array<std::uint8_t, FrameSize> frame{}, reply{};
    frame[0] = FrameSync0;
    for (auto _ : state) {
        port.Flush();
        port.Write(std::as_bytes(std::span(frame)));
        if (port.Read(std::as_writable_bytes(std::span(reply))) != reply.size()) {
            state.SkipWithError("no echo within a second");
            break;
        }
    }
    done = true;
    echo.join();
    close(pty->master);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void LinkFrames(benchmark::State& state) {
    test::SimRunner sim;
    auto port = sim.OpenPort();
    FrameLink link(port.get());
    std::array<std::uint8_t, FrameDataSize> data{};
    std::uint32_t address = 0;
    for (auto _ : state) {
        link.SendWrite(address, data);
        if (link.Status() != 0) state.SkipWithError("refused");
        address = (address + 16) & 0xFFFFF;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One slot of 2048 words and 256 data bytes: about 1.4 s at 115200 baud. The frames of one upload, as
// the upload counts them, go into the counter "frames".
void PacedUpload(benchmark::State& state) {
    test::Package package;
    test::MakeValidSlot(package, 0, 2048, 256, 1);
    DorvatSimOptions options;
    options.baud = 115200;
    test::SimRunner sim(options);
    auto port = sim.OpenPort();
    auto copy = std::make_unique<FirmwareImage>();
    UploadObserver quiet;
    int frames = 0;
    for (auto _ : state) {
        FrameLink link(port.get());
        const UploadResult result = RunUpload(link, *package.image, *package.directory, *copy, {}, quiet);
        if (result.outcome != UploadOutcome::Done) {
            char why[80];
            std::snprintf(why, sizeof why, "upload failed at frame %d with status 0x%02X", result.failedFrame,
                          result.status);
            state.SkipWithError(why);
            break;
        }
        frames += result.framesSent;
    }
    // The ceiling: every frame costs 48 bytes of 10 bits on the line.
    const double ceiling = 115200.0 / 480.0;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["ceiling/s"] = ceiling;
    if (state.iterations() > 0)
        state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

BENCHMARK(PlainPingPong)->UseRealTime()->MinTime(1.0);
BENCHMARK(LinkFrames)->UseRealTime()->MinTime(1.0);
BENCHMARK(PacedUpload)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zv::bench::RunBenchmarks(argc, argv, [](zv::bench::RatioReporter& r) {
        const auto ping = r.Time("PlainPingPong"), frame = r.Time("LinkFrames");
        std::optional<double> link;
        if (ping && frame && *frame > 0) link = 100.0 * *ping / *frame;  // time per ping over time per frame
        r.Target("link frames / plain 24-byte ping-pong over a pty", link, "%.0f%%", true, 80.0,
                 {"PlainPingPong", "LinkFrames"});
        const auto seconds = r.Time("PacedUpload");
        const auto frames = r.Counter("PacedUpload", "frames");
        std::optional<double> share;
        if (seconds && frames && *seconds > 0) share = 100.0 * (*frames / (115200.0 / 480.0)) / *seconds;
        r.Target("paced upload, share of the line's ceiling at 115200 baud", share, "%.1f%%", true, 97.0,
                 {"PacedUpload"});
    });
}
