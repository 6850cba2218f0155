// The linear HEX reader on a large file beside srecord's srec_info reading the same file, and the whole
// build of the demo workspace. Both sides do the same work: read the whole file, parse every record and
// check its checksum. The reader also stores every data word in its buffers; srec_info keeps only the
// address ranges and prints a few lines of summary, and writes no image. srec_info runs as a child
// process without a shell; its start-up (the same program on a file of one data byte: it refuses a file
// without data) is measured apart and taken off its time. The summary gives the ratio the reader is
// held to: at least 5x srec_info's reading time.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builder/BuildPackage.h"
#include "builder/HexReader.h"
#include "platform/File.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"

namespace {

using namespace zv;

constexpr int Segments = 64;
constexpr unsigned SegmentBytes = 0x8000;
constexpr unsigned RecordBytes = 16;

void AppendRecord(std::string& text, unsigned address, unsigned type, const std::uint8_t* data,
                  unsigned count) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    unsigned sum = count + (address >> 8) + (address & 0xFFu) + type;
    auto put = [&](unsigned byte) {
        text += Digits[byte >> 4 & 0xFu];
        text += Digits[byte & 0xFu];
    };
    text += ':';
    put(count);
    put(address >> 8);
    put(address & 0xFFu);
    put(type);
    for (unsigned i = 0; i < count; ++i) {
        put(data[i]);
        sum += data[i];
    }
    put(-sum & 0xFFu);
    text += '\n';
}

// A slot's program words end at byte 0x7FFF and nothing folds onto them, so every segment is the program
// window again: 64 times the 32 KiB a slot holds, each pass of random bytes replacing the one before.
std::string LargeLinearHex() {
    std::string text;
    std::uint32_t state = 1;
    for (int segment = 0; segment < Segments; ++segment) {
        const std::uint8_t extended[2] = {0, 0};
        AppendRecord(text, 0, 4, extended, 2);
        for (unsigned address = 0; address < SegmentBytes; address += RecordBytes) {
            std::uint8_t data[RecordBytes];
            for (std::uint8_t& byte : data) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<std::uint8_t>(state >> 24);
            }
            AppendRecord(text, address, 0, data, RecordBytes);
        }
    }
    AppendRecord(text, 0, 1, nullptr, 0);
    return text;
}

struct Fixture {
    test::TempDir dir;
    std::filesystem::path hexFile = dir / "large.hex";
    std::int64_t hexSize = 0;
    std::filesystem::path tiny = dir / "tiny.hex";
    std::filesystem::path workspace = dir / "samples";

    Fixture() {
        const std::string text = LargeLinearHex();
        test::WriteFile(hexFile, text);
        test::WriteFile(tiny, ":0100000000FF\n:00000001FF\n");
        hexSize = static_cast<std::int64_t>(text.size());
        std::filesystem::copy(ZV_SOURCE_DIR "/samples", workspace, std::filesystem::copy_options::recursive);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void SetHexRate(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Shared().hexSize);
}

void ReadLinearHexFile(benchmark::State& state) {
    Fixture& f = Shared();
    auto buffers = std::make_unique<HexBuffers>();
    for (auto _ : state) {
        InputFile in;
        if (!in.Open(f.hexFile)) {
            state.SkipWithError(in.Error().c_str());
            break;
        }
        if (const auto fault = ReadLinearHex(in, *buffers, HexCodeWords, HexDataWords)) {
            state.SkipWithError(DescribeHexFault(*fault, f.hexFile).c_str());
            break;
        }
        benchmark::ClobberMemory();
    }
    SetHexRate(state);
}

extern "C" char** environ;

// Runs srec_info on `file` with its output thrown away; false when it could not run or failed.
bool RunSrecInfo(const std::filesystem::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string name = "srec_info", path = file.string(), format = "-Intel";
    char* argv[] = {name.data(), path.data(), format.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "srec_info", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SrecInfo(benchmark::State& state, const std::filesystem::path& file) {
    for (auto _ : state) {
        if (!RunSrecInfo(file)) {
            state.SkipWithError("srec_info failed or is not installed (Debian package srecord)");
            break;
        }
    }
}

// srec_info reading the large file, its start-up included.
void SrecInfoRead(benchmark::State& state) {
    SrecInfo(state, Shared().hexFile);
    SetHexRate(state);
}

// srec_info on a file of one data byte: its start-up alone.
void SrecInfoStartUp(benchmark::State& state) {
    SrecInfo(state, Shared().tiny);
}

void BuildSamples(benchmark::State& state) {
    Fixture& f = Shared();
    test::Package package;
    auto builder = std::make_unique<BuilderState>();
    RandomBytes random(1);
    const BuildPaths paths{f.workspace / "progzv.Ini", f.workspace / "Hex ZEO",
                           f.workspace / "Fw_Zv410k.bin"};
    for (auto _ : state) {
        const BuildReport report = BuildPackage(paths, *package.image, *package.directory, *builder, random);
        if (!report.Ok()) {
            state.SkipWithError("the build of the samples failed");
            break;
        }
    }
}

BENCHMARK(ReadLinearHexFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SrecInfoRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SrecInfoStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildSamples)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return zv::bench::RunBenchmarks(argc, argv, [](zv::bench::RatioReporter& r) {
        const auto reader = r.Time("ReadLinearHexFile");
        const auto srec = r.Time("SrecInfoRead");
        const auto startUp = r.Time("SrecInfoStartUp");
        std::optional<double> ratio;
        if (reader && srec && startUp && *reader > 0) ratio = (*srec - *startUp) / *reader;
        std::printf(
            "the same %.1f MB of HEX text: the reader parses, checks and stores every record; srec_info "
            "parses and checks every record and keeps the address ranges; its start-up is taken off\n",
            static_cast<double>(Shared().hexSize) / 1e6);
        r.Target("srec_info reading time / HEX reader time", ratio, "%.1fx", true, 5.0,
                 {"ReadLinearHexFile", "SrecInfoRead", "SrecInfoStartUp"});
    });
}
