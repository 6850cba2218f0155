#include "cli/MemoryMap.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace zv {
namespace {

constexpr std::array<RegionKind, 4> BandKinds = {RegionKind::Code, RegionKind::Data, RegionKind::Config,
                                                 RegionKind::Header};

std::size_t BandIndex(RegionKind kind) {
    return static_cast<std::size_t>(std::find(BandKinds.begin(), BandKinds.end(), kind) - BandKinds.begin());
}

// The bytes two regions share, when an earlier region's content lies under a later region's requests.
bool Conflicts(const UploadRegion& earlier, const UploadRegion& later,
               const std::array<MapSlot, SlotCount>& slots) {
    if (earlier.content == 0 || later.requests == 0) return false;
    const std::uint64_t contentEnd = std::uint64_t{earlier.address} + earlier.content;
    if (later.address >= contentEnd || later.End() <= earlier.address) return false;
    const bool replacedHeader = earlier.kind == RegionKind::Header && later.kind == RegionKind::Header &&
                                !slots[earlier.slot].valid && later.address == earlier.address;
    return !replacedHeader;
}

void AddBox(MapBand& band, const UploadRegion& region, const std::array<MapSlot, SlotCount>& slots) {
    // An empty slot's header that a later header replaces: one box for all the slots written there.
    if (region.kind == RegionKind::Header) {
        for (MapBox& box : band.boxes) {
            if (box.begin == region.address && box.end == region.End() && !slots[box.Slot()].valid) {
                box.slots.push_back(region.slot);
                return;
            }
        }
    }
    band.boxes.push_back({{region.slot}, region.kind, region.address, region.End()});
}

void AddConflicts(MemoryMap& map, const std::vector<UploadRegion>& regions) {
    for (std::size_t j = 0; j < regions.size(); ++j) {
        const UploadRegion& later = regions[j];
        if (later.requests == 0) continue;
        MapBand& band = map.bands[BandIndex(later.kind)];
        if (later.End() > DeviceMemorySize) {
            band.conflicts.push_back(
                {later.slot, std::max<std::uint64_t>(later.address, DeviceMemorySize), later.End(), true});
        }
        for (std::size_t i = 0; i < j; ++i) {
            const UploadRegion& earlier = regions[i];
            if (!Conflicts(earlier, later, map.slots)) continue;
            const std::uint64_t begin = std::max<std::uint64_t>(earlier.address, later.address);
            const std::uint64_t end = std::min(std::uint64_t{earlier.address} + earlier.content, later.End());
            band.conflicts.push_back({later.slot, begin, end, false, earlier.slot, earlier.kind});
            // The earlier region's band shows the same bytes, overwritten.
            if (earlier.kind != later.kind) {
                map.bands[BandIndex(earlier.kind)].conflicts.push_back(
                    {earlier.slot, begin, end, false, later.slot, later.kind});
            }
        }
    }
}

// The span, the bytes used and the drawn segments of a band whose boxes are sorted. A stretch that
// nothing is written to is drawn when it is short beside what is written (at most an eighth of it);
// longer ones are left out, so that a few kilobytes of headers far from each other stay readable.
void MeasureBand(MapBand& band) {
    if (band.boxes.empty()) return;
    band.begin = band.boxes.front().begin;
    std::uint64_t reached = band.begin;
    for (const MapBox& box : band.boxes) {
        band.used += box.end > reached ? box.end - std::max(box.begin, reached) : 0;
        reached = std::max(reached, box.end);
    }
    band.end = reached;
    const std::uint64_t longestDrawnGap = std::max<std::uint64_t>(RequestBytes, band.used / 8);
    for (const MapBox& box : band.boxes) {
        if (!band.segments.empty() && box.begin <= band.segments.back().end + longestDrawnGap) {
            band.segments.back().end = std::max(band.segments.back().end, box.end);
        } else {
            band.segments.push_back({box.begin, box.end});
        }
    }
}

}  // namespace

int MapBand::PercentUsed() const {
    if (used == 0 || end <= begin) return 0;
    return static_cast<int>(std::max<std::uint64_t>(1, used * 100 / (end - begin)));
}

MemoryMap MapMemory(const std::vector<UploadRegion>& regions, const std::array<MapSlot, SlotCount>& slots) {
    MemoryMap map;
    map.slots = slots;
    for (std::size_t b = 0; b < BandKinds.size(); ++b)
        map.bands[b].kind = BandKinds[b];
    for (const UploadRegion& region : regions) {
        if (region.requests == 0) continue;
        AddBox(map.bands[BandIndex(region.kind)], region, slots);
    }
    AddConflicts(map, regions);
    for (MapBand& band : map.bands) {
        // Stable: boxes at one address keep the order they were written in.
        std::stable_sort(band.boxes.begin(), band.boxes.end(),
                         [](const MapBox& a, const MapBox& b) { return a.begin < b.begin; });
        MeasureBand(band);
    }
    return map;
}

MemoryMap MapPackage(const FirmwareImage& image, const PackageDirectory& directory) {
    std::array<MapSlot, SlotCount> slots;
    for (int k = 0; k < SlotCount; ++k) {
        std::string bytes(directory.NameOf(k));
        // Control bytes have no place in a picture's text (nor in XML).
        for (char& c : bytes) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
        slots[k] = {image.headerRegion[k].IsValid(), Cp1250ToUtf8(bytes)};
    }
    return MapMemory(UploadRegions(image, directory), slots);
}

std::string SlotList(const std::vector<int>& slots) {
    std::vector<int> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(sorted[i]);
        if (j > i) text += "\u2013" + std::to_string(sorted[j]);
        i = j + 1;
    }
    return text;
}

std::string BoxLabel(const MemoryMap& map, const MapBox& box) {
    const MapSlot& last = map.slots[box.Slot()];
    if (!last.valid && box.slots.size() > 1) return SlotList(box.slots);
    return last.name.empty() ? std::to_string(box.Slot()) : std::to_string(box.Slot()) + " " + last.name;
}

}  // namespace zv
