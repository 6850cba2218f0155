// LoadPackage on arbitrary files. Whatever the bytes, the loader stays inside the image and the
// directory, and a load it calls ready is one the upload can send: at least one valid slot, and every
// valid slot's lengths inside its regions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "fuzz/FuzzCheck.h"
#include "image/PackageFile.h"

namespace {

void CheckReadyLoad(const zv::PackageLoad& load, const zv::FirmwareImage& image,
                    const zv::PackageDirectory& directory) {
    int valid = 0;
    for (int k = 0; k < zv::SlotCount; ++k) {
        if (!image.headerRegion[k].IsValid()) continue;
        ++valid;
        ZV_FUZZ_CHECK(directory.codeLength[k] >= 0 && directory.codeLength[k] <= zv::CodeWordsPerSlot);
        ZV_FUZZ_CHECK(directory.dataLength[k] >= 0 && directory.dataLength[k] <= zv::DataBytesPerSlot);
    }
    ZV_FUZZ_CHECK(valid >= 1);
    ZV_FUZZ_CHECK(valid == load.validSlots);
    ZV_FUZZ_CHECK(load.storedCrc == load.computedCrc);
}

zv::PackageLoad Load(std::span<const std::uint8_t> bytes, zv::FirmwareImage& image,
                     zv::PackageDirectory& directory) {
    zv::MemorySource file(bytes);
    return zv::LoadPackage(file, image, directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // On the heap as in the program, each block exactly its own size, so that ASan sees a byte past it.
    // Allocated once and cleared for every input: a fresh 650 kB block each time held the fuzzer to a
    // few hundred inputs a second.
    static const auto image = std::make_unique<zv::FirmwareImage>();
    static const auto directory = std::make_unique<zv::PackageDirectory>();
    std::memset(image.get(), 0, sizeof *image);
    std::memset(directory.get(), 0, sizeof *directory);
    const zv::PackageLoad load = Load(std::span(data, size), *image, *directory);
    ZV_FUZZ_CHECK((load.error == zv::LoadError::TooShort) == (size < zv::MinimumPackageSize));
    ZV_FUZZ_CHECK(!zv::DescribeLoad(load).empty());
    if (load.Ready()) CheckReadyLoad(load, *image, *directory);
    return 0;
}

#ifdef ZV_LIBFUZZER
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// A mutated package hardly ever carries its CRC, and the loader tests the CRC before the slots and the
// directory lengths. Most mutants that get that far have the computed CRC written into their trailer, so
// that the rules behind it are fuzzed as well.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 4 == 0 || size < zv::MinimumPackageSize) return size;
    static const auto image = std::make_unique<zv::FirmwareImage>();
    static const auto directory = std::make_unique<zv::PackageDirectory>();
    const zv::PackageLoad load = Load(std::span<const std::uint8_t>(data, size), *image, *directory);
    if (load.error == zv::LoadError::CrcMismatch) {
        data[size - 2] = static_cast<std::uint8_t>(load.computedCrc & 0xFF);
        data[size - 1] = static_cast<std::uint8_t>(load.computedCrc >> 8);
    }
    return size;
}
#endif
