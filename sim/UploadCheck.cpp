#include "sim/UploadCheck.h"

#include <algorithm>
#include <cstdio>

namespace zv {
namespace {

// Where the Dorvat keeps what the address plan numbers from 0: data, configuration and headers always,
// program words of slots 16 to 19 too.
constexpr std::uint32_t Base = 0x1C000;

// Written, whatever the value: the header of an empty slot goes as the sender's image holds it (the
// desktop program's start-up fill is random), so only its arrival is checked.
constexpr std::int16_t AnyValue = 256;

// The memory an upload must leave, built region by region in the order of the wire (regions that share
// addresses, like the headers of unnamed slots, end with the last one written); -1 where nothing goes.
class Expected {
public:
    void Put(std::uint32_t address, const std::uint8_t* bytes, std::size_t count) {
        ++regions_;
        for (std::size_t i = 0; i < count; ++i) {
            bytes_[(address + static_cast<std::uint32_t>(i)) & (SimMemorySize - 1)] =
                bytes == nullptr ? AnyValue : bytes[i];
        }
    }
    int Regions() const { return regions_; }
    const std::vector<std::int16_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::int16_t> bytes_ = std::vector<std::int16_t>(SimMemorySize, -1);
    int regions_ = 0;
};

}  // namespace

UploadCheckResult CheckUpload(const SimState& state, const FirmwareImage& image,
                              const PackageDirectory& directory) {
    Expected expected;
    for (int k = 0; k < SlotCount; ++k) {
        SlotHeader header = image.headerRegion[k];
        if (header.IsValid()) {
            const std::uint32_t code = static_cast<std::uint32_t>(header.codeAddress) + (k >= 16 ? Base : 0);
            const std::uint32_t data = static_cast<std::uint32_t>(header.dataAddress) + Base;
            // Requests are whole: 8 words and 16 bytes each, so the last one carries what lies behind.
            const auto codeBytes =
                static_cast<std::size_t>((std::clamp(directory.codeLength[k], 0, 16384) + 7) / 8 * 16);
            const auto dataBytes =
                static_cast<std::size_t>((std::clamp(directory.dataLength[k], 0, 256) + 15) / 16 * 16);
            expected.Put(code, reinterpret_cast<const std::uint8_t*>(image.codeRegion[k].data()), codeBytes);
            expected.Put(data, image.dataRegion[k].data(), dataBytes);
            expected.Put(static_cast<std::uint32_t>(directory.configAddress[k]) + Base,
                         reinterpret_cast<const std::uint8_t*>(image.configRegion[k].data()), 64);
            // The header travels with the addresses as the Dorvat has them.
            header.codeAddress = static_cast<std::int32_t>(code);
            header.dataAddress = static_cast<std::int32_t>(data);
        }
        expected.Put(static_cast<std::uint32_t>(directory.headerAddress[k]) + Base,
                     header.IsValid() ? header.Bytes().data() : nullptr, SlotHeaderSize);
    }
    UploadCheckResult result;
    result.regions = expected.Regions();
    const auto& want = expected.Bytes();
    for (std::uint32_t at = 0; at < SimMemorySize; ++at) {
        const bool shouldWrite = want[at] >= 0;
        if (shouldWrite) ++result.bytes;
        const bool ok = shouldWrite
                            ? state.written[at] && (want[at] == AnyValue || state.memory[at] == want[at])
                            : !state.written[at];
        if (ok || result.problems.size() >= 10) continue;
        char line[120];
        if (!shouldWrite) {
            std::snprintf(line, sizeof line, "0x%05X was written (0x%02X) but no region lies there", at,
                          state.memory[at]);
        } else if (!state.written[at] && want[at] == AnyValue) {
            std::snprintf(line, sizeof line, "0x%05X was never written", at);
        } else if (!state.written[at]) {
            std::snprintf(line, sizeof line, "0x%05X was never written, expected 0x%02X", at, want[at]);
        } else {
            std::snprintf(line, sizeof line, "0x%05X holds 0x%02X, expected 0x%02X", at, state.memory[at],
                          want[at]);
        }
        result.problems.emplace_back(line);
    }
    return result;
}

}  // namespace zv
