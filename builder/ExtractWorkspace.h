#pragma once
// A package back to the maker's workspace: the configuration file and, for every slot with a program, a
// HEX file in a dialect its processor's load type reads, from which the build makes the same package
// again: the same directory, slot records and headers, the same frames on the wire and, for a package
// built with zeroed reserved bytes, the same file CRC. Only the scrambling keys may differ.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuilderConfig.h"
#include "image/FirmwareImage.h"
#include "image/PackageFile.h"
#include "platform/File.h"

namespace zv {

// The configuration's name in the workspace: the one the build looks for beside "Hex ZEO".
inline constexpr std::string_view WorkspaceIniName = "progzv.Ini";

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

enum class ExtractStatus {
    Ok,
    Unreadable,     // the package file cannot be read (error says why)
    Unloadable,     // the loader rejects the package (error is its reason)
    Inexpressible,  // no workspace makes this package (plan.refusals say why)
    InTheWay,       // files that would be written exist, and force was not given (error names them)
    WriteFailed,    // the folder or a file cannot be written (error says why)
};

struct ExtractReport {
    ExtractStatus status = ExtractStatus::Ok;
    std::string error;
    WorkspacePlan plan;
    std::filesystem::path iniFile;
    std::filesystem::path hexDir;
    std::vector<std::filesystem::path> hexFiles;  // one per plan.hexFiles
    std::vector<std::filesystem::path> removed;   // HEX files of slots without a program, removed by force

    bool Ok() const { return status == ExtractStatus::Ok; }
};

// Loads the package and writes its workspace into `dir` (created when missing): "progzv.Ini" and
// "Hex ZEO/NAME.hex", each HEX file dated as its slots' titles say. A configuration or HEX file that
// would be replaced, or a HEX file that would make a slot without a program compile, refuses the whole
// extraction unless `force`, with which they are replaced or removed.
ExtractReport ExtractWorkspace(const std::filesystem::path& package, const std::filesystem::path& dir,
                               bool force);

}  // namespace zv
