#include "app/Info.h"

#include <charconv>
#include <cstdio>

namespace zv {
namespace {

constexpr const char* SubBlockPattern = "\\StringFileInfo\\%04X%04X\\%s";

std::optional<int> DecimalNumber(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The maker's identity lines, placed as on the form: name, left, top, text, identifier (LabelN has
// 509 + N). The maker's company, address and contacts are placeholders until the maker gives the real
// ones.
constexpr AboutLine FixedLines[] = {
    {"Label1", 24, 64, "Autor:", 510},   {"Label2", 24, 8, "Názov:", 511},
    {"Label3", 24, 32, "Verzia:", 512},  {"Label4", 24, 128, "Adresa:", 513},
    {"Label5", 88, 144, "Ulica 1", 514}, {"Label6", 48, 160, "000 00", 515},
    {"Label7", 24, 184, "tel.:", 516},   {"Label8", 88, 128, "Výrobca kotlov ZV410k", 517},
    {"Label9", 88, 160, "Mesto", 518},   {"Label10", 88, 184, "+421 00 000 00 00", 519},
    {"Label11", 24, 200, "fax:", 520},   {"Label12", 88, 200, "+421 00 000 00 01", 521},
    {"Label13", 24, 216, "mail:", 522},  {"Label14", 88, 216, "servis@example.com", 523},
};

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
        char subBlock[128];
        std::snprintf(subBlock, sizeof subBlock, SubBlockPattern, unsigned{translation_->language},
                      unsigned{translation_->codePage}, std::string(key).c_str());
        value = QueryVersionString(*versionData_, subBlock);
    }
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
    GetAFVInfo info(resource);
    Nazov = info.GetValue("ProductName");
    Autor = info.GetValue("Author");
    Koment = info.GetValue("Comments");
    Verzia = FormatVersion(info);
    Datum = LastWriteDate(executable);
}

std::span<const AboutLine> AboutFixedLines() {
    return FixedLines;
}

}  // namespace zv
