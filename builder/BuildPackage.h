#pragma once
// The maker's build: the configuration beside the executable and one HEX file per named slot in
// "Hex ZEO" become the package file "Fw_Zv410k.bin".

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuilderConfig.h"
#include "builder/HexReader.h"
#include "image/FirmwareImage.h"
#include "platform/ByteStream.h"
#include "platform/File.h"
#include "platform/Random.h"

namespace zv {

inline constexpr std::string_view PackageFileName = "Fw_Zv410k.bin";
inline constexpr std::string_view HexFolderName = "Hex ZEO";

// What the builder keeps from one build to the next: the processor table and the HEX work buffers
// (about 33 kB; the front ends keep it on the heap).
struct BuilderState {
    ProcessorTable processors{};
    HexBuffers hex{};
};

// Where the desktop program has them: the configuration beside the executable (see BuilderIniPath),
// "Hex ZEO" and "Fw_Zv410k.bin" in the working folder.
struct BuildPaths {
    std::filesystem::path iniFile;
    std::filesystem::path hexDir{std::string(HexFolderName)};  // its letter case is ignored too
    std::filesystem::path packageFile{std::string(PackageFileName)};
    // What the caller reads and writes around the build besides these (zvtool's signing key and the
    // signature it writes): no output may be one of the inputs.
    std::vector<std::filesystem::path> otherInputs{};
    std::vector<std::filesystem::path> otherOutputs{};
};

enum class BuildStatus {
    Ok,
    NoConfig,         // the configuration file does not exist or cannot be read; nothing changed
    NoHexFolder,      // the HEX folder does not exist; nothing changed
    CannotCreate,     // the package file cannot be created; nothing changed
    NothingCompiled,  // no slot compiled: a package no loader takes is not written; the previous one stays
    Unloadable,       // the package would not load (error says why): not written; the previous one stays
    HexFault,         // a HEX file is faulty; the previous package file is untouched
    HexUnreadable,  // a slot's HEX file is there but cannot be read (error says why); the previous one stays
    OutputIsInput,  // an output is the same file as an input (error names both); nothing is written
    WriteFailed,    // writing the package failed (disk full, ...); the previous package file is untouched
    Warned,         // a strict build had warnings (error says how many); the previous package file stays
};

struct BuildReport {
    BuildStatus status = BuildStatus::Ok;
    std::string error;                // every status but Ok, NothingCompiled and HexFault: why
    bool configFound = false;         // NoConfig: the file is there, but it cannot be read
    std::optional<HexFault> fault;    // HexFault: text and line
    int faultSlot = -1;               // HexFault, HexUnreadable, and OutputIsInput for a HEX file: the slot
    std::filesystem::path faultFile;  // and its file
    // Clamped configuration values, then one line per slot whose HEX file holds bytes the slot leaves out.
    std::vector<std::string> warnings;
    std::array<std::vector<HexLeftOut>, SlotCount> leftOut;  // those bytes, slot by slot
    std::array<std::filesystem::path, SlotCount> hexFiles;   // the file each compiled slot came from
    std::array<std::uint16_t, SlotCount> slotCrc{};  // its CRC (the image's copy is scrambled after writing)
    std::filesystem::path packageFile;
    std::filesystem::path writtenFile;  // the file really written: packageFile, or where its link leads
    std::uint64_t packageSize = 0;
    std::uint16_t packageCrc = 0;

    bool Ok() const { return status == BuildStatus::Ok; }
};

// The HEX file of a slot: "<name>.hex" in the HEX folder, the CP1250 name converted to the file
// system's names, letter case ignored (Slovak letters too). A name that would lead out of that folder
// (a path separator, "." or "..") names no file.
std::optional<std::filesystem::path> SlotHexFile(const std::filesystem::path& hexDir, std::string_view name);

// The header rows of a slot about to be compiled: mark 0xAA, processor, processor name, title (0x90, the
// name in ten columns, "ddmmyy" and a terminator on byte 28), flags bits 0-4, crc 0 and the two
// addresses. Every other byte (flag bits 5-7, the reserved bytes, the bytes behind a short processor
// name) is 0, so that a build is reproducible.
void WriteSlotHeader(SlotHeader& header, const PackageDirectory& directory, int slot,
                     const ProcessorTable& processors, FileDate hexDate);

struct SlotCompile {
    std::optional<HexFault> fault;
    std::vector<HexLeftOut> leftOut;  // what the file holds that the slot leaves out
};

// Reads the slot's HEX file with the reader of its processor's load type into freshly filled work
// buffers, stores the slot CRC in its header and copies the buffers into the slot's regions.
SlotCompile CompileSlot(ByteSource& hexFile, int slot, FirmwareImage& image, BuilderState& state,
                        std::int32_t currentCodeLength, std::int32_t currentDataLength);

// The whole build. On success the package file has replaced the previous one and the image holds the
// scrambled forms the writer leaves. A build whose configuration or HEX folder is missing, in which no
// slot compiled, a slot's HEX file is there but cannot be read, an output is one of the inputs (the same
// file, also through a hard or symbolic link), or whose package the loader would reject, writes nothing.
// A slot whose HEX file is absent stays empty. The caller clears PackageReady in every case but NoConfig,
// NoHexFolder and CannotCreate, which leave the image and the directory untouched.
// `beforeCommit`, when given, sees the complete package before it replaces the previous one (the maker's
// signature is made there); a text it returns fails the build as WriteFailed with that text, and the
// previous package stays.
// A strict build treats every warning as a refusal (Warned) and writes nothing.
using PackageCheckpoint = std::function<std::string(std::span<const std::uint8_t> package)>;
enum class Warnings { Allowed, Refused };
BuildReport BuildPackage(const BuildPaths& paths, FirmwareImage& image, PackageDirectory& directory,
                         BuilderState& state, RandomBytes& random, const PackageCheckpoint& beforeCommit = {},
                         Warnings warnings = Warnings::Allowed);

}  // namespace zv
