#pragma once
// The running executable's own version resource, read with GetFileVersionInfoW and VerQueryValueW into
// the table GetAFVInfo queries by sub-block (app/VersionResource.h).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "version/VersionResource.h"

namespace zv::win32 {

class ExecutableVersion {
public:
    // Nothing (and the about box's labels empty) when the file has no version resource or no translation.
    explicit ExecutableVersion(const std::filesystem::path& executable);
    ExecutableVersion(const ExecutableVersion&) = delete;
    ExecutableVersion& operator=(const ExecutableVersion&) = delete;

    const VersionResource* Resource() const { return resource_ ? &*resource_ : nullptr; }

private:
    std::vector<std::string> keys_;
    std::vector<std::string> values_;
    std::vector<VersionString> strings_;
    std::optional<VersionResource> resource_;
};

}  // namespace zv::win32
