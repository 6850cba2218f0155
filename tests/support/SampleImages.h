#pragma once
// Generated firmware images for tests, the benchmark and the demo. Content depends on the seed only.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "image/FirmwareImage.h"

namespace zv::test {

struct Package {
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    std::unique_ptr<PackageDirectory> directory = std::make_unique<PackageDirectory>();

    Package Clone() const;
};

// Writes the package to a file as the build would, with the slot CRCs of the valid slots' content (the
// package itself stays as it is); throws on failure.
void WritePackageFile(const Package& package, const std::filesystem::path& path, std::uint32_t seed = 5);

// Marks the slot valid and gives it a header and directory entries that a build would give it, with
// the slot CRC of what its regions hold now; every slot then has the address plan's addresses.
void MakeValidSlot(Package& package, int slot, int codeLength, int dataLength, int processor);

// Gives every empty slot without a name the row a build gives it (no processor, no lengths), every slot
// the address plan's addresses and every valid slot's header the code and data ones.
void PlaceSlots(Package& package);

// Places the slots and sets the slot CRC of every valid slot from what its regions hold, as a build does.
void SealSlots(Package& package);

// The largest code lengths the address plan holds for a whole package before code runs into the data:
// 16384 words in slot 0, 6144 in slots 1-15 and the fixed 1024 of slots 16-19.
int LargestCodeLength(int slot);

// All twenty slots at their largest lengths (LargestCodeLength, 256 data bytes), stretches of equal
// values (runs) mixed with varied ones (literals); slots 5, 12 and 19 are empty.
Package MixedFullPackage(std::uint32_t seed);

// Twenty slots at their largest lengths with no two neighbours equal: only literals.
Package IncompressiblePackage(std::uint32_t seed);

// Slot 0 valid (10 program words, 20 data bytes) and slot 3 valid (40 words, 16 bytes); the rest of the
// image random.
Package DemoPackage();
// The package's file with one payload byte changed, so that its CRC no longer agrees.
void WriteCorruptPackageFile(const Package& package, const std::filesystem::path& file);

}  // namespace zv::test
