/*
 * Derives each slot's four addresses from the directory's processors and code lengths alone.
 * PlanAddresses packs slots 0-15 from FirstSlot and places slots 16-19 by HighSlot, and PlaceSlots
 * writes the result back.
 */
#include "image/AddressPlan.h"

namespace zv {
namespace {

constexpr SlotAddresses FirstSlot{0x10000, 0x30000, 0x31000, 0x31400};

// Behind the spaces of slots 0-15: code from 0x32000 in steps of the 1024 words of such a slot.
constexpr SlotAddresses HighSlot(int slot) {
    // Slot 16 gets code 0x32000 and data 0x31700, where sixteen 48-byte headers from 0x31400 end.
    // Its configuration is at 0x31B00 and its header at 0x31C00.
    return {0x2A000 + 2048 * slot, 0x30700 + 256 * slot, 0x31700 + 64 * slot, 0x31900 + 48 * slot};
}

constexpr std::int64_t SlotDataSpace = 256;
constexpr std::int64_t SlotConfigSpace = 64;
constexpr std::int64_t SlotHeaderSpace = 48;

}  // namespace

SlotRow RowOf(const PackageDirectory& directory, int slot) {
    return {directory.processor[slot], directory.options[slot],    directory.kalExp[slot],
            directory.kontrola[slot],  directory.codeLength[slot], directory.dataLength[slot]};
}

void SetRow(PackageDirectory& directory, int slot, const SlotRow& row) {
    // Addresses are left alone. After a change to processor or codeLength, PlaceSlots brings them
    // back in line with the plan.
    directory.processor[slot] = row.processor;
    directory.options[slot] = row.options;
    directory.kalExp[slot] = row.kalExp;
    directory.kontrola[slot] = row.kontrola;
    directory.codeLength[slot] = row.codeLength;
    directory.dataLength[slot] = row.dataLength;
}

std::int32_t SlotCodeLength(int slot, std::int32_t processorWords) {
    return slot < FirstHighSlot ? processorWords : HighSlotCodeLength;
}

AddressPlan PlanAddresses(const PackageDirectory& directory) {
    AddressPlan plan{};
    SlotAddresses next = FirstSlot;
    for (int slot = 0; slot < SlotCount; ++slot) {
        // High slots are reset to fixed places, so what earlier slots took never moves them.
        if (slot >= FirstHighSlot) next = HighSlot(slot);
        plan[slot] = next;
        // Slot 0 with 40 code words puts slot 1 at code 0x10050 and data 0x30100. Any negative
        // processor skips the advance.
        if (directory.processor[slot] < 0) continue;
        next.code += 2 * std::int64_t{directory.codeLength[slot]};
        next.data += SlotDataSpace;
        next.config += SlotConfigSpace;
        next.header += SlotHeaderSpace;
    }
    return plan;
}

void PlaceSlots(PackageDirectory& directory) {
    const AddressPlan plan = PlanAddresses(directory);
    for (int slot = 0; slot < SlotCount; ++slot) {
        directory.codeAddress[slot] = static_cast<std::int32_t>(plan[slot].code);
        directory.dataAddress[slot] = static_cast<std::int32_t>(plan[slot].data);
        directory.configAddress[slot] = static_cast<std::int32_t>(plan[slot].config);
        directory.headerAddress[slot] = static_cast<std::int32_t>(plan[slot].header);
    }
}

}  // namespace zv
