/*
 * Compares two firmware packages by what uploading each would leave in the device's memory, not by
 * their file bytes. ReadComparedPackage loads a file twice, into a zeroed image and into a shadow
 * filled with 0xFF, so a byte on which both loads agree is one the package decides. Upload replays
 * a package's regions in wire order into a DeviceMemory that records each byte's value, whether it
 * was decided, and which slot and kind wrote it last. ComparePackages counts differing bytes
 * across the whole memory and, per slot, reports directory changes, region differences and
 * programs found in another slot.
 */
#include "image/PackageCompare.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/ByteStream.h"

namespace zv {
namespace {

// What the Dorvat's memory holds after an upload, byte by byte: which region wrote it last and whether
// the package decided its value.
enum class ByteState : std::uint8_t { NotWritten, Unset, Set };

// Owner of a byte no region wrote; OwnerOf codes stay below it while slots are under 20 and kind
// numbers under four (largest 19*4+3 = 79).
constexpr std::uint8_t NoOwner = 0xFF;
constexpr int KindCount = 4;

// One code per slot and kind: slot 3 with a kind numbered 2 gives 3*4+2 = 14, which no other pair
// shares while kind numbers stay below KindCount.
std::uint8_t OwnerOf(int slot, RegionKind kind) {
    return static_cast<std::uint8_t>(slot * KindCount + static_cast<int>(kind));
}

// A region running past the end of the memory writes its tail at the lowest addresses rather than
// outside the arrays.
std::uint32_t DeviceAddress(std::uint64_t address) {
    return static_cast<std::uint32_t>(address % DeviceMemorySize);
}

// Three parallel arrays indexed by device address, plus the regions in the order they were
// replayed; owner holds OwnerOf codes.
struct DeviceMemory {
    std::vector<std::uint8_t> value = std::vector<std::uint8_t>(DeviceMemorySize);
    std::vector<ByteState> state = std::vector<ByteState>(DeviceMemorySize, ByteState::NotWritten);
    std::vector<std::uint8_t> owner = std::vector<std::uint8_t>(DeviceMemorySize, NoOwner);
    std::vector<UploadRegion> regions;
};

// The header as the upload sends it: a valid slot's code and data addresses become the targets.
SlotHeader SentHeader(const FirmwareImage& image, int slot) {
    SlotHeader header = image.headerRegion[slot];
    if (header.IsValid()) {
        // Only valid headers are retargeted; an empty slot's header goes exactly as the image
        // stores it.
        header.codeAddress = static_cast<std::int32_t>(CodeTarget(slot, header.codeAddress));
        header.dataAddress = static_cast<std::int32_t>(DataTarget(header.dataAddress));
    }
    return header;
}

// The bytes a region's requests carry, from the start of the slot's part of the image.
const std::uint8_t* RegionSource(const FirmwareImage& image, const UploadRegion& region, SlotHeader& header) {
    switch (region.kind) {
        case RegionKind::Code:
            return reinterpret_cast<const std::uint8_t*>(image.codeRegion[region.slot].data());
        case RegionKind::Data:
            return image.dataRegion[region.slot].data();
        case RegionKind::Config:
            return reinterpret_cast<const std::uint8_t*>(image.configRegion[region.slot].data());
        // The header is built into the caller's object and a pointer into it returned, so that
        // object must live while the bytes are read.
        case RegionKind::Header:
            header = SentHeader(image, region.slot);
            return header.Bytes().data();
    }
    // Reached only for a value outside the four kinds.
    return nullptr;
}

// Replays the upload's writes in wire order; a later request overwrites what an earlier one left.
DeviceMemory Upload(const ComparedPackage& package) {
    DeviceMemory memory;
    memory.regions = UploadRegions(*package.image, package.directory);
    for (const UploadRegion& region : memory.regions) {
        // Declared per region so the pointers RegionSource returns for headers stay valid through
        // the byte loop below.
        SlotHeader header{}, shadowHeader{};
        const std::uint8_t* bytes = RegionSource(*package.image, region, header);
        const std::uint8_t* shadow = RegionSource(*package.shadow, region, shadowHeader);
        // Each byte takes its value from the image; it is Set when image and shadow agree on it
        // (the load wrote it), else Unset, and its owner becomes this region, replacing any
        // earlier writer.
        for (std::uint32_t i = 0; i < region.requests * RequestBytes; ++i) {
            const std::uint32_t at = DeviceAddress(std::uint64_t{region.address} + i);
            memory.value[at] = bytes[i];
            memory.state[at] = bytes[i] == shadow[i] ? ByteState::Set : ByteState::Unset;
            memory.owner[at] = OwnerOf(region.slot, region.kind);
        }
    }
    return memory;
}

// Two bytes left by neither package (Unset on both sides) are the same: neither package decides them,
// and any comparison of them would compare the two sending programs' earlier contents. A byte one package
// decides and the other leaves to chance differs.
bool Differs(const DeviceMemory& a, const DeviceMemory& b, std::uint32_t at) {
    // Set 0x12 against Set 0x12 is equal, Set against Unset differs, Unset against Unset is equal
    // whatever the values, and NotWritten on both sides is equal.
    if (a.state[at] != b.state[at]) return true;
    return a.state[at] == ByteState::Set && a.value[at] != b.value[at];
}

// A region of no request (a code or data length of 0) sends nothing, wherever its address points.
const UploadRegion* FindRegion(const std::vector<UploadRegion>& regions, int slot, RegionKind kind) {
    for (const UploadRegion& region : regions) {
        // The first matching region with requests; the pointer points into `regions` and lives as
        // long as it does.
        if (region.slot == slot && region.kind == kind && region.requests > 0) return &region;
    }
    return nullptr;
}

// The differences of what one region of a slot leaves in the Dorvat's memory in either upload: the
// addresses it was the last to write in A or in B.
std::optional<RegionDifference> CompareRegion(const DeviceMemory& a, const DeviceMemory& b, int slot,
                                              RegionKind kind) {
    const UploadRegion* inA = FindRegion(a.regions, slot, kind);
    const UploadRegion* inB = FindRegion(b.regions, slot, kind);
    if (inA == nullptr && inB == nullptr) return std::nullopt;
    const bool words = kind == RegionKind::Code || kind == RegionKind::Config;
    const std::uint8_t owner = OwnerOf(slot, kind);
    std::vector<std::uint32_t> units;
    // Only addresses where this slot's region of this kind was the last writer in that memory
    // count; bytes a later region overwrote belong to that later region.
    const auto scan = [&](const UploadRegion* region, const DeviceMemory& memory) {
        if (region == nullptr) return;
        for (std::uint32_t i = 0; i < region->requests * RequestBytes; ++i) {
            const std::uint32_t at = DeviceAddress(std::uint64_t{region->address} + i);
            // Code and configuration count words: both bytes map to the even address, e.g. 0x1235
            // and 0x1234 both give 0x1234.
            if (memory.owner[at] == owner && Differs(a, b, at)) units.push_back(words ? at & ~1u : at);
        }
    };
    scan(inA, a);
    scan(inB, b);
    // A unit found in both scans, or through both bytes of a word, is counted once.
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    // Present on the same sides and, where present in both, with the same address and request
    // count.
    const bool sameTargets =
        (inA != nullptr) == (inB != nullptr) &&
        (inA == nullptr || (inA->address == inB->address && inA->requests == inB->requests));
    // The entry is kept even with no differing unit when only the targets changed, e.g. the same
    // bytes sent to another address.
    if (units.empty() && sameTargets) return std::nullopt;
    RegionDifference difference;
    difference.kind = kind;
    if (inA != nullptr) {
        difference.targetA = inA->address;
        difference.bytesA = inA->requests * RequestBytes;
    }
    if (inB != nullptr) {
        difference.targetB = inB->address;
        difference.bytesB = inB->requests * RequestBytes;
    }
    difference.differing = static_cast<std::uint32_t>(units.size());
    // At most FirstDifferencesShown addresses, lowest first.
    difference.first.assign(units.begin(), units.begin() + std::min(units.size(), FirstDifferencesShown));
    return difference;
}

std::vector<FieldDifference> CompareDirectory(const PackageDirectory& a, const PackageDirectory& b, int k) {
    std::vector<FieldDifference> fields;
    // Names compare up to their terminator, so bytes after it are ignored.
    if (a.NameOf(k) != b.NameOf(k)) {
        fields.push_back({DirectoryField::Name, 0, 0, std::string(a.NameOf(k)), std::string(b.NameOf(k))});
    }
    // Each value is widened to 64 bits so int32 and byte fields share one pair type; this order is
    // the order differences are reported in.
    const std::array<std::pair<DirectoryField, std::pair<std::int64_t, std::int64_t>>, 10> numbers{{
        {DirectoryField::Processor, {a.processor[k], b.processor[k]}},
        {DirectoryField::Options, {a.options[k], b.options[k]}},
        {DirectoryField::KalExp, {a.kalExp[k], b.kalExp[k]}},
        {DirectoryField::Kontrola, {a.kontrola[k], b.kontrola[k]}},
        {DirectoryField::CodeLength, {a.codeLength[k], b.codeLength[k]}},
        {DirectoryField::DataLength, {a.dataLength[k], b.dataLength[k]}},
        {DirectoryField::CodeAddress, {a.codeAddress[k], b.codeAddress[k]}},
        {DirectoryField::DataAddress, {a.dataAddress[k], b.dataAddress[k]}},
        {DirectoryField::ConfigAddress, {a.configAddress[k], b.configAddress[k]}},
        {DirectoryField::HeaderAddress, {a.headerAddress[k], b.headerAddress[k]}},
    }};
    for (const auto& [field, values] : numbers) {
        if (values.first != values.second) fields.push_back({field, values.first, values.second, {}, {}});
    }
    return fields;
}

// The same program: both slots valid with the same lengths, content and header, the addresses aside.
bool SameProgram(const ComparedPackage& a, int j, const ComparedPackage& b, int k) {
    const SlotHeader& ha = a.image->headerRegion[j];
    const SlotHeader& hb = b.image->headerRegion[k];
    if (!ha.IsValid() || !hb.IsValid()) return false;
    // Lengths come from A's directory and must equal B's; they bound the compare, clamped so a
    // code length of 20000 reads 16384 words and a negative one reads none.
    const std::int32_t code = a.directory.codeLength[j], data = a.directory.dataLength[j];
    if (code != b.directory.codeLength[k] || data != b.directory.dataLength[k]) return false;
    const auto& codeA = a.image->codeRegion[j];
    const auto& dataA = a.image->dataRegion[j];
    // Configuration is compared in full, whatever the lengths.
    if (!std::equal(codeA.begin(), codeA.begin() + std::clamp(code, 0, CodeWordsPerSlot),
                    b.image->codeRegion[k].begin()) ||
        !std::equal(dataA.begin(), dataA.begin() + std::clamp(data, 0, DataBytesPerSlot),
                    b.image->dataRegion[k].begin()) ||
        a.image->configRegion[j] != b.image->configRegion[k]) {
        return false;
    }
    // The headers must match byte for byte, CRC, flags and title included, except the code and
    // data addresses, zeroed on the copies so a program placed elsewhere still matches.
    SlotHeader placedA = ha, placedB = hb;
    placedA.codeAddress = placedB.codeAddress = 0;
    placedA.dataAddress = placedB.dataAddress = 0;
    return std::ranges::equal(placedA.Bytes(), placedB.Bytes());
}

// With fromA, looks for slot k of A among B's other slots, otherwise for slot k of B among A's;
// the lowest matching slot wins.
std::optional<int> FindMoved(const ComparedPackage& a, const ComparedPackage& b, int k, bool fromA) {
    for (int j = 0; j < SlotCount; ++j) {
        if (j == k) continue;
        if (fromA ? SameProgram(a, k, b, j) : SameProgram(a, j, b, k)) return j;
    }
    return std::nullopt;
}

}  // namespace

std::string_view DirectoryFieldName(DirectoryField field) {
    switch (field) {
        case DirectoryField::Name:
            return "name";
        case DirectoryField::Processor:
            return "processor";
        case DirectoryField::Options:
            return "options";
        case DirectoryField::KalExp:
            return "kalExp";
        case DirectoryField::Kontrola:
            return "kontrola";
        case DirectoryField::CodeLength:
            return "codeLength";
        case DirectoryField::DataLength:
            return "dataLength";
        case DirectoryField::CodeAddress:
            return "codeAddress";
        case DirectoryField::DataAddress:
            return "dataAddress";
        case DirectoryField::ConfigAddress:
            return "configAddress";
        case DirectoryField::HeaderAddress:
            return "headerAddress";
    }
    // Only for a value outside the enumeration.
    return {};
}

ComparedPackage ReadComparedPackage(const std::filesystem::path& file) {
    ComparedPackage package;
    package.file = file;
    FileBytes read = ReadWholeFile(file);
    // On a read error the package keeps only its path and the error; image and shadow stay null.
    if (!read.Ok()) {
        package.readError = read.error;
        return package;
    }
    package.bytes = std::move(read.bytes);
    package.image = std::make_unique<FirmwareImage>();
    package.shadow = std::make_unique<FirmwareImage>();
    // make_unique leaves the image all zeros and the shadow becomes all 0xFF, so after both loads
    // a byte the load writes is equal in both, one it leaves is 0 against 0xFF.
    std::ranges::fill(package.shadow->Bytes(), std::byte{0xFF});
    MemorySource first(package.bytes);
    package.load = LoadPackage(first, *package.image, package.directory);
    // The second load only fills the shadow; its directory and result are discarded, the first
    // load's being the ones kept.
    PackageDirectory again{};
    MemorySource second(package.bytes);
    LoadPackage(second, *package.shadow, again);
    return package;
}

PackageComparison ComparePackages(const ComparedPackage& a, const ComparedPackage& b) {
    // Both packages need their images, that is a successful read, since Upload dereferences them.
    const DeviceMemory memoryA = Upload(a);
    const DeviceMemory memoryB = Upload(b);
    PackageComparison comparison;
    // Over the whole memory, so bytes whose last writer differs between the uploads count too;
    // only the first FirstDifferencesShown addresses are kept.
    for (std::uint32_t at = 0; at < DeviceMemorySize; ++at) {
        if (!Differs(memoryA, memoryB, at)) continue;
        ++comparison.differingBytes;
        if (comparison.first.size() < FirstDifferencesShown) comparison.first.push_back(at);
    }
    for (int k = 0; k < SlotCount; ++k) {
        SlotComparison slot;
        slot.slot = k;
        slot.validA = a.image->headerRegion[k].IsValid();
        slot.validB = b.image->headerRegion[k].IsValid();
        slot.fields = CompareDirectory(a.directory, b.directory, k);
        for (const RegionKind kind :
             {RegionKind::Code, RegionKind::Data, RegionKind::Config, RegionKind::Header}) {
            if (auto region = CompareRegion(memoryA, memoryB, k, kind))
                slot.regions.push_back(std::move(*region));
        }
        // A move is sought only when slot k differs: a program valid in A may sit in another slot
        // of B, one valid in B may come from another slot of A.
        if (!SameProgram(a, k, b, k)) {
            if (slot.validA) slot.movedTo = FindMoved(a, b, k, true);
            if (slot.validB) slot.movedFrom = FindMoved(a, b, k, false);
        }
        comparison.slots.push_back(std::move(slot));
    }
    return comparison;
}

}  // namespace zv
