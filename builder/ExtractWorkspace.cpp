#include "builder/ExtractWorkspace.h"

#include <cerrno>
#include <memory>
#include <span>
#include <system_error>

#include "builder/BuildPackage.h"
#include "image/PackageFile.h"
#include "platform/CodePage.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

bool IsSymbolicLink(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

// The paths, a symbolic link said to be one: what is replaced is the link, not where it leads.
std::string PathList(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const auto& path : paths)
        text +=
            (text.empty() ? "" : ", ") + Utf8Of(path) + (IsSymbolicLink(path) ? " (a symbolic link)" : "");
    return text;
}

std::filesystem::path HexFileName(std::string_view cp1250) {
    return PathFromUtf8(Cp1250ToUtf8(cp1250) + ".hex");
}

// A link of the file's name is replaced itself: the workspace's files are written inside its folder only.
bool WriteFile(const std::filesystem::path& path, std::string_view text, std::string& error) {
    ReplacementFile out;
    if (!out.Open(path, {.replaceLink = true}) || !out.Write(std::as_bytes(std::span(text))) ||
        !out.Commit()) {
        error = out.Error().empty() ? Utf8Of(path) + ": cannot be written" : out.Error();
        return false;
    }
    return true;
}

ExtractReport Fail(ExtractReport report, ExtractStatus status, std::string error) {
    report.status = status;
    report.error = std::move(error);
    return report;
}

}  // namespace

ExtractReport ExtractWorkspace(const std::filesystem::path& package, const std::filesystem::path& dir,
                               bool force) {
    ExtractReport report;
    {
        // Loaded into a fresh image, as the command line loads every package: only the file fills it.
        const auto image = std::make_unique<FirmwareImage>();
        const auto directory = std::make_unique<PackageDirectory>();
        const PackageFileLoad load = LoadPackageFromFile(package, *image, *directory);
        if (!load.readError.empty())
            return Fail(std::move(report), ExtractStatus::Unreadable, load.readError);
        if (!load.load->Ready()) {
            return Fail(std::move(report), ExtractStatus::Unloadable, DescribeLoad(*load.load));
        }
        const FileDate undated = LastWriteDate(package).value_or(FileDate{1, 1, 2000});
        report.plan = PlanWorkspace(*image, *directory, undated);
    }
    if (!report.plan.Ok()) return Fail(std::move(report), ExtractStatus::Inexpressible, {});
    report.iniFile = dir / std::string(WorkspaceIniName);
    report.hexDir = dir / std::string(HexFolderName);
    std::error_code ec;
    // A symbolic link in place of the HEX folder would lead the files out of `dir`: it is in the way as any
    // file is, and what lies where it leads is none of the workspace's.
    const bool hexDirIsLink = IsSymbolicLink(report.hexDir);
    for (const auto& folder : {dir, report.hexDir}) {
        if (folder == report.hexDir && hexDirIsLink) continue;
        if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
            return Fail(std::move(report), ExtractStatus::WriteFailed, ErrnoText(folder, ENOTDIR));
        }
    }
    // What the build would find where the workspace puts its files, letter case ignored as it ignores it.
    std::vector<std::filesystem::path> inTheWay;
    std::vector<std::filesystem::path> stale;
    if (auto ini = FindIgnoringCase(dir, std::string(WorkspaceIniName))) inTheWay.push_back(*ini);
    if (hexDirIsLink) inTheWay.push_back(report.hexDir);
    for (const WorkspaceHexFile& file : report.plan.hexFiles) {
        const auto found = hexDirIsLink ? std::nullopt : SlotHexFile(report.hexDir, file.name);
        if (found) inTheWay.push_back(*found);
        report.hexFiles.push_back(found ? *found : report.hexDir / HexFileName(file.name));
    }
    for (const std::string& name : report.plan.absentHexNames) {
        if (hexDirIsLink) break;
        if (auto found = SlotHexFile(report.hexDir, name)) stale.push_back(*found);
    }
    if (!force && (!inTheWay.empty() || !stale.empty())) {
        std::string error;
        if (!inTheWay.empty()) error = PathList(inTheWay) + " would be replaced";
        if (!stale.empty()) {
            error += (error.empty() ? "" : ", and ") + PathList(stale) +
                     " would be compiled for slots that hold no program and would have to go";
        }
        return Fail(std::move(report), ExtractStatus::InTheWay, error + " (--force does that)");
    }
    if (hexDirIsLink) {
        std::filesystem::remove(report.hexDir, ec);  // the link, never where it leads
        if (ec) return Fail(std::move(report), ExtractStatus::WriteFailed, ErrorCodeText(report.hexDir, ec));
    }
    std::filesystem::create_directories(report.hexDir, ec);
    if (ec) return Fail(std::move(report), ExtractStatus::WriteFailed, ErrorCodeText(report.hexDir, ec));
    for (const auto& path : stale) {
        std::filesystem::remove(path, ec);
        if (ec) return Fail(std::move(report), ExtractStatus::WriteFailed, ErrorCodeText(path, ec));
        report.removed.push_back(path);
    }
    std::string error;
    for (std::size_t i = 0; i < report.plan.hexFiles.size(); ++i) {
        const WorkspaceHexFile& file = report.plan.hexFiles[i];
        if (!WriteFile(report.hexFiles[i], file.text, error) ||
            !SetLastWriteDate(report.hexFiles[i], file.date, &error)) {
            return Fail(std::move(report), ExtractStatus::WriteFailed, error);
        }
    }
    if (!WriteFile(report.iniFile, report.plan.iniText, error)) {
        return Fail(std::move(report), ExtractStatus::WriteFailed, error);
    }
    // The build must find each file as written, dated as written, and nothing for the slots without one.
    for (std::size_t i = 0; i < report.plan.hexFiles.size(); ++i) {
        const WorkspaceHexFile& file = report.plan.hexFiles[i];
        const auto found = SlotHexFile(report.hexDir, file.name);
        const auto date = LastWriteDate(report.hexFiles[i]);
        if (!found || !std::filesystem::equivalent(*found, report.hexFiles[i], ec)) {
            return Fail(std::move(report), ExtractStatus::WriteFailed,
                        Utf8Of(report.hexFiles[i]) + ": the build would not find it for " + "slot " +
                            std::to_string(file.slots.front()));
        }
        if (!date || date->day != file.date.day || date->month != file.date.month ||
            date->year != file.date.year) {
            return Fail(
                std::move(report), ExtractStatus::WriteFailed,
                Utf8Of(report.hexFiles[i]) + ": its date cannot be set to " + extract::DateText(file.date));
        }
    }
    return report;
}

}  // namespace zv
