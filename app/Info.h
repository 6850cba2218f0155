#pragma once
// The about box InfoF: what it shows, read once while it is built at start-up, and GetAFVInfo, which reads
// the program's version information for it. A face shows it, its controls
// placed from its form table (app/FormTable.h).

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "version/VersionResource.h"

namespace zv {

class GetAFVInfo {
public:
    // Reads the version text and splits it; without a resource every query fails.
    explicit GetAFVInfo(const VersionResource* resource = &ProgramVersionResource());

    // A key of the string table ("ProductName"); the empty text, and the error flag set, when it is missing.
    std::string GetValue(std::string_view key);
    const std::string& VersionText() const { return versionText_; }
    // The four dot-separated parts of the version text; a part that is no decimal number counts as 0.
    int Major() const { return Part(0); }
    int Minor() const { return Part(1); }
    int Release() const { return Part(2); }
    int BuildNo() const { return Part(3); }
    // True when the version text is four decimal numbers separated by dots.
    bool HasFourNumbers() const;
    bool Failed() const { return error_; }

private:
    int Part(int index) const;

    const VersionResource* versionData_;
    std::optional<VersionTranslation> translation_;
    std::string versionText_;
    std::array<std::string, 4> parts_;
    bool error_ = false;
    bool lastQueryFailed_ = false;
};

// "%d.%02d.%d.%03d": 2.0.0.1 shows as 2.00.0.001. A version text of another shape is shown as it stands.
std::string FormatVersion(const GetAFVInfo& info);

// The texts of the about box (UTF-8), filled once when it is built.
class TInfoF {
public:
    explicit TInfoF(const std::filesystem::path& executable,
                    const VersionResource* resource = &ProgramVersionResource());

    std::string Nazov;
    std::string Autor;
    std::string Koment;
    std::string Verzia;
    // The executable's last-write date; the face shows its month as the system's regional settings name
    // it, and the year ("mmmm yyyy").
    std::optional<FileDate> Datum;
};

}  // namespace zv
