#pragma once
// The in-memory model of a firmware package: twenty program slots in four regions, the 48-byte slot
// header and the 940-byte package directory. The byte layouts are those of the package file and of
// the wire, so every offset is pinned below.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zv {

static_assert(std::endian::native == std::endian::little,
              "the image, the package file and the frames are little-endian byte for byte");

inline constexpr int SlotCount = 20;
inline constexpr int DataBytesPerSlot = 256;
inline constexpr int CodeWordsPerSlot = 16384;
inline constexpr int ConfigWordsPerSlot = 32;
inline constexpr int SlotHeaderSize = 48;
inline constexpr int PackageDirectorySize = 940;

// Values of SlotHeader::mark. Only ValidMark makes a slot valid; the others are what the program
// writes for an empty slot at start-up, on loading an empty-slot record, and in a build without a HEX file.
inline constexpr std::uint8_t ValidMark = 0xAA;
inline constexpr std::uint8_t StartUpMark = 0x00;
inline constexpr std::uint8_t LoadedEmptyMark = 0x4C;
inline constexpr std::uint8_t BuiltEmptyMark = 0x76;
inline constexpr std::uint8_t TitleMarker = 0x90;

// Bits of SlotHeader::flags.
inline constexpr std::uint8_t FlagKalibruj = 0x01;
inline constexpr std::uint8_t FlagKalExp = 0x04;
inline constexpr std::uint8_t FlagKontrola = 0x08;
inline constexpr std::uint8_t FlagAdresaByt = 0x10;

struct SlotHeader {
    std::uint8_t mark;
    std::uint8_t processor;
    std::array<char, 9> processorName;  // zero-terminated unless 9 characters long
    std::uint8_t titleMarker;
    std::array<char, 17> title;  // name in 10 columns, "ddmmyy", terminator on byte 28
    std::uint8_t flags;
    std::uint16_t crc;
    std::int32_t codeAddress;
    std::int32_t dataAddress;
    std::array<std::uint8_t, 8> reserved;

    bool IsValid() const { return mark == ValidMark; }
    std::span<std::uint8_t, SlotHeaderSize> Bytes() {
        return std::span<std::uint8_t, SlotHeaderSize>(reinterpret_cast<std::uint8_t*>(this), SlotHeaderSize);
    }
    std::span<const std::uint8_t, SlotHeaderSize> Bytes() const {
        return std::span<const std::uint8_t, SlotHeaderSize>(reinterpret_cast<const std::uint8_t*>(this),
                                                             SlotHeaderSize);
    }
};
static_assert(sizeof(SlotHeader) == SlotHeaderSize);
static_assert(offsetof(SlotHeader, mark) == 0);
static_assert(offsetof(SlotHeader, processor) == 1);
static_assert(offsetof(SlotHeader, processorName) == 2);
static_assert(offsetof(SlotHeader, titleMarker) == 11);
static_assert(offsetof(SlotHeader, title) == 12);
static_assert(offsetof(SlotHeader, flags) == 29);
static_assert(offsetof(SlotHeader, crc) == 30);
static_assert(offsetof(SlotHeader, codeAddress) == 32);
static_assert(offsetof(SlotHeader, dataAddress) == 36);
static_assert(offsetof(SlotHeader, reserved) == 40);

template <typename T>
using PerSlot = std::array<T, SlotCount>;

struct PackageDirectory {
    PerSlot<std::array<char, 16>> name;  // zero-terminated, at most 15 characters
    PerSlot<std::int32_t> processor;     // 0-9, or -1 for none
    PerSlot<std::uint8_t> options;       // bit 0 KALIBRUJ, bit 1 ADRESA_BYT
    PerSlot<std::uint8_t> kalExp;
    PerSlot<std::uint8_t> kontrola;
    PerSlot<std::int32_t> codeAddress;
    PerSlot<std::int32_t> dataAddress;
    PerSlot<std::int32_t> configAddress;
    PerSlot<std::int32_t> headerAddress;
    PerSlot<std::int32_t> codeLength;  // words, 0-16384
    PerSlot<std::int32_t> dataLength;  // bytes, 0-256

