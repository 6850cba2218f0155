#pragma once
// A package back to the maker's workspace: the configuration file and, for every slot with a program, a
// HEX file in a dialect its processor's load type reads, from which the build makes the same package
// again: the same directory, slot records and headers, the same frames on the wire and, for a package
// built with zeroed reserved bytes, the same file CRC. Only the scrambling keys may differ. This file
// loads the package and writes the files; ExtractPlan works out what they hold and ExtractVerify checks
// that they build the same package.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "builder/ExtractPlan.h"
#include "image/PackageFile.h"
#include "platform/File.h"

namespace zv {

// The configuration's name in the workspace: the one the build looks for beside "Hex ZEO".
inline constexpr std::string_view WorkspaceIniName = "progzv.Ini";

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
