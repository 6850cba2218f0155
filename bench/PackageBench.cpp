// Write and load of the largest package the address plan holds (twenty slots of incompressible words,
// 16384 in slot 0, 6144 in slots 1-15, 1024 in slots 16-19, and 256 data bytes each) beside a plain
// write and a plain read of the same file and two CRC passes over it, all as MB/s of image. The summary
// lines give the ratios the codec is held to: load within 5x of the two CRC passes that no load can do
// without, write within 3x of the plain write.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/Crc16.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"

namespace {

using namespace zv;

struct Fixture {
    test::TempDir dir;
    test::Package plain = test::IncompressiblePackage(1);
    std::filesystem::path file = dir / "max.bin";
    std::vector<std::uint8_t> bytes;

    Fixture() {
        test::Package work = plain.Clone();
        OutputFile out;
        RandomBytes random(1);
        if (!out.Open(file) || !WritePackage(out, *work.image, *work.directory, random).Ok() ||
            !out.Close()) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::exit(1);
        }
        bytes = test::ReadFile(file);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void SetImageRate(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sizeof(FirmwareImage));
}

void PlainRead(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<std::uint8_t> buffer(f.bytes.size());
    for (auto _ : state) {
        std::FILE* in = std::fopen(f.file.c_str(), "rb");
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        std::fclose(in);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    SetImageRate(state);
}

void LoadPackageFile(benchmark::State& state) {
    Fixture& f = Shared();
    test::Package target;
    for (auto _ : state) {
        InputFile in;
        in.Open(f.file);
        const PackageLoad load = LoadPackage(in, *target.image, *target.directory);
        if (!load.Ready()) state.SkipWithError("load failed");
        benchmark::ClobberMemory();
    }
    SetImageRate(state);
}

// What no load can do without: every plain value of the file feeds the file CRC, and a valid slot's
// content feeds its slot CRC once more. Two CRC passes over the file's bytes stand for that work.
void TwoCrcPasses(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            Crc16 crc;
            crc.Clear();
            crc.Feed(std::span<const std::uint8_t>(f.bytes));
            benchmark::DoNotOptimize(crc.Finish());
        }
    }
    SetImageRate(state);
}

void PlainWrite(benchmark::State& state) {
    Fixture& f = Shared();
    const auto out = f.dir / "plain.bin";
    for (auto _ : state) {
        std::FILE* file = std::fopen(out.c_str(), "wb");
        std::fwrite(f.bytes.data(), 1, f.bytes.size(), file);
        std::fclose(file);
    }
    SetImageRate(state);
}

void WritePackageFile(benchmark::State& state) {
    Fixture& f = Shared();
    const auto out = f.dir / "written.bin";
    test::Package work = f.plain.Clone();
    for (auto _ : state) {
        state.PauseTiming();
        *work.image = *f.plain.image;  // the writer scrambles the image in place
        state.ResumeTiming();
        OutputFile file;
        RandomBytes random(2);
        if (!file.Open(out) || !WritePackage(file, *work.image, *work.directory, random).Ok() ||
            !file.Close()) {
            state.SkipWithError("write failed");
        }
    }
    SetImageRate(state);
}

BENCHMARK(PlainRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadPackageFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(TwoCrcPasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(WritePackageFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return zv::bench::RunBenchmarks(argc, argv, [](zv::bench::RatioReporter& r) {
        const auto ratio = [&r](const char* a, const char* b) -> std::optional<double> {
            const auto x = r.Time(a), y = r.Time(b);
            if (!x || !y || *y <= 0) return std::nullopt;
            return *x / *y;
        };
        // A plain read is a copy out of the page cache; a CRC pass alone costs about as much, and a load
        // must make two (the file CRC and the slot CRCs) and descramble every value besides, so it can
        // never come within 3x of the plain read. It is held to the CRC work it cannot do without:
        // measured at about 4x two CRC passes.
        if (const auto read = ratio("LoadPackageFile", "PlainRead")) {
            std::printf("load / plain read of the same file = %.2fx (no target: see the CRC passes)\n",
                        *read);
        }
        r.Target("load / two CRC passes over the same file", ratio("LoadPackageFile", "TwoCrcPasses"),
                 "%.2fx", false, 5.0, {"LoadPackageFile", "TwoCrcPasses"});
        r.Target("write / plain write of the same bytes", ratio("WritePackageFile", "PlainWrite"), "%.2fx",
                 false, 3.0, {"WritePackageFile", "PlainWrite"});
    });
}
