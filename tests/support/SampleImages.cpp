/*
 * Builds sample packages for tests, each an in-memory image with its directory, and writes them
 * through the program's own writer. Valid slots get a directory row and a header. PlaceSlots
 * assigns addresses from the directory plan, and SealSlots recomputes CRCs once content is final.
 * Seeded generators make each package reproducible, with content either mixed in runs or free of
 * adjacent repeats.
 */
#include "tests/support/SampleImages.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "image/AddressPlan.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "platform/Random.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TempDir.h"

namespace zv::test {

// Copies the pointed-to image and directory, so the clone can be changed without touching the
// original.
Package Package::Clone() const {
    Package copy;
    *copy.image = *image;
    *copy.directory = *directory;
    return copy;
}

// The seed fixes the random bytes the writer uses, so the same package and seed give the same
// file. A failed open, write or close throws with the output's error.
void WritePackageFile(const Package& package, const std::filesystem::path& path, std::uint32_t seed) {
    Package work = package.Clone();  // the writer scrambles the image it writes
    SealSlots(work);
    OutputFile out;
    RandomBytes random(seed);
    if (!out.Open(path) || !WritePackage(out, *work.image, *work.directory, random).Ok() || !out.Close()) {
        throw std::runtime_error("cannot write " + path.string() + ": " + out.Error());
    }
}

// For slot 3 with processor 1 this gives the name "PROG03", the processor name "PIC16871" and the
// title "PROG03    221209" (name padded to 10). The CRC is taken from the regions as they are now,
// so content filled later needs SealSlots. PlaceSlots reassigns addresses for every slot made so
// far.
void MakeValidSlot(Package& package, int slot, int codeLength, int dataLength, int processor) {
    PackageDirectory& dir = *package.directory;
    std::snprintf(dir.name[slot].data(), dir.name[slot].size(), "PROG%02d", slot);
    dir.processor[slot] = processor;
    dir.codeLength[slot] = codeLength;
    dir.dataLength[slot] = dataLength;
    SlotHeader& h = package.image->headerRegion[slot];
    h.mark = ValidMark;
    h.processor = static_cast<std::uint8_t>(processor);
    std::snprintf(h.processorName.data(), h.processorName.size(), "PIC%d", 16870 + (processor & 7));
    h.titleMarker = TitleMarker;
    std::snprintf(h.title.data(), h.title.size(), "%-10s221209", dir.name[slot].data());
    h.crc = SlotCrcOf(*package.image, slot, codeLength, dataLength);
    PlaceSlots(package);
}

// A slot with neither a valid header nor a name gets the unnamed row before the plan runs.
// Afterwards only valid headers receive the directory's addresses.
void PlaceSlots(Package& package) {
    for (int k = 0; k < SlotCount; ++k) {
        if (!package.image->headerRegion[k].IsValid() && package.directory->NameOf(k).empty())
            SetRow(*package.directory, k, UnnamedSlotRow);
    }
    zv::PlaceSlots(*package.directory);
    for (int k = 0; k < SlotCount; ++k) {
        SlotHeader& h = package.image->headerRegion[k];
        if (!h.IsValid()) continue;
        h.codeAddress = package.directory->codeAddress[k];
        h.dataAddress = package.directory->dataAddress[k];
    }
}

// Places first, then recomputes each valid slot's CRC over the directory's code and data lengths.
void SealSlots(Package& package) {
    PlaceSlots(package);
    for (int k = 0; k < SlotCount; ++k) {
        SlotHeader& h = package.image->headerRegion[k];
        if (!h.IsValid()) continue;
        h.crc =
            SlotCrcOf(*package.image, k, package.directory->codeLength[k], package.directory->dataLength[k]);
    }
}

namespace {

template <typename T>
void FillMixed(T* values, int count, std::mt19937& rng) {
    int p = 0;
    while (p < count) {
        const int stretch = 1 + static_cast<int>(rng() % 40);
        const bool equal = rng() % 3 == 0;
        const T value = static_cast<T>(rng());
        for (int i = 0; i < stretch && p < count; ++i, ++p)
            values[p] = equal ? value : static_cast<T>(rng());
    }
}

template <typename T>
void FillIncompressible(T* values, int count, std::mt19937& rng) {
    for (int p = 0; p < count; ++p) {
        values[p] = static_cast<T>(rng());
        if (p > 0 && values[p] == values[p - 1]) values[p] = static_cast<T>(values[p] + 1);
    }
}

}  // namespace

int LargestCodeLength(int slot) {
    if (slot >= FirstHighSlot) return HighSlotCodeLength;
    return slot == 0 ? CodeWordsPerSlot : 6144;
}

// The whole image is randomized first, so slots 5, 12 and 19 keep random header bytes apart from
// the LoadedEmptyMark. Code regions are filled in full, but the CRC covers only the first
// LargestCodeLength words. Sealing comes after the fill because MakeValidSlot's CRC saw the
// earlier contents.
Package MixedFullPackage(std::uint32_t seed) {
    Package package;
    std::mt19937 rng(seed);
    for (auto& b : package.image->Bytes())
        b = static_cast<std::byte>(rng());
    for (int k = 0; k < SlotCount; ++k) {
        if (k == 5 || k == 12 || k == 19) {
            package.image->headerRegion[k].mark = LoadedEmptyMark;
            package.directory->processor[k] = -1;
            continue;
        }
        MakeValidSlot(package, k, LargestCodeLength(k), DataBytesPerSlot, k % 10);
        FillMixed(package.image->dataRegion[k].data(), DataBytesPerSlot, rng);
        FillMixed(package.image->codeRegion[k].data(), CodeWordsPerSlot, rng);
    }
    SealSlots(package);
    return package;
}

Package IncompressiblePackage(std::uint32_t seed) {
    Package package;
    std::mt19937 rng(seed);
    for (auto& b : package.image->Bytes())
        b = static_cast<std::byte>(rng());
    for (int k = 0; k < SlotCount; ++k) {
        MakeValidSlot(package, k, LargestCodeLength(k), DataBytesPerSlot, k % 10);
        FillIncompressible(package.image->dataRegion[k].data(), DataBytesPerSlot, rng);
        FillIncompressible(package.image->codeRegion[k].data(), CodeWordsPerSlot, rng);
    }
    SealSlots(package);
    return package;
}

// Seeding with 7 makes the package identical on every run. Every header is marked StartUpMark
// before slots 0 and 3 are made valid.
Package DemoPackage() {
    Package package;
    RandomBytes random(7);
    random.Fill(package.image->Bytes());
    for (SlotHeader& header : package.image->headerRegion)
        header.mark = StartUpMark;
    MakeValidSlot(package, 0, 10, 20, 0);
    MakeValidSlot(package, 3, 40, 16, 1);
    return package;
}

// Flips the low bit of the first payload byte of the first record in an otherwise sound file.
void WriteCorruptPackageFile(const Package& package, const std::filesystem::path& file) {
    WritePackageFile(package, file);
    std::vector<std::uint8_t> bytes = ReadFile(file);
    // The first payload byte behind the first record header.
    bytes[PackageDirectorySize + RecordHeaderSize] ^= 0x01;
    WriteFile(file, bytes);
}

}  // namespace zv::test
