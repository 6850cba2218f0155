/*
 * Runs the build command: it refuses a map path that would overwrite the package or its signature,
 * reads an optional signing key, and calls BuildPackage with a checkpoint that signs the package
 * bytes into a pending signature file. After a successful build the signature is committed, the
 * map is drawn from the package as read back from disk, and the result is printed as a slot table
 * or as JSON. Warnings and errors go to err with a "zvtool:" prefix. A failed signature commit or
 * map both end in ExitFailed, even though the package was already written by then.
 */
#include "cli/Build.h"

#include <cstring>
#include <memory>
#include <string>

#include "builder/BuildPackage.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/MemoryMapSvg.h"
#include "cli/Printable.h"
#include "cli/Signing.h"
#include "cli/Text.h"
#include "image/PackageFile.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "signature/PackageSignature.h"
#include "signature/Signature.h"

namespace zv {
namespace {

// Slot names are held in code page 1250 and turned into UTF-8 for output.
std::string NameText(const PackageDirectory& dir, int slot) {
    return Cp1250ToUtf8(dir.NameOf(slot));
}

std::string ProcessorText(const BuilderState& state, int index) {
    // A processor index outside the table, such as a negative one for a processor missing from the
    // configuration, prints as "-".
    if (index < 0 || index >= ProcessorCount) return "-";
    const auto& name = state.processors[index].name;
    // The name is a fixed buffer; strnlen stops at its first NUL or at its full width, so a name
    // that fills the buffer is still read whole.
    return Cp1250ToUtf8(std::string(name.data(), strnlen(name.data(), name.size())));
}

void PrintSlots(const BuildReport& report, const PackageDirectory& dir, const BuilderState& state,
                std::ostream& out) {
    for (int k = 0; k < SlotCount; ++k) {
        const std::string name = Printable(NameText(dir, k));
        std::string line = "slot " + PadLeft(std::to_string(k), 2) + "  " + PadRight(name, 15) + "  ";
        if (report.hexFiles[k].empty()) {
            // An unnamed slot is reported first, then one whose processor is missing, and only
            // then a missing HEX file.
            line += name.empty()           ? "unnamed"
                    : dir.processor[k] < 0 ? "empty: its processor is not in the configuration"
                                           : "empty: no HEX file";
        } else {
            line += PadRight(Printable(ProcessorText(state, dir.processor[k])), 10) + " " +
                    PadLeft(std::to_string(dir.codeLength[k]), 5) + " words " +
                    PadLeft(std::to_string(dir.dataLength[k]), 3) + " bytes  CRC " +
                    HexText(report.slotCrc[k], 4) + "  " + Printable(Utf8Of(report.hexFiles[k]));
        }
        out << line << "\n";
    }
}

// These names are what the JSON's "leftOut" entries carry; a value outside the enumeration gives
// an empty name.
std::string_view LeftOutReasonName(LeftOutReason reason) {
    switch (reason) {
        case LeftOutReason::PastCodeLength:
            return "pastCodeLength";
        case LeftOutReason::PastDataLength:
            return "pastDataLength";
        case LeftOutReason::OddEepromBytes:
            return "oddEepromBytes";
        case LeftOutReason::EepromHighBytes:
            return "eepromHighBytes";
    }
    return {};
}

// The map asked for: where it was written, or why not.
struct MapOutcome {
    std::filesystem::path file;
    std::string error;

