#include "cli/Build.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "builder/BuildPackage.h"
#include "cli/Json.h"
#include "cli/Zvtool.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace zv {
namespace {

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

std::string NameText(const PackageDirectory& dir, int slot) {
    return Cp1250ToUtf8(dir.NameOf(slot));
}

std::string ProcessorText(const BuilderState& state, int index) {
    if (index < 0 || index >= ProcessorCount) return "-";
    const auto& name = state.processors[index].name;
    return Cp1250ToUtf8(std::string(name.data(), strnlen(name.data(), name.size())));
}

void PrintText(const BuildReport& report, const PackageDirectory& dir, const BuilderState& state,
               std::ostream& out) {
    char line[256];
    for (int k = 0; k < SlotCount; ++k) {
        const std::string name = NameText(dir, k);
        if (report.hexFiles[k].empty()) {
            const char* why = name.empty()           ? "unnamed"
                              : dir.processor[k] < 0 ? "empty: its processor is not in the configuration"
                                                     : "empty: no HEX file";
            std::snprintf(line, sizeof line, "slot %2d  %-15s  %s\n", k, name.c_str(), why);
        } else {
            std::snprintf(line, sizeof line, "slot %2d  %-15s  %-10s %5d words %3d bytes  CRC %s  %s\n", k,
                          name.c_str(), ProcessorText(state, dir.processor[k]).c_str(), dir.codeLength[k],
                          dir.dataLength[k], Hex4(report.slotCrc[k]).c_str(),
                          Utf8Of(report.hexFiles[k]).c_str());
        }
        out << line;
    }
    out << "wrote " << Utf8Of(report.packageFile) << ": " << report.packageSize << " bytes, CRC "
        << Hex4(report.packageCrc) << "\n";
}

void PrintJson(const BuildReport& report, const PackageDirectory& dir, const BuilderState& state,
               std::ostream& out) {
    JsonWriter json(out);
    json.BeginObject()
        .Field("file", Utf8Of(report.packageFile))
        .Field("size", static_cast<std::int64_t>(report.packageSize))
        .Field("crc", static_cast<std::int64_t>(report.packageCrc));
    json.BeginArray("warnings");
    for (const auto& w : report.warnings)
        json.Field("", w);
    json.EndArray().BeginArray("slots");
    for (int k = 0; k < SlotCount; ++k) {
        const bool compiled = !report.hexFiles[k].empty();
        json.BeginObject()
            .Field("index", k)
            .Field("name", NameText(dir, k))
            .Field("processor", dir.processor[k])
            .Field("processorName", ProcessorText(state, dir.processor[k]))
            .Field("compiled", compiled);
        if (compiled) {
            json.Field("hexFile", Utf8Of(report.hexFiles[k]))
                .Field("codeLength", dir.codeLength[k])
                .Field("dataLength", dir.dataLength[k])
                .Field("crc", static_cast<std::int64_t>(report.slotCrc[k]));
        }
        json.EndObject();
    }
    json.EndArray().EndObject();
    out << "\n";
}

}  // namespace

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    auto image = std::make_unique<FirmwareImage>();
    auto directory = std::make_unique<PackageDirectory>();
    auto state = std::make_unique<BuilderState>();
    RandomBytes random = RandomBytes::SeededFromClock();
    random.Fill(image->Bytes());
    const BuildReport report = BuildPackage(options.paths, *image, *directory, *state, random);
    for (const auto& warning : report.warnings)
        err << "zvtool: warning: " << warning << "\n";
    switch (report.status) {
        case BuildStatus::Ok:
            break;
        case BuildStatus::HexFault:
            err << "zvtool: " << DescribeHexFault(*report.fault, report.faultFile) << "\n";
            return ExitFailed;
        case BuildStatus::CannotCreate:
        case BuildStatus::WriteFailed:
            err << "zvtool: " << report.error << "\n";
            return ExitFailed;
    }
    if (options.json) {
        PrintJson(report, *directory, *state, out);
    } else {
        PrintText(report, *directory, *state, out);
    }
    return ExitOk;
}

}  // namespace zv
