#pragma once
// A map of the Dorvat's memory on a page: where an upload writes each slot. image/MemoryMap.h decides
// what lies where in addresses; LayOutMap turns that into rectangles, each band on an axis of the target
// addresses the upload computes with long stretches that nothing is written to left out (a broken axis);
// cli/MemoryMapSvg.h draws them.

#include <string>
#include <vector>

#include "image/MemoryMap.h"

namespace zv {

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
