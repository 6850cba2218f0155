/*
 * Runs ExtractWorkspace and reports its result. On failure, the command prints a reason chosen by
 * the status, followed by every refusal in the plan. On success, it prints each choice the plan
 * made, each thing a rebuild will not give back, each removed file and each written file, or all
 * of it as one JSON object. The plan's HEX entries and the report's written paths are read side by
 * side by index.
 */
#include "cli/Extract.h"

#include <string>

#include "builder/ExtractWorkspace.h"
#include "cli/Json.h"
#include "cli/Printable.h"
#include "cli/Zvtool.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace zv {
namespace {

// Day, month and four-digit year, each zero-padded and separated by dots.
std::string DateText(FileDate date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
    return text;
}

// One slot gives "slot 3", more give "slots 3, 4"; an empty list gives "slots " alone.
std::string SlotList(const std::vector<int>& slots) {
    std::string text = slots.size() == 1 ? "slot " : "slots ";
    for (std::size_t i = 0; i < slots.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(slots[i]);
    return text;
}

void PrintLines(std::string_view prefix, const std::vector<std::string>& lines, std::ostream& out) {
    for (const std::string& line : lines)
        out << prefix << Printable(line) << "\n";
}

void PrintJsonReport(const std::filesystem::path& package, const std::filesystem::path& dir,
                     const ExtractReport& report, std::ostream& out) {
    Json json = {{"package", Utf8Of(package)}, {"dir", Utf8Of(dir)}, {"config", Utf8Of(report.iniFile)}};
    Json& files = json["hexFiles"] = Json::array();
    // report.hexFiles and report.plan.hexFiles are walked with the same index, so the written
    // paths have to follow the plan's order and never outnumber its entries.
    for (std::size_t i = 0; i < report.hexFiles.size(); ++i) {
        const WorkspaceHexFile& file = report.plan.hexFiles[i];
        files.push_back({{"file", Utf8Of(report.hexFiles[i])},
                         {"slots", file.slots},
                         {"loadType", file.loadType},
                         {"date", DateText(file.date)}});
    }
    json["removed"] = Json::array();
    for (const auto& path : report.removed)
        json["removed"].push_back(Utf8Of(path));
    json["choices"] = report.plan.choices;
    json["notReproduced"] = report.plan.notReproduced;
    PrintJson(out, json);
}

}  // namespace

int ExtractCommand(const std::filesystem::path& package, const std::filesystem::path& dir, bool force,
                   bool json, std::ostream& out, std::ostream& err) {
    const ExtractReport report = ExtractWorkspace(package, dir, force);
    if (!report.Ok()) {
        std::string why;
        // A loader rejection and a package that no workspace can make get their own wording; every
        // other failure passes report.error through as it is.
        switch (report.status) {
            case ExtractStatus::Unloadable:
                why = Utf8Of(package) + ": rejected: " + report.error;
                break;
            case ExtractStatus::Inexpressible:
                why = Utf8Of(package) + ": no workspace makes this package again";
                break;
            default:
                why = report.error;
                break;
        }
        err << "zvtool: " << Printable(why) << "\n";
        for (const std::string& reason : report.plan.refusals)
            err << "zvtool: " << Printable(reason) << "\n";
        // Only a loader rejection is ExitRejected; every other failure is ExitFailed.
        const int code = report.status == ExtractStatus::Unloadable ? ExitRejected : ExitFailed;
        if (json) {
            // JSON carries a single message: the reason and each refusal joined by "; ".
            std::string message = why;
            for (const std::string& reason : report.plan.refusals)
                message += "; " + reason;
            PrintJsonFailure(out, code, message);
        }
        return code;
    }
    if (json) {
        PrintJsonReport(package, dir, report, out);
        return ExitOk;
    }
    // Text output lists the choices first, then what is not reproduced, the removed files, each
    // HEX file written and finally the configuration.
    PrintLines("chose: ", report.plan.choices, out);
    PrintLines("not reproduced: ", report.plan.notReproduced, out);
    for (const auto& path : report.removed)
        out << "removed " << Printable(Utf8Of(path)) << " (its slot holds no program)\n";
    for (std::size_t i = 0; i < report.hexFiles.size(); ++i) {
        const WorkspaceHexFile& file = report.plan.hexFiles[i];
        out << "wrote " << Printable(Utf8Of(report.hexFiles[i])) << " (" << SlotList(file.slots) << ", LOAD "
            << file.loadType << ", dated " << DateText(file.date) << ")\n";
    }
    out << "wrote " << Printable(Utf8Of(report.iniFile)) << "\n";
    return ExitOk;
}

}  // namespace zv
