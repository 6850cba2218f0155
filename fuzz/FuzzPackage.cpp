// LoadPackage on arbitrary files. Whatever the bytes, the loader stays inside the image and the
// directory; a load that stops at a record of slot s changes nothing of the slots behind s (the image is
// one block, so a record spilling into the next slot would not show to ASan); a load it calls ready is
// one the upload can send (at least one valid slot, every valid slot's lengths exactly what its records
// hold and 1024 words of code in slots 16-19, every empty slot's row one the build writes for such a
// slot, every slot where the address plan puts it), and the writer turns it into a file that loads back to
// the same slots.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "image/AddressPlan.h"
#include "image/PackageFile.h"
#include "tests/support/PackageBuilder.h"

namespace {

using namespace zv;

// Every byte of the image a function of its offset, every mark empty: what a load leaves untouched shows.
void FillPattern(FirmwareImage& image) {
    auto bytes = image.Bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>((i * 131 + (i >> 9)) & 0xFF);
    for (SlotHeader& header : image.headerRegion)
        header.mark = StartUpMark;
}

bool SlotUnchanged(const FirmwareImage& image, const FirmwareImage& pattern, int k) {
    return image.dataRegion[k] == pattern.dataRegion[k] && image.codeRegion[k] == pattern.codeRegion[k] &&
           image.configRegion[k] == pattern.configRegion[k] &&
           std::memcmp(&image.headerRegion[k], &pattern.headerRegion[k], SlotHeaderSize) == 0;
}

// Errors met while the records are read: the load stopped in slot `load.slot`.
bool StoppedInRecords(LoadError error) {
    switch (error) {
        case LoadError::ReadFailed:
        case LoadError::Truncated:
        case LoadError::UnknownKind:
        case LoadError::PastRegion:
        case LoadError::OddLength:
        case LoadError::HeaderLength:
            return true;
        default:
            return false;
    }
}

PackageLoad Load(std::span<const std::uint8_t> bytes, FirmwareImage& image, PackageDirectory& directory) {
    MemorySource file(bytes);
    return LoadPackage(file, image, directory);
}

struct Held {
    std::int64_t codeWords = 0;
    std::int64_t dataBytes = 0;
};

// What the records of each slot hold, counted by the tests' own record walker.
std::array<Held, SlotCount> HeldByRecords(std::span<const std::uint8_t> file) {
    std::array<Held, SlotCount> held{};
    for (const test::RecordInfo& r : test::WalkRecords(file)) {
        Held& slot = held[static_cast<std::size_t>(r.slot)];
        switch (static_cast<RecordKind>(r.kind)) {
            case RecordKind::DataLiteral:
            case RecordKind::DataBlankLiteral:
            case RecordKind::DataRun:
                slot.dataBytes += r.length;
                break;
            case RecordKind::CodeLiteral:
            case RecordKind::CodeBlankLiteral:
                slot.codeWords += r.length / 2;
                break;
            case RecordKind::CodeRun:
                slot.codeWords += r.length;
                break;
            default:
                break;
        }
    }
    return held;
}

// An empty slot's row is one the build writes for a slot without a program: an unnamed slot's exactly; a
// named slot's processor in the table or none, with the lengths that go with it.
void CheckEmptyRow(const PackageDirectory& directory, int k) {
    const std::string_view name = directory.NameOf(k);
    if (name.empty()) {
        ZV_FUZZ_CHECK(RowOf(directory, k) == UnnamedSlotRow);
        return;
    }
    ZV_FUZZ_CHECK(name.size() < directory.name[k].size());
    const std::int32_t processor = directory.processor[k];
    ZV_FUZZ_CHECK(processor >= NoProcessor && processor < ProcessorCount);
    if (processor == NoProcessor) {
        ZV_FUZZ_CHECK(directory.codeLength[k] == 0 && directory.dataLength[k] == 0);
        return;
    }
    ZV_FUZZ_CHECK(directory.codeLength[k] >= 0 && directory.codeLength[k] <= CodeWordsPerSlot);
    ZV_FUZZ_CHECK(directory.dataLength[k] >= 0 && directory.dataLength[k] <= DataBytesPerSlot);
    if (k >= FirstHighSlot) ZV_FUZZ_CHECK(directory.codeLength[k] == HighSlotCodeLength);
}

void CheckReadyLoad(const PackageLoad& load, std::span<const std::uint8_t> file, const FirmwareImage& image,
                    const PackageDirectory& directory) {
    const std::array<Held, SlotCount> held = HeldByRecords(file);
    int valid = 0;
    for (int k = 0; k < SlotCount; ++k) {
        if (!image.headerRegion[k].IsValid()) {
            CheckEmptyRow(directory, k);
            continue;
        }
        ++valid;
        // Exactly what the records hold, which the file CRC covers; slots 16-19 hold 1024 words.
        ZV_FUZZ_CHECK(directory.codeLength[k] == held[k].codeWords);
        ZV_FUZZ_CHECK(directory.dataLength[k] == held[k].dataBytes);
        if (k >= FirstHighSlot) ZV_FUZZ_CHECK(directory.codeLength[k] == HighSlotCodeLength);
        // Against the CRC worked out bit by bit, apart from the loader's table.
        ZV_FUZZ_CHECK(image.headerRegion[k].crc ==
                      test::SlotCrcOf(image, k, directory.codeLength[k], directory.dataLength[k]));
    }
    ZV_FUZZ_CHECK(valid >= 1);
    ZV_FUZZ_CHECK(valid == load.validSlots);
    ZV_FUZZ_CHECK(load.storedCrc == load.computedCrc);
    for (const UploadRegion& region : UploadRegions(image, directory))
        ZV_FUZZ_CHECK(region.End() <= DeviceMemorySize);
    // Every slot lies where the address plan of the directory's own processors and lengths puts it.
    const AddressPlan plan = PlanAddresses(directory);
    for (int k = 0; k < SlotCount; ++k) {
        ZV_FUZZ_CHECK(plan[k].code == directory.codeAddress[k] && plan[k].data == directory.dataAddress[k]);
        ZV_FUZZ_CHECK(plan[k].config == directory.configAddress[k] &&
                      plan[k].header == directory.headerAddress[k]);
    }
}

// Writes the ready package anew and loads the file: the same directory and the same valid slots.
void CheckRoundTrip(const PackageLoad& load, const FirmwareImage& image, const PackageDirectory& directory) {
    static const auto work = std::make_unique<FirmwareImage>();
    static const auto again = std::make_unique<FirmwareImage>();
    static const auto againDirectory = std::make_unique<PackageDirectory>();
    *work = image;  // the writer scrambles what it writes
    MemorySink sink;
    RandomBytes random(load.computedCrc);
    ZV_FUZZ_CHECK(WritePackage(sink, *work, directory, random).Ok());
    FillPattern(*again);
    const PackageLoad reload = Load(sink.Bytes(), *again, *againDirectory);
    ZV_FUZZ_CHECK(reload.Ready());
    ZV_FUZZ_CHECK(reload.validSlots == load.validSlots);
    ZV_FUZZ_CHECK(std::memcmp(againDirectory.get(), &directory, PackageDirectorySize) == 0);
    for (int k = 0; k < SlotCount; ++k) {
        const SlotHeader& header = image.headerRegion[k];
        ZV_FUZZ_CHECK(again->headerRegion[k].IsValid() == header.IsValid());
        if (!header.IsValid()) continue;
        const auto code = static_cast<std::size_t>(directory.codeLength[k]);
        const auto data = static_cast<std::size_t>(directory.dataLength[k]);
        ZV_FUZZ_CHECK(std::memcmp(&again->headerRegion[k], &header, SlotHeaderSize) == 0);
        ZV_FUZZ_CHECK(again->configRegion[k] == image.configRegion[k]);
        ZV_FUZZ_CHECK(std::memcmp(again->codeRegion[k].data(), image.codeRegion[k].data(), 2 * code) == 0);
        ZV_FUZZ_CHECK(std::memcmp(again->dataRegion[k].data(), image.dataRegion[k].data(), data) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // On the heap as in the program, each block exactly its own size, so that ASan sees a byte past it.
    // Allocated once and refilled for every input: a fresh 650 kB block each time held the fuzzer to a
    // few hundred inputs a second.
    static const auto pattern = [] {
        auto image = std::make_unique<FirmwareImage>();
        FillPattern(*image);
        return image;
    }();
    static const auto image = std::make_unique<FirmwareImage>();
    static const auto directory = std::make_unique<PackageDirectory>();
    *image = *pattern;
    std::memset(directory.get(), 0, sizeof *directory);
    const PackageLoad load = Load(std::span(data, size), *image, *directory);
    ZV_FUZZ_CHECK((load.error == LoadError::TooShort) == (size < MinimumPackageSize));
    ZV_FUZZ_CHECK(!DescribeLoad(load).empty());
    if (load.error == LoadError::TooShort) {
        ZV_FUZZ_CHECK(std::memcmp(image.get(), pattern.get(), sizeof *image) == 0);
    } else if (StoppedInRecords(load.error)) {
        ZV_FUZZ_CHECK(load.slot >= 0 && load.slot < SlotCount);
        for (int k = load.slot + 1; k < SlotCount; ++k)
            ZV_FUZZ_CHECK(SlotUnchanged(*image, *pattern, k));
    }
    if (load.Ready()) {
        CheckReadyLoad(load, std::span(data, size), *image, *directory);
        CheckRoundTrip(load, *image, *directory);
    }
    return 0;
}
