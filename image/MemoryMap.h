#pragma once
// What lies where in the Dorvat's memory after an upload: one band per kind of region (code, data,
// configuration, headers), each with the boxes the upload writes, the bytes written where they may not be
// (the clashes the loader refuses a package for), and the stretches of its axis worth drawing (long ones
// that nothing is written to are left out). cli/MemoryMapLayout.h places it on a page.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/FirmwareImage.h"
#include "image/UploadPlan.h"

namespace zv {

// What the map tells of a slot: whether it holds a program, and its name as UTF-8.
struct MapSlot {
    bool valid = false;
    std::string name;
};

// Bytes [begin, end) of the Dorvat's memory that one region of the upload writes. Headers that several
// slots write to the same bytes one after another (the empty slots the address plan stacks on the next
// slot's header) are one box: `slots` in the order they are written, the last one is what stays.
struct MapBox {
    std::vector<int> slots;
    RegionKind kind = RegionKind::Code;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    int Slot() const { return slots.back(); }
};

// Bytes of a box that land on bytes an earlier region of the upload put there (`underSlot`'s region of
// kind `underKind`), or that lie beyond the Dorvat's 1 MiB (`outside`).
struct MapConflict {
    int slot = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool outside = false;
    int underSlot = -1;
    RegionKind underKind = RegionKind::Code;
};

// A stretch of a band's axis that is drawn; between two of them the map leaves addresses out.
struct MapSegment {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct MapBand {
    RegionKind kind = RegionKind::Code;
    std::vector<MapBox> boxes;  // by address
    std::vector<MapConflict> conflicts;
    std::vector<MapSegment> segments;  // by address, together covering every box
    std::uint64_t begin = 0, end = 0;  // the lowest address and the highest end of the band's boxes
    std::uint64_t used = 0;            // bytes written at least once

    // Of the band's span from `begin` to `end`, the part written, in whole per cent (rounded down, but 1
    // for any use at all).
    int PercentUsed() const;
};

struct MemoryMap {
    std::array<MapBand, 4> bands;  // code, data, configuration, headers
    std::array<MapSlot, SlotCount> slots;
};

// The map of the regions of an upload, given in wire order (UploadRegions). Regions without requests
// write nothing and draw nothing. Every clash the loader could refuse the package for (FindClashes) is a
// conflict.
MemoryMap MapMemory(const std::vector<UploadRegion>& regions, const std::array<MapSlot, SlotCount>& slots);

// The map of a loaded package, its names converted from code page 1250.
MemoryMap MapPackage(const FirmwareImage& image, const PackageDirectory& directory);

}  // namespace zv
