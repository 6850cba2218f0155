#pragma once
// Where an upload puts a package in the Dorvat's memory: the regions it writes, in the order it writes
// them, with their target addresses computed as the upload computes them (unsigned 32-bit sums, of
// which a frame carries the low 20 bits), and where they would clash. The loader refuses a package at its
// first clash; the memory map (image/MemoryMap.h) draws them all.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/FirmwareImage.h"

namespace zv {

// Added to the code address of slots 16 to 19 and to every slot's data, configuration and header
// addresses: where the Dorvat keeps what the address plan numbers from 0.
inline constexpr std::int32_t HighSlotBase = 0x1C000;

// A request frame carries a 20-bit address: the Dorvat's memory is 1 MiB.
inline constexpr std::uint64_t DeviceMemorySize = 0x100000;

// Every write request carries 16 bytes.
inline constexpr std::uint32_t RequestBytes = 16;

enum class RegionKind : std::uint8_t { Code, Data, Config, Header };

// "code", "data", "configuration", "header".
std::string_view RegionKindName(RegionKind kind);

struct UploadRegion {
    int slot;
    RegionKind kind;
    std::uint32_t address;   // target of the first request, before the 20-bit cut
    std::uint32_t requests;  // 16-byte requests
    std::uint32_t content;   // bytes of the slot's own content at the start; the rest of the last
                             // request carries whatever lies behind the slot's length

    std::uint64_t End() const { return std::uint64_t{address} + std::uint64_t{RequestBytes} * requests; }
};

// The target addresses of a slot's regions. Code and data come from the slot's header, configuration and
// header from the directory.
std::uint32_t CodeTarget(int slot, std::int32_t codeAddress);
std::uint32_t DataTarget(std::int32_t dataAddress);
std::uint32_t ConfigTarget(std::int32_t configAddress);
std::uint32_t HeaderTarget(std::int32_t headerAddress);

// The regions of a complete upload in wire order: for each slot, if valid, its code, data and
// configuration; then, for every slot, its header. Lengths outside a slot's regions are clamped to them.
std::vector<UploadRegion> UploadRegions(const FirmwareImage& image, const PackageDirectory& directory);

// Which slots hold a program: their regions are sent, and their headers are no empty slot's.
using ValidSlots = std::array<bool, SlotCount>;
ValidSlots ValidSlotsOf(const FirmwareImage& image);

// Bytes [begin, end) that a region writes where it may not: beyond the Dorvat's 1 MiB (`outside`), or
// over content an earlier region put there (`under`).
struct RegionClash {
    UploadRegion written{};
    UploadRegion under{};
    bool outside = false;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The clashes of the regions of an upload, given in wire order, in the order the upload meets them: for
// each region the part past the memory first, then every earlier region it lands on. What the Dorvat
// holds afterwards is exactly the package when there is none. A region without requests writes nothing.
// A later request may cover what an earlier one carried only behind a slot's length (requests are
// whole), and an empty slot's header may be replaced by a later header at the same address: the build
// places unnamed slots so, all on the header address of the next slot with a processor.
std::vector<RegionClash> FindClashes(const std::vector<UploadRegion>& regions, const ValidSlots& validSlots);

}  // namespace zv
