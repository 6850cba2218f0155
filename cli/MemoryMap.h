#pragma once
// A map of the Dorvat's memory: where an upload writes each slot. One band per kind of region (code,
// data, configuration, headers), each on an axis of the target addresses the upload computes, with long
// stretches that nothing is written to left out (a broken axis). MapMemory decides what lies where in
// addresses; LayOutMap turns that into rectangles on a page; cli/MemoryMapSvg.h draws them.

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
// write nothing and draw nothing. A conflict is found as the loader finds one: a later region on bytes of
// an earlier region's content, where the header of an empty slot replaced by a later header at the same
// address is none.
MemoryMap MapMemory(const std::vector<UploadRegion>& regions, const std::array<MapSlot, SlotCount>& slots);

// The map of a loaded package, its names converted from code page 1250.
MemoryMap MapPackage(const FirmwareImage& image, const PackageDirectory& directory);

// Where things go on the page, in pixels from its top left corner.
struct MapRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct MapTick {
    double x = 0;
    std::uint64_t address = 0;
    int anchor = 0;  // the label's side of the tick: -1 ends there, 0 centred, 1 starts there
};

// A text above the band for a box too narrow for its label, or for a conflict; a line leads down to it.
struct MapCallout {
    double x = 0, y = 0;  // the text's centre and baseline
    double lineX = 0;     // where the leading line meets the band
    std::string text;
    bool conflict = false;
};

struct MapBandLayout {
    const MapBand* band = nullptr;
    double labelY = 0;            // baseline of the band's name in the left column
    MapRect strip;                // the band's row of boxes, segments and breaks together
    std::vector<MapRect> pieces;  // one per segment, in order
    std::vector<MapRect> boxes;   // one per box, in order
    std::vector<MapRect> conflicts;
    std::vector<bool> labelInside;   // per box: its whole label fits inside it
    std::vector<bool> numberInside;  // per box: at least its slot number fits
    std::vector<MapCallout> callouts;
    std::vector<MapTick> ticks;
};

// A line of the legend: a swatch and its text.
struct MapLegendEntry {
    enum class Swatch { Slot, EmptyHeader, Conflict, Unused } swatch = Swatch::Slot;
    int slot = -1;  // Slot: whose colour
    std::string text;
    double x = 0, y = 0;  // the swatch's top left corner
};

struct MapLayout {
    double width = 0, height = 0;
    double axisLeft = 0, axisRight = 0;
    std::vector<MapBandLayout> bands;  // the bands that hold anything, code first
    double legendY = 0;                // baseline of the legend's first line of text
    std::vector<MapLegendEntry> legend;
};

MapLayout LayOutMap(const MemoryMap& map);

// The label of a box: its slot and name ("0 KOTOL"), or the slots of stacked empty headers ("4–15").
std::string BoxLabel(const MemoryMap& map, const MapBox& box);

// Slot numbers in ranges: "3", "4–15", "3, 5–7" (with an en dash).
std::string SlotList(const std::vector<int>& slots);

}  // namespace zv
