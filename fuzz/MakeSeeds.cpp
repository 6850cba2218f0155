// zv-fuzz-seeds CORPUS: writes the generated seeds of fuzz/corpus: small packages from the package writer
// and from the tests' independent encoder (blank literals and a bad directory length, which the writer
// never writes), the same for the loader's target and extract's with some that extract takes back to a
// workspace, and reply byte strings with their checksums worked out.
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <span>
#include <vector>

#include "image/AddressPlan.h"
#include "image/PackageFile.h"
#include "link/FrameLink.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zv::test::Package;

// Stretches of equal values, long enough to become runs, between varied ones that stay literals.
template <typename T>
void FillRunsAndLiterals(std::span<T> values, unsigned salt) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool inRun = (i / 12) % 2 == 1;
        values[i] = static_cast<T>(inRun ? 0x3FFF & (salt * 7) : (i * 37 + salt) & 0x3FFF);
    }
}

void AddSlot(Package& package, int slot, int codeLength, int dataLength, int processor) {
    zv::test::MakeValidSlot(package, slot, codeLength, dataLength, processor);
    FillRunsAndLiterals(std::span(package.image->codeRegion[slot]).first(codeLength), unsigned(slot));
    FillRunsAndLiterals(std::span(package.image->dataRegion[slot]).first(dataLength), unsigned(slot));
    for (std::size_t i = 0; i < zv::ConfigWordsPerSlot; ++i)
        package.image->configRegion[slot][i] = static_cast<std::uint16_t>(0x3F00 + i);
}

bool WritePackageSeed(const fs::path& path, Package& package, std::uint32_t seed) {
    zv::test::SealSlots(package);
    zv::MemorySink sink;
    zv::RandomBytes random(seed);
    if (!zv::WritePackage(sink, *package.image, *package.directory, random).Ok()) return false;
    zv::test::WriteFile(path, sink.Bytes());
    return true;
}

bool WritePackages(const fs::path& folder) {
    Package one;
    AddSlot(one, 0, 40, 20, 0);
    Package three;
    AddSlot(three, 0, 64, 32, 0);
    AddSlot(three, 7, 30, 0, 2);
    AddSlot(three, 19, zv::HighSlotCodeLength, 9, 1);
    Package none;
    if (!WritePackageSeed(folder / "one-slot.bin", one, 1) ||
        !WritePackageSeed(folder / "three-slots.bin", three, 2) ||
        !WritePackageSeed(folder / "no-valid-slot.bin", none, 3)) {
        return false;
    }

    zv::SlotHeader header{};
    header.mark = zv::ValidMark;
    zv::test::PackageBuilder blank;
    blank.Directory().processor[0] = 1;
    blank.Directory().codeLength[0] = 6;
    blank.Directory().dataLength[0] = 4;
    blank.DataLiteral({1, 2}, true).DataRun(0x55, 2).CodeLiteral({0x1234, 0x2345}, true);
    blank.CodeRun(0x0000, 3).CodeLiteral({0x10}).Config(std::vector<std::uint16_t>(32, 0x3F72)).Seal(header);
    for (int k = 1; k < zv::SlotCount; ++k)
        blank.Empty();
    zv::test::WriteFile(folder / "blank-literals.bin", blank.Bytes());

    zv::test::PackageBuilder tooLong;
    tooLong.Directory().codeLength[0] = 20000;
    tooLong.CodeRun(0x3FFF, 100).Header(header);
    for (int k = 1; k < zv::SlotCount; ++k)
        tooLong.Empty();
    zv::test::WriteFile(folder / "directory-length.bin", tooLong.Bytes());
    return true;
}

// Configuration words `first` to `last` kept, the others blank: what one HEX dialect holds.
void KeepConfig(Package& package, int slot, std::size_t first, std::size_t last) {
    auto& config = package.image->configRegion[slot];
    for (std::size_t i = 0; i < config.size(); ++i) {
        if (i < first || i > last) config[i] = 0xFFFF;
    }
}

// Packages that a workspace makes again, so that extract's fuzzing starts from workspaces: a slot the word
// dialect holds (configuration words 0-7), one only the linear dialect holds (identification words 8-11),
// and slot 19 beside them.
bool WriteExtractPackages(const fs::path& folder) {
    Package word;
    AddSlot(word, 0, 40, 20, 0);
    KeepConfig(word, 0, 0, 7);
    Package mixed;
    AddSlot(mixed, 0, 64, 32, 0);
    KeepConfig(mixed, 0, 0, 7);
    AddSlot(mixed, 4, 100, 16, 1);
    KeepConfig(mixed, 4, 8, 11);
    AddSlot(mixed, 19, zv::HighSlotCodeLength, 9, 2);
    KeepConfig(mixed, 19, 0, 7);
    return WritePackageSeed(folder / "word-slot.bin", word, 4) &&
           WritePackageSeed(folder / "three-dialects.bin", mixed, 5);
}

// The first byte also chooses SendFrame's attempts (1 + byte % 3), so the strings start with it in mind.
std::vector<std::uint8_t> Reply(std::uint8_t status, bool goodSum = true) {
    std::vector<std::uint8_t> r{zv::FrameSync0, zv::FrameSync1, zv::DeviceAddress, status};
    for (int i = 4; i < zv::FrameSize - 1; ++i)
        r.push_back(static_cast<std::uint8_t>(i * 11));
    r.push_back(zv::FrameChecksum(r));
    if (!goodSum) r.back() = static_cast<std::uint8_t>(r.back() + 1);
    return r;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void WriteReplies(const fs::path& folder) {
    const auto ok = Reply(0);
    zv::test::WriteFile(folder / "ok.bin", ok);
    zv::test::WriteFile(folder / "refused.bin", Reply(0x21));
    zv::test::WriteFile(folder / "garbage-before.bin", Join({{0x02, 0x13, 0x55, 0x00}, ok}));
    zv::test::WriteFile(folder / "short.bin", std::vector<std::uint8_t>(ok.begin(), ok.begin() + 11));
    zv::test::WriteFile(folder / "bad-checksum.bin", Reply(0, false));
    zv::test::WriteFile(folder / "no-sync.bin", std::vector<std::uint8_t>{0x01, 0x55, 0x01, 0x00, 0x7F});
    // A first byte of 0x02 gives three attempts: two replies with a bad sum, then a good one.
    zv::test::WriteFile(folder / "third-attempt.bin",
                        Join({{0x02}, Reply(0, false), Reply(0x21, false), ok}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-fuzz-seeds CORPUS\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    fs::create_directories(corpus / "fuzz_package");
    fs::create_directories(corpus / "fuzz_extract");
    fs::create_directories(corpus / "fuzz_reply");
    // Extract starts from the packages the loader fuzzer starts from.
    if (!WritePackages(corpus / "fuzz_package") || !WritePackages(corpus / "fuzz_extract") ||
        !WriteExtractPackages(corpus / "fuzz_extract")) {
        std::fprintf(stderr, "zv-fuzz-seeds: the writer refused a seed package\n");
        return 1;
    }
    WriteReplies(corpus / "fuzz_reply");
    return 0;
}
