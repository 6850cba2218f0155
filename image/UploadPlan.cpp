/*
 * Turns an image and its package directory into upload regions, with code, data and configuration
 * for each valid slot and a header for every slot, each with a device target address, a request
 * count and a byte size. It then checks the list for regions that end past device memory or
 * overlap bytes written by an earlier region. Target addresses add HighSlotBase in 32-bit unsigned
 * arithmetic, except code in slots below 16. FindClashes compares each region only with the ones
 * before it, so it depends on the order UploadRegions builds.
 */
#include "image/UploadPlan.h"

#include <algorithm>

namespace zv {
namespace {

constexpr auto Base = static_cast<std::uint32_t>(HighSlotBase);

// Unsigned: a sum past 2^32 wraps as a 32-bit unsigned sum, without the undefined behaviour of a signed
// overflow.
std::uint32_t Unsigned(std::int32_t address) {
    return static_cast<std::uint32_t>(address);
}

// Bounds directory lengths: -5 becomes 0, and anything above the limit becomes the limit.
std::uint32_t Clamped(std::int32_t length, int limit) {
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(length, 0, limit));
}

}  // namespace

std::string_view RegionKindName(RegionKind kind) {
    switch (kind) {
        case RegionKind::Code:
            return "code";
        case RegionKind::Data:
            return "data";
        case RegionKind::Config:
            return "configuration";
        case RegionKind::Header:
            return "header";
    }
    return {};
}

std::uint32_t CodeTarget(int slot, std::int32_t codeAddress) {
    // Code of slots 16 and up is offset by the base; lower slots use the code address unchanged.
    return Unsigned(codeAddress) + (slot >= 16 ? Base : 0u);
}

std::uint32_t DataTarget(std::int32_t dataAddress) {
    return Unsigned(dataAddress) + Base;
}

std::uint32_t ConfigTarget(std::int32_t configAddress) {
    return Unsigned(configAddress) + Base;
}

std::uint32_t HeaderTarget(std::int32_t headerAddress) {
    return Unsigned(headerAddress) + Base;
}

std::vector<UploadRegion> UploadRegions(const FirmwareImage& image, const PackageDirectory& directory) {
    std::vector<UploadRegion> regions;
    regions.reserve(4 * SlotCount);
    for (int k = 0; k < SlotCount; ++k) {
        const SlotHeader& header = image.headerRegion[k];
        if (header.IsValid()) {
            const std::uint32_t code = Clamped(directory.codeLength[k], CodeWordsPerSlot);
            const std::uint32_t data = Clamped(directory.dataLength[k], DataBytesPerSlot);
            regions.push_back(
                {k, RegionKind::Code, CodeTarget(k, header.codeAddress), (code + 7) / 8, 2 * code});
            regions.push_back({k, RegionKind::Data, DataTarget(header.dataAddress), (data + 15) / 16, data});
            regions.push_back(
                {k, RegionKind::Config, ConfigTarget(directory.configAddress[k]), 4, 2 * ConfigWordsPerSlot});
        }
        // Added even for invalid slots, so every slot contributes a header region.
        regions.push_back(
            {k, RegionKind::Header, HeaderTarget(directory.headerAddress[k]), 3, SlotHeaderSize});
    }
    return regions;
}

ValidSlots ValidSlotsOf(const FirmwareImage& image) {
    ValidSlots valid{};
    for (int k = 0; k < SlotCount; ++k)
        valid[k] = image.headerRegion[k].IsValid();
    return valid;
}

std::vector<RegionClash> FindClashes(const std::vector<UploadRegion>& regions, const ValidSlots& validSlots) {
    std::vector<RegionClash> clashes;
    for (std::size_t j = 0; j < regions.size(); ++j) {
        const UploadRegion& later = regions[j];
        // A region with no requests is neither checked nor compared.
        if (later.requests == 0) continue;
        if (later.End() > DeviceMemorySize) {
            clashes.push_back(
                {later, {}, true, std::max<std::uint64_t>(later.address, DeviceMemorySize), later.End()});
        }
        for (std::size_t i = 0; i < j; ++i) {
            const UploadRegion& earlier = regions[i];
            if (earlier.content == 0) continue;
            // Summed in 64 bits so that an address near 2^32 cannot wrap.
            const std::uint64_t contentEnd = std::uint64_t{earlier.address} + earlier.content;
            // The earlier region counts only the bytes it actually writes, while the later one
            // counts its full End().
            if (later.address >= contentEnd || later.End() <= earlier.address) continue;
            // An invalid slot's header whose address a later header reuses exactly is treated as
            // replaced, not as a clash.
            const bool replacedHeader = earlier.kind == RegionKind::Header &&
                                        later.kind == RegionKind::Header && !validSlots[earlier.slot] &&
                                        later.address == earlier.address;
            if (replacedHeader) continue;
            clashes.push_back({later, earlier, false, std::max<std::uint64_t>(earlier.address, later.address),
                               std::min(contentEnd, later.End())});
        }
    }
    return clashes;
}

}  // namespace zv