    // A map that was asked for but failed has its file set together with an error, and does not
    // count as written.
    bool Written() const { return !file.empty() && error.empty(); }
};

void PrintReportJson(const BuildReport& report, const PackageDirectory& dir, const BuilderState& state,
                     const std::filesystem::path& signature, const MapOutcome& map, std::ostream& out) {
    Json json = {{"file", Utf8Of(report.packageFile)},
                 {"writtenFile", Utf8Of(report.writtenFile)},
                 {"size", static_cast<std::int64_t>(report.packageSize)},
                 {"crc", static_cast<std::int64_t>(report.packageCrc)}};
    // "map" and "mapError" never appear together, because Written requires an empty error; with no
    // map asked for, neither appears.
    if (!signature.empty()) json["signature"] = Utf8Of(signature);
    if (map.Written()) json["map"] = Utf8Of(map.file);
    if (!map.error.empty()) json["mapError"] = map.error;
    json["warnings"] = Json::array();
    for (const auto& w : report.warnings)
        json["warnings"].push_back(w);
    Json& slots = json["slots"] = Json::array();
    for (int k = 0; k < SlotCount; ++k) {
        const bool compiled = !report.hexFiles[k].empty();
        // The raw processor index is given even when it is negative, beside its printed name.
        Json slot = {{"index", k},
                     {"name", NameText(dir, k)},
                     {"processor", int{dir.processor[k]}},
                     {"processorName", ProcessorText(state, dir.processor[k])},
                     {"compiled", compiled}};
        // Only a compiled slot carries its HEX file, lengths, CRC and what was left out.
        if (compiled) {
            slot["hexFile"] = Utf8Of(report.hexFiles[k]);
            slot["codeLength"] = dir.codeLength[k];
            slot["dataLength"] = dir.dataLength[k];
            slot["crc"] = static_cast<std::int64_t>(report.slotCrc[k]);
            Json& leftOut = slot["leftOut"] = Json::array();
            for (const HexLeftOut& entry : report.leftOut[k]) {
                leftOut.push_back({{"reason", LeftOutReasonName(entry.reason)},
                                   {"bytes", static_cast<std::int64_t>(entry.bytes)},
                                   {"firstAddress", static_cast<std::int64_t>(entry.firstAddress)}});
            }
        }
        slots.push_back(std::move(slot));
    }
    PrintJson(out, json);
}

// Why the build failed, in one line.
std::string FailureText(const BuildOptions& options, const BuildReport& report) {
    switch (report.status) {
        case BuildStatus::NoConfig:
            if (report.configFound) return "the configuration was found but cannot be read: " + report.error;
            // With the default configuration, the error is followed by a note that the working
            // folder held none.
            if (options.defaultConfig)
                return "no configuration: " + report.error + " (and none in the working folder)";
            return report.error;
        case BuildStatus::HexFault:
            return DescribeHexFault(*report.fault, report.faultFile);
        case BuildStatus::NothingCompiled:
            return "no slot compiled, so " + Utf8Of(report.packageFile) +
                   " was not written (the previous one is kept)";
        default:
            return report.error;
    }
}

// The map of the package as it was written: the image the build leaves is scrambled, so the file is read
// back the way a loader gets it.
std::string DrawMap(const std::filesystem::path& package, const std::filesystem::path& map) {
    InputFile file;
    // An empty result means the map was written; BuildCommand keeps any other text as the map's
    // error.
    if (!file.Open(package)) return file.Error();
    auto image = std::make_unique<FirmwareImage>();
    auto directory = std::make_unique<PackageDirectory>();
    const PackageLoad load = LoadPackage(file, *image, *directory);
    if (!load.Ready()) return Utf8Of(package) + " does not load back: " + DescribeLoad(load);
    return WriteMemoryMap(MapPackage(*image, *directory), map);
}

// Why the map may not be written at `map`: it would replace the package or its signature.
std::string MapClash(const BuildOptions& options) {
    // Both outputs are checked before anything is read or built, and the first clash found is the
    // one reported.
    const std::pair<const char*, std::filesystem::path> outputs[] = {
        {"the package", options.paths.packageFile},
        {"the signature", SignaturePathOf(options.paths.packageFile)}};
    for (const auto& [what, output] : outputs) {
        if (SameFile(options.map, output)) {
            return "the map " + Utf8Of(options.map) + " is the same file as " + what + " " + Utf8Of(output) +
                   "; nothing was written";
        }
    }
    return {};
}

}  // namespace

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    // The clash check runs before the key is read and before the build, so a refused map leaves
    // every file untouched.
    if (!options.map.empty()) {
        if (const std::string clash = MapClash(options); !clash.empty())
            return CommandFailure(out, err, options.json)(ExitFailed, clash);
    }
    SigningKey key;
    if (!options.signKey.empty()) {
        // A key that cannot be read stops the command; a key with a warning goes on after printing
        // it.
        key = ReadSigningKey(options.signKey);
        if (!key.Ok()) {
            err << "zvtool: " << Printable(key.error) << "\n";
            return ExitFailed;
        }
        if (!key.warning.empty()) err << "zvtool: warning: " << Printable(key.warning) << "\n";
    }
    // The signature is made and written under a temporary name before the package replaces the old one,
    // and renamed right after it: a build that fails anywhere keeps the previous pair.
    const std::filesystem::path signatureFile = SignaturePathOf(options.paths.packageFile);
    ReplacementFile signatureOut;
    PackageCheckpoint sign;
    if (!options.signKey.empty()) {
        // BuildPackage gets the package bytes through this checkpoint; an empty return means the
        // signature was made and written to the pending file, anything else is the reason it was
        // not.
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
    // The image starts out filled with clock-seeded random bytes before the build writes into it.
    random.Fill(image->Bytes());
    BuildPaths paths = options.paths;
    if (sign) {
        // Like the map below, the key joins the build's inputs and the signature its outputs.
        paths.otherInputs.push_back(options.signKey);
        paths.otherOutputs.push_back(signatureFile);
    }
    // The build refuses a map that is its configuration, the key or a HEX file.
    if (!options.map.empty()) paths.otherOutputs.push_back(options.map);
    const BuildReport report = BuildPackage(paths, *image, *directory, *state, random, sign,
                                            options.strict ? Warnings::Refused : Warnings::Allowed);
    for (const auto& warning : report.warnings)
        err << "zvtool: warning: " << Printable(warning) << "\n";
    // A failed build returns before the pending signature is ever committed.
    if (!report.Ok()) {
        const std::string why = FailureText(options, report);
        // The slot lines say why no slot compiled, or where the slots would lie.
        if ((report.status == BuildStatus::NothingCompiled || report.status == BuildStatus::Unloadable) &&
            !options.json)
            PrintSlots(report, *directory, *state, out);
        err << "zvtool: " << Printable(why) << "\n";
        if (options.json) {
            // A strict build's refusal carries what it refused.
            Json failure = {{"error", why}, {"code", ExitFailed}};
            if (!report.warnings.empty()) failure["warnings"] = report.warnings;
            PrintJson(out, failure);
        }
        return ExitFailed;
    }
    std::filesystem::path signedAs;
    std::error_code ec;
    if (sign) {
        // The commit comes only after the build has succeeded, so the new signature appears only
        // beside the new package.
        if (!signatureOut.Commit()) {
            // The old signature would now stand beside a package it does not match.
            std::filesystem::remove(signatureFile, ec);
            err << "zvtool: "
                << Printable(Utf8Of(report.packageFile) +
                             " was written, but its signature could not be: " + signatureOut.Error())
                << "\n";
            return ExitFailed;
        }
        signedAs = signatureFile;
    } else if (std::filesystem::exists(signatureFile, ec)) {
        err << "zvtool: warning: " << Printable(Utf8Of(signatureFile))
            << " was made for an earlier build and is left as it was; sign the new package (zvtool sign, or "
               "build --sign)\n";
    }
    MapOutcome map;
    if (!options.map.empty()) {
        map.file = options.map;
        // The map is drawn from writtenFile, which is the link's target when the package path is a
        // symbolic link.
        map.error = DrawMap(report.writtenFile, options.map);
    }
    if (options.json) {
        PrintReportJson(report, *directory, *state, signedAs, map, out);
    } else {
        PrintSlots(report, *directory, *state, out);
        out << "wrote " << Printable(Utf8Of(report.packageFile));
        if (report.writtenFile != report.packageFile) {
            out << " (a symbolic link: through it to " << Printable(Utf8Of(report.writtenFile)) << ")";
        }
        out << ": " << report.packageSize << " bytes, CRC " << HexText(report.packageCrc, 4) << "\n";
        if (!signedAs.empty()) out << "signed " << Printable(Utf8Of(signedAs)) << "\n";
        if (map.Written()) out << "map: " << Printable(Utf8Of(map.file)) << "\n";
    }
    // A map failure is reported after the normal output and still fails the command, though the
    // package and its signature stay in place.
    if (!map.error.empty()) {
        err << "zvtool: "
            << Printable(Utf8Of(report.packageFile) +
                         " was built, but its map could not be written: " + map.error)
            << "\n";
        return ExitFailed;
    }
    return ExitOk;
}

}  // namespace zv
