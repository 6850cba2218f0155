#include "cli/Build.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "builder/BuildPackage.h"
#include "cli/Json.h"
#include "cli/Signing.h"
#include "cli/Zvtool.h"
#include "image/PackageSignature.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/Signature.h"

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
               const std::filesystem::path& signature, std::ostream& out) {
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
    if (!signature.empty()) out << "signed " << Utf8Of(signature) << "\n";
}

void PrintJson(const BuildReport& report, const PackageDirectory& dir, const BuilderState& state,
               const std::filesystem::path& signature, std::ostream& out) {
    JsonWriter json(out);
    json.BeginObject()
        .Field("file", Utf8Of(report.packageFile))
        .Field("size", static_cast<std::int64_t>(report.packageSize))
        .Field("crc", static_cast<std::int64_t>(report.packageCrc));
    if (!signature.empty()) json.Field("signature", Utf8Of(signature));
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
    SigningKey key;
    if (!options.signKey.empty()) {
        key = ReadSigningKey(options.signKey);
        if (!key.Ok()) {
            err << "zvtool: " << key.error << "\n";
            return ExitFailed;
        }
    }
    // The signature is made and written under a temporary name before the package replaces the old one,
    // and renamed right after it: a build that fails anywhere keeps the previous pair.
    const std::filesystem::path signatureFile = SignaturePathOf(options.paths.packageFile);
    ReplacementFile signatureOut;
    PackageCheckpoint sign;
    if (!options.signKey.empty()) {
        sign = [&](std::span<const std::uint8_t> package) -> std::string {
            const SignatureMade made = SignBytes(package, key.pem);
            if (!made.Ok()) return made.error;
            if (!signatureOut.Open(signatureFile) ||
                !signatureOut.Write(std::as_bytes(std::span(made.der)))) {
                return signatureOut.Error();
            }
            return {};
        };
    }
    auto image = std::make_unique<FirmwareImage>();
    auto directory = std::make_unique<PackageDirectory>();
    auto state = std::make_unique<BuilderState>();
    RandomBytes random = RandomBytes::SeededFromClock();
    random.Fill(image->Bytes());
    const BuildReport report = BuildPackage(options.paths, *image, *directory, *state, random, sign);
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
    std::filesystem::path signedAs;
    std::error_code ec;
    if (sign) {
        if (!signatureOut.Commit()) {
            // The old signature would now stand beside a package it does not match.
            std::filesystem::remove(signatureFile, ec);
            err << "zvtool: " << Utf8Of(report.packageFile)
                << " was written, but its signature could not be: " << signatureOut.Error() << "\n";
            return ExitFailed;
        }
        signedAs = signatureFile;
    } else if (std::filesystem::exists(signatureFile, ec)) {
        err << "zvtool: warning: " << Utf8Of(signatureFile)
            << " was made for an earlier build and is left as it was; sign the new package (zvtool sign, or "
               "build --sign)\n";
    }
    if (options.json) {
        PrintJson(report, *directory, *state, signedAs, out);
    } else {
        PrintText(report, *directory, *state, signedAs, out);
    }
    return ExitOk;
}

}  // namespace zv
