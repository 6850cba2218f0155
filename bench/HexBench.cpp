// The linear HEX reader on a large file beside srec_cat reading the same file, both as MB/s of HEX text
// and on the wall clock (srec_cat's time is spent in a child process), and the whole build of the demo
// workspace. The summary line gives the ratio the reader is held to: at least 5x srec_cat.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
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

// The linear reader keeps only bits 16-23 of an extended address, and from 0x20 on they name the
// identification words; so the upper 32 segments are taken from 0x0100, which folds onto the same program
// words, while srec_cat sees 64 distinct segments.
std::string LargeLinearHex() {
    std::string text;
    std::uint32_t state = 1;
    for (int segment = 0; segment < Segments; ++segment) {
        const unsigned upper = static_cast<unsigned>((segment / 32) << 8 | (segment % 32));
        const std::uint8_t extended[2] = {static_cast<std::uint8_t>(upper >> 8),
                                          static_cast<std::uint8_t>(upper)};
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
    std::filesystem::path workspace = dir / "samples";

    Fixture() {
        const std::string text = LargeLinearHex();
        test::WriteFile(hexFile, text);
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

void SrecCatRead(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string command = "srec_cat '" + f.hexFile.string() + "' -Intel -o /dev/null -Binary";
    if (std::system("srec_cat -VERSion >/dev/null 2>&1") != 0) {
        state.SkipWithError("srec_cat is not installed (Debian package srecord)");
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("srec_cat failed");
            break;
        }
    }
    SetHexRate(state);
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
BENCHMARK(SrecCatRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildSamples)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return zv::bench::RunBenchmarks(argc, argv, [](const zv::bench::RatioReporter& r) {
        std::printf("HEX read / srec_cat = %.1fx (target at least 5x)\n",
                    r.Ratio("SrecCatRead", "ReadLinearHexFile"));
    });
}
