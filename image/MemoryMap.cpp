#include "image/MemoryMap.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace zv {
namespace {

constexpr std::array<RegionKind, 4> BandKinds = {RegionKind::Code, RegionKind::Data, RegionKind::Config,
                                                 RegionKind::Header};

std::size_t BandIndex(RegionKind kind) {
    return static_cast<std::size_t>(std::find(BandKinds.begin(), BandKinds.end(), kind) - BandKinds.begin());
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

// Each clash in the band of the region written; one on an earlier region of another kind also in that
// region's band, which shows the same bytes overwritten.
void AddConflicts(MemoryMap& map, const std::vector<UploadRegion>& regions) {
    ValidSlots valid{};
    for (int k = 0; k < SlotCount; ++k)
        valid[k] = map.slots[k].valid;
    for (const RegionClash& clash : FindClashes(regions, valid)) {
        const UploadRegion& written = clash.written;
        if (clash.outside) {
            map.bands[BandIndex(written.kind)].conflicts.push_back(
                {written.slot, clash.begin, clash.end, true});
            continue;
        }
        const UploadRegion& under = clash.under;
        map.bands[BandIndex(written.kind)].conflicts.push_back(
            {written.slot, clash.begin, clash.end, false, under.slot, under.kind});
        if (under.kind != written.kind) {
            map.bands[BandIndex(under.kind)].conflicts.push_back(
                {under.slot, clash.begin, clash.end, false, written.slot, written.kind});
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

}  // namespace zv
