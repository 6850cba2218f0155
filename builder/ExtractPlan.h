#pragma once
// What a package's workspace holds, worked out from the loaded package: the configuration file's text, a
// HEX file for every slot with a program, what was chosen where the package leaves something open, and
// why no workspace makes this package again where none does. Writing the files is ExtractWorkspace's;
// the check that the plan builds the same package is ExtractVerify's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuilderConfig.h"
#include "image/FirmwareImage.h"
#include "platform/File.h"

namespace zv {

struct WorkspaceHexFile {
    std::string name;  // the slots' name (CP1250); the file is "NAME.hex" in "Hex ZEO"
    std::int32_t loadType = 0;
    std::string text;
    FileDate date{};         // its last-write date: the date in the titles of its slots
    std::vector<int> slots;  // the valid slots that read it (more than one when they share a name)
};

struct WorkspacePlan {
    // Why no workspace makes this package again, one line each; empty when one does.
    std::vector<std::string> refusals;
    std::string iniText;  // CP1250, as the build reads it
    ProcessorTable processors{};
    int processorCount = 0;  // sections PROCESOR_00 up to this one are written
    std::vector<WorkspaceHexFile> hexFiles;
    // Names (CP1250) of the slots with a processor but no program: the build must find no HEX file for them.
    std::vector<std::string> absentHexNames;
    // What the package leaves open and what was chosen, one line each (UTF-8).
    std::vector<std::string> choices;
    // What the rebuild will not give back (header or directory bytes the build never writes), one line each.
    std::vector<std::string> notReproduced;

    bool Ok() const { return refusals.empty(); }
};

// Works out the workspace of a loaded package and checks it by building it in memory: its configuration
// read back must give the same directory and every HEX file the same content and header. A slot whose
// title holds no date gets `undated` as its HEX file's date.
WorkspacePlan PlanWorkspace(const FirmwareImage& image, const PackageDirectory& directory, FileDate undated);

// The words extract's lines are made of, shared by the plan, its check and the writing.
namespace extract {

std::string Quoted(std::string_view cp1250);  // the name in UTF-8, in double quotes
// "slot 3 (KOTOL)": the slot and its name, when it has one.
std::string SlotLabel(const PackageDirectory& dir, int slot);
std::string HexBytes(std::span<const std::uint8_t> bytes);  // "00 1F A0"
std::string Hex2(unsigned value);                           // "0x1F"
std::string DateText(FileDate date);                        // "31.12.2024"

// A fixed text field up to its terminator.
template <std::size_t N>
std::string_view FieldText(const std::array<char, N>& field) {
    return std::string_view(field.data(), strnlen(field.data(), N));
}

}  // namespace extract
}  // namespace zv
