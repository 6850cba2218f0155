#pragma once
// The address plan: where the build places every slot in the Dorvat's memory. It follows from the
// directory alone, from each slot's processor and code length, so the loader can hold a package's
// directory against it: the directory lies outside every CRC of the file.

#include <array>
#include <cstdint>

#include "image/FirmwareImage.h"

namespace zv {

// Slots 16 to 19 have fixed places and a fixed code length, whatever the slots before them hold.
inline constexpr int FirstHighSlot = 16;
inline constexpr std::int32_t HighSlotCodeLength = 1024;

// A slot's processor is an index into the builder's table of ten, or NoProcessor.
inline constexpr int ProcessorCount = 10;
inline constexpr std::int32_t NoProcessor = -1;

// The fields of a slot's directory row that the configuration decides, besides its name and addresses.
struct SlotRow {
    std::int32_t processor;
    std::uint8_t options;
    std::uint8_t kalExp;
    std::uint8_t kontrola;
    std::int32_t codeLength;
    std::int32_t dataLength;

    friend bool operator==(const SlotRow&, const SlotRow&) = default;
};

// What the build writes for a slot the configuration leaves unnamed: no processor, no options, KONTROLA
// set, no code and no data. Its lengths are also those of a named slot without a processor.
inline constexpr SlotRow UnnamedSlotRow{NoProcessor, 0, 0, 1, 0, 0};

SlotRow RowOf(const PackageDirectory& directory, int slot);
void SetRow(PackageDirectory& directory, int slot, const SlotRow& row);

// The code length the build gives a slot whose processor holds `processorWords` words: slots 16-19
// always hold 1024.
std::int32_t SlotCodeLength(int slot, std::int32_t processorWords);

// A slot's four addresses as the directory carries them, before the upload adds HighSlotBase.
struct SlotAddresses {
    std::int64_t code;
    std::int64_t data;
    std::int64_t config;
    std::int64_t header;

    friend bool operator==(const SlotAddresses&, const SlotAddresses&) = default;
};

using AddressPlan = std::array<SlotAddresses, SlotCount>;

// Slots 0-15 are packed in slot order from 0x10000 (code), 0x30000 (data), 0x31000 (configuration) and
// 0x31400 (headers); a slot with a processor takes twice its code length in bytes of code space and 256,
// 64 and 48 bytes of the others, a slot without one (processor -1) takes nothing and carries the
// addresses the next slot with a processor gets. Slots 16-19 sit at fixed places behind those spaces.
// The sums are 64-bit: a directory that is no plan's may hold any length.
AddressPlan PlanAddresses(const PackageDirectory& directory);

// Writes the plan's addresses into the directory, as the build does.
void PlaceSlots(PackageDirectory& directory);

}  // namespace zv
