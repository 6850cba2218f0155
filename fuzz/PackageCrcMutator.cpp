// The mutator of the package targets. A mutated package hardly ever carries its CRC, and the loader tests
// the CRC before the slots and the directory lengths. Most mutants that get that far have the computed
// CRC written into their trailer, so that the rules behind it are fuzzed as well.
#ifdef ZV_LIBFUZZER
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "image/PackageFile.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 4 == 0 || size < zv::MinimumPackageSize) return size;
    static const auto image = std::make_unique<zv::FirmwareImage>();
    static const auto directory = std::make_unique<zv::PackageDirectory>();
    zv::MemorySource file(std::span<const std::uint8_t>(data, size));
    const zv::PackageLoad load = zv::LoadPackage(file, *image, *directory);
    if (load.error == zv::LoadError::CrcMismatch) {
        data[size - 2] = static_cast<std::uint8_t>(load.computedCrc & 0xFF);
        data[size - 1] = static_cast<std::uint8_t>(load.computedCrc >> 8);
    }
    return size;
}
#endif
