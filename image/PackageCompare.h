#pragma once
// Two packages compared by what they do to the Dorvat: slot by slot, the directory's fields and, for each
// region the upload writes, the words or bytes that land differently in the Dorvat's memory. The
// scrambling keys, the file CRC and whatever the upload does not send never count.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/FirmwareImage.h"
#include "image/PackageFile.h"
#include "image/UploadPlan.h"

namespace zv {

// A package read for a comparison. The file is loaded twice, over an image of 0x00 bytes and over one of
// 0xFF bytes: a byte that comes out the same both times is the package's, one that does not is what the
// sending program's image held before the load (the rest of a last request behind a slot's length, an
// empty slot's header behind its mark), which the upload sends all the same.
struct ComparedPackage {
    std::filesystem::path file;
    std::vector<std::uint8_t> bytes;  // the file as read: what else is checked is checked over these bytes
    std::string readError;            // "PATH: reason"; nothing else was done
    PackageLoad load;
    std::unique_ptr<FirmwareImage> image;   // the load over 0x00
    std::unique_ptr<FirmwareImage> shadow;  // the load over 0xFF
    PackageDirectory directory{};

    bool Ready() const { return readError.empty() && load.Ready(); }
};
ComparedPackage ReadComparedPackage(const std::filesystem::path& file);

enum class DirectoryField : std::uint8_t {
    Name,
    Processor,
    Options,
    KalExp,
    Kontrola,
    CodeLength,
    DataLength,
    CodeAddress,
    DataAddress,
    ConfigAddress,
    HeaderAddress,
};
// "name", "processor", "options", "kalExp", "kontrola", "codeLength", ... as the directory names them.
std::string_view DirectoryFieldName(DirectoryField field);

// A directory field that differs; the name as its raw bytes (code page 1250), the others as numbers.
struct FieldDifference {
    DirectoryField field;
    std::int64_t a = 0, b = 0;
    std::string nameA, nameB;
};

// Where one region of a slot lands in the Dorvat's memory, and how much of what it leaves there differs.
// Code and configuration count in words (two bytes from an even address), data and header in bytes.
struct RegionDifference {
    RegionKind kind = RegionKind::Code;
    std::optional<std::uint32_t> targetA, targetB;  // first request's address; nothing when not sent
    std::uint32_t bytesA = 0, bytesB = 0;           // bytes the requests carry (16 per request)
    std::uint32_t differing = 0;                    // words or bytes
    std::vector<std::uint32_t> first;               // addresses of the first differing ones, ascending
};

struct SlotComparison {
    int slot = 0;
    bool validA = false, validB = false;
    std::vector<FieldDifference> fields;
    std::vector<RegionDifference> regions;  // only those that differ
    // A valid slot's program (content, lengths, header but its addresses) found in another slot of the
    // other package, when this slot does not hold it there: a program that moved.
    std::optional<int> movedTo;    // A's program of this slot is B's slot movedTo
    std::optional<int> movedFrom;  // B's program of this slot is A's slot movedFrom

    bool Same() const { return fields.empty() && regions.empty(); }
};

inline constexpr std::size_t FirstDifferencesShown = 4;

struct PackageComparison {
    std::vector<SlotComparison> slots;  // all twenty
    // The Dorvat's memory after either upload, byte by byte.
    std::uint64_t differingBytes = 0;
    std::vector<std::uint32_t> first;
    bool SameInDorvat() const { return differingBytes == 0; }
};

// Both packages must be Ready().
PackageComparison ComparePackages(const ComparedPackage& a, const ComparedPackage& b);

}  // namespace zv
