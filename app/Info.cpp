/*
 * Reads the version resource's translation once, then string values under it, and splits the
 * FileVersion text into four parts kept as strings. TInfoF's constructor uses one reader for the
 * product name, author and comments, formats the version, and takes the executable's last-write
 * date. Every failed query sets error_ for good, while lastQueryFailed_ reflects only the latest
 * query.
 */
#include "app/Info.h"

#include <charconv>
#include <cstdio>

namespace zv {
namespace {

// The translation's language and code page become four uppercase hex digits each, followed by the
// key.
constexpr const char* SubBlockPattern = "\\StringFileInfo\\%04X%04X\\%s";

std::optional<int> DecimalNumber(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a whole run of decimal digits passes. For example, "12" gives 12, while "", "1a" and "
    // 3" give nullopt, and so does a value too large for int.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

GetAFVInfo::GetAFVInfo(const VersionResource* resource) : versionData_(resource) {
    if (versionData_ != nullptr) translation_ = QueryTranslation(*versionData_, "\\VarFileInfo\\Translation");
    if (!translation_) {
        lastQueryFailed_ = true;
        error_ = true;
        return;
    }
    versionText_ = GetValue("FileVersion");
    // Each of the first three parts ends at the next dot; a missing dot leaves that part empty and the
    // rest of the text for the parts behind it.
    std::string_view rest = versionText_;
    for (int i = 0; i < 3; ++i) {
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos) continue;
        parts_[i] = std::string(rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    parts_[3] = std::string(rest);
}

std::string GetAFVInfo::GetValue(std::string_view key) {
    lastQueryFailed_ = false;
    std::optional<std::string_view> value;
    if (versionData_ != nullptr && translation_) {
        // A key that makes the path longer than the buffer is cut short by snprintf, so the query
        // looks up the shortened path.
        char subBlock[128];
        std::snprintf(subBlock, sizeof subBlock, SubBlockPattern, unsigned{translation_->language},
                      unsigned{translation_->codePage}, std::string(key).c_str());
        value = QueryVersionString(*versionData_, subBlock);
    }
    // Without a translation or resource, value stays empty, so the query counts as failed.
    lastQueryFailed_ = !value.has_value();
    error_ = error_ || lastQueryFailed_;
    return value ? std::string(*value) : std::string();
}

bool GetAFVInfo::HasFourNumbers() const {
    for (const std::string& part : parts_) {
        if (!DecimalNumber(part)) return false;
    }
    return true;
}

int GetAFVInfo::Part(int index) const {
    return DecimalNumber(parts_[index]).value_or(0);
}

std::string FormatVersion(const GetAFVInfo& info) {
    if (!info.HasFourNumbers()) return info.VersionText();
    char text[64];
    std::snprintf(text, sizeof text, "%d.%02d.%d.%03d", info.Major(), info.Minor(), info.Release(),
                  info.BuildNo());
    return text;
}

TInfoF::TInfoF(const std::filesystem::path& executable, const VersionResource* resource) {
    // A null resource leaves every text below empty; Verzia is then the empty version text.
    GetAFVInfo info(resource);
    Nazov = info.GetValue("ProductName");
    Autor = info.GetValue("Author");
    Koment = info.GetValue("Comments");
    Verzia = FormatVersion(info);
    Datum = LastWriteDate(executable);
}

}  // namespace zv