    std::span<std::uint8_t, PackageDirectorySize> Bytes() {
        return std::span<std::uint8_t, PackageDirectorySize>(reinterpret_cast<std::uint8_t*>(this),
                                                             PackageDirectorySize);
    }
    std::span<const std::uint8_t, PackageDirectorySize> Bytes() const {
        return std::span<const std::uint8_t, PackageDirectorySize>(
            reinterpret_cast<const std::uint8_t*>(this), PackageDirectorySize);
    }
    // The slot's name up to its terminator (all 16 bytes when a file brings none).
    std::string_view NameOf(int slot) const;
};
static_assert(sizeof(PackageDirectory) == PackageDirectorySize);
static_assert(offsetof(PackageDirectory, name) == 0);
static_assert(offsetof(PackageDirectory, processor) == 320);
static_assert(offsetof(PackageDirectory, options) == 400);
static_assert(offsetof(PackageDirectory, kalExp) == 420);
static_assert(offsetof(PackageDirectory, kontrola) == 440);
static_assert(offsetof(PackageDirectory, codeAddress) == 460);
static_assert(offsetof(PackageDirectory, dataAddress) == 540);
static_assert(offsetof(PackageDirectory, configAddress) == 620);
static_assert(offsetof(PackageDirectory, headerAddress) == 700);
static_assert(offsetof(PackageDirectory, codeLength) == 780);
static_assert(offsetof(PackageDirectory, dataLength) == 860);

using DataRegion = PerSlot<std::array<std::uint8_t, DataBytesPerSlot>>;
using CodeRegion = PerSlot<std::array<std::uint16_t, CodeWordsPerSlot>>;
using HeaderRegion = PerSlot<SlotHeader>;
using ConfigRegion = PerSlot<std::array<std::uint16_t, ConfigWordsPerSlot>>;

// One contiguous block, regions in this order, slot 0 first in each. About 650 kB: the front ends keep
// one on the heap for the whole run rather than on a stack.
struct FirmwareImage {
    DataRegion dataRegion;
    CodeRegion codeRegion;
    HeaderRegion headerRegion;
    ConfigRegion configRegion;

    std::span<std::byte> Bytes() { return std::as_writable_bytes(std::span(this, 1)); }
    std::span<const std::byte> Bytes() const { return std::as_bytes(std::span(this, 1)); }
};
static_assert(offsetof(FirmwareImage, dataRegion) == 0);
static_assert(offsetof(FirmwareImage, codeRegion) == SlotCount * DataBytesPerSlot);
static_assert(offsetof(FirmwareImage, headerRegion) ==
              offsetof(FirmwareImage, codeRegion) + SlotCount * CodeWordsPerSlot * 2);
static_assert(offsetof(FirmwareImage, configRegion) ==
              offsetof(FirmwareImage, headerRegion) + SlotCount * SlotHeaderSize);
static_assert(sizeof(FirmwareImage) ==
              offsetof(FirmwareImage, configRegion) + SlotCount * ConfigWordsPerSlot * 2);

// Slot k of an image: element k of each region.
class ProgramSlot {
public:
    ProgramSlot(FirmwareImage& image, int index) : image_(&image), index_(index) {}
    int Index() const { return index_; }
    std::array<std::uint8_t, DataBytesPerSlot>& Data() const { return image_->dataRegion[index_]; }
    std::array<std::uint16_t, CodeWordsPerSlot>& Code() const { return image_->codeRegion[index_]; }
    SlotHeader& Header() const { return image_->headerRegion[index_]; }
    std::array<std::uint16_t, ConfigWordsPerSlot>& Config() const { return image_->configRegion[index_]; }
    bool IsValid() const { return Header().IsValid(); }

private:
    FirmwareImage* image_;
    int index_;
};

class RandomBytes;

// The start-up state: every byte random, every mark 0 (no slot valid).
void FillImageAtStartUp(FirmwareImage& image, RandomBytes& random);

}  // namespace zv
