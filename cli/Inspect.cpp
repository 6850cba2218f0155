/*
 * Inspects one package. It first checks that a requested map would not replace one of the inputs,
 * then loads the package under an optional trusted key, builds a view of every slot, and prints a
 * table or one JSON object. A signature that does not hold ends the command before any view is
 * built. A loader rejection still gets a map when regions overlap or run past the memory, and
 * exits with ExitRejected. The map is drawn from the loaded image and directory through MapPackage
 * and WriteMemoryMap; a map that cannot be written turns an otherwise good result into ExitFailed.
 */
#include "cli/Inspect.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/MemoryMapSvg.h"
#include "cli/Printable.h"
#include "cli/Text.h"
#include "image/PackageFile.h"
#include "image/UploadPlan.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "signature/PackageSignature.h"

namespace zv {
namespace {

// A fixed text field up to its terminator, as printable UTF-8 (control bytes become '?').
std::string FieldText(const char* data, std::size_t size) {
    // strnlen stops at the first NUL or at `size`, so a field that fills its whole width with no
    // terminator is still read only within the field. Control bytes are replaced before the
    // code-page conversion.
    std::string bytes(data, strnlen(data, size));
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return Cp1250ToUtf8(bytes);
}

// processor starts as the directory's value and headerCrc as -1; for a valid slot, both are
// replaced from the header in ViewOf.
struct SlotView {
    int index;
    bool valid;
    int mark;
    std::string name;
    std::string title;
    int processor;
    std::string processorName;
    std::int32_t codeLength, dataLength;
    std::int32_t codeAddress, dataAddress, configAddress, headerAddress;
    int headerCrc;
    // Where the upload writes each region (only the header for an empty slot).
    std::uint32_t codeTarget = 0, dataTarget = 0, configTarget = 0, headerTarget = 0;
};

SlotView ViewOf(const FirmwareImage& image, const PackageDirectory& dir, int k) {
    const SlotHeader& h = image.headerRegion[k];
    // The initializers follow SlotView's field order. The title, the processor name and the CRC
    // are filled in below, and only for a valid slot.
    SlotView v{k,
               h.IsValid(),
               h.mark,
               FieldText(dir.name[k].data(), dir.name[k].size()),
               {},
               dir.processor[k],
               {},
               dir.codeLength[k],
               dir.dataLength[k],
               dir.codeAddress[k],
               dir.dataAddress[k],
               dir.configAddress[k],
               dir.headerAddress[k],
               -1};
    if (v.valid) {
        // Only a valid slot's header came from the file; an empty slot's holds whatever was there before.
        v.title = FieldText(h.title.data(), h.title.size());
        v.processor = h.processor;
        v.processorName = FieldText(h.processorName.data(), h.processorName.size());
        v.headerCrc = h.crc;
        v.codeTarget = CodeTarget(k, h.codeAddress);
        v.dataTarget = DataTarget(h.dataAddress);
        v.configTarget = ConfigTarget(dir.configAddress[k]);
    }
    // The header target comes from the directory's address rather than from the header, so it is
    // known for an empty slot as well.
    v.headerTarget = HeaderTarget(dir.headerAddress[k]);
    return v;
}

std::string Hex(std::int64_t value, int digits) {
    return HexText(value, digits);
}

// "verified" (a trusted key was given and the signature holds), "present" (not checked) or "none".
std::string SignatureText(const std::filesystem::path& file, bool verified) {
    if (verified) return "verified";
    std::error_code ec;
    // exists with an error_code does not throw; a signature file whose existence cannot be checked
    // counts as "none".
    return std::filesystem::exists(SignaturePathOf(file), ec) ? "present" : "none";
}

void PrintText(const std::vector<SlotView>& slots, const PackageLoad& load, std::string_view signature,
               std::ostream& out) {
    // Columns padded by characters, so that Slovak titles line up; no line has a length limit.
    out << "slot state       " << PadRight("title", 17) << " proc processor  code data code@    data@    "
        << "config@  header@  crc\n";
    for (int k = 0; k < SlotCount; ++k) {
        const SlotView& s = slots[k];
        const std::string state = s.valid ? "valid" : "empty " + HexText(s.mark, 2);
        // The addresses the upload writes to; an empty slot sends its header only.
        const auto target = [&s](std::uint32_t address) {
            return s.valid ? Hex(address, 5) : std::string("-");
        };
        out << PadLeft(std::to_string(s.index), 4) << ' ' << PadRight(state, 11) << ' '
            << PadRight(s.title, 17) << ' ' << PadLeft(std::to_string(s.processor), 4) << ' '
            << PadRight(s.processorName, 9) << ' ' << PadLeft(std::to_string(s.codeLength), 5) << ' '
            << PadLeft(std::to_string(s.dataLength), 4) << ' ' << PadRight(target(s.codeTarget), 8) << ' '
            << PadRight(target(s.dataTarget), 8) << ' ' << PadRight(target(s.configTarget), 8) << ' '
            << PadRight(Hex(s.headerTarget, 5), 8) << ' ' << (s.valid ? Hex(s.headerCrc, 4) : "-") << "\n";
    }
    out << DescribeLoad(load) << "\n";
    // "present" gets a note that it was not checked; "verified" and "none" print on their own.
    out << "signature: " << signature << (signature == "present" ? " (not checked: no trusted key)" : "")
        << "\n";
}

// The map asked for: where it was written, or why not.
struct MapOutcome {
    std::filesystem::path file;
    bool written = false;
    std::string error;
};

void PrintInspectionJson(const std::filesystem::path& file, const std::vector<SlotView>& slots,
                         const PackageLoad& load, std::string_view signature, const MapOutcome& map,
                         std::ostream& out) {
    Json json = {{"file", Utf8Of(file)}, {"ready", load.Ready()}, {"signature", std::string(signature)}};
    if (map.written) json["map"] = Utf8Of(map.file);
    if (!map.error.empty()) json["mapError"] = map.error;
    // The JSON of a rejected package stops at the reason, with no slots, CRC or slot count.
    if (!load.Ready()) {
        json["reason"] = DescribeLoad(load);
        PrintJson(out, json);
        return;
    }
    json["validSlots"] = load.validSlots;
    json["crc"] = static_cast<std::int64_t>(load.computedCrc);
    Json& array = json["slots"] = Json::array();
    for (int k = 0; k < SlotCount; ++k) {
        const SlotView& s = slots[k];
        Json slot = {{"index", s.index},
                     {"valid", s.valid},
                     {"mark", s.mark},
                     {"name", s.name},
                     {"processor", s.processor}};
        if (s.valid) {
            slot["title"] = s.title;
            slot["processorName"] = s.processorName;
        }
        slot["codeLength"] = s.codeLength;
        slot["dataLength"] = s.dataLength;
        slot["codeAddress"] = s.codeAddress;
        slot["dataAddress"] = s.dataAddress;
        slot["configAddress"] = s.configAddress;
        slot["headerAddress"] = s.headerAddress;
        // Where the upload writes: what the Dorvat's memory receives.
        if (s.valid) {
            slot["codeTarget"] = s.codeTarget;
            slot["dataTarget"] = s.dataTarget;
            slot["configTarget"] = s.configTarget;
        }
        slot["headerTarget"] = s.headerTarget;
        if (s.valid) slot["headerCrc"] = s.headerCrc;
        array.push_back(std::move(slot));
    }
    PrintJson(out, json);
}

// Why the map may not be written at `map`: it would replace the package, its signature or the key.
std::string MapClash(const std::filesystem::path& map, const std::filesystem::path& file,
                     const std::filesystem::path& trust) {
    const std::pair<const char*, std::filesystem::path> inputs[] = {
        {"the package", file}, {"the signature", SignaturePathOf(file)}, {"the trusted key", trust}};
    // An empty trust path is skipped, so without a key only the package and its signature are
    // checked.
    for (const auto& [what, input] : inputs) {
        if (!input.empty() && SameFile(map, input)) {
            return "the map " + Utf8Of(map) + " is the same file as " + what + " " + Utf8Of(input) +
                   "; nothing was written";
        }
    }
    return {};
}

}  // namespace

int InspectPackage(const std::filesystem::path& file, const std::filesystem::path& trust, bool json,
                   std::ostream& out, std::ostream& err, const std::filesystem::path& map) {
    const CommandFailure fail(out, err, json);
    // The clash check runs before the load, so a clashing map fails with nothing read and nothing
    // written.
    if (!map.empty()) {
        if (const std::string clash = MapClash(map, file, trust); !clash.empty())
            return fail(ExitFailed, clash);
    }
    const CommandLoad loaded = LoadForCommand(file, trust);
    if (loaded.SignatureRefused()) {
        // Refused, yet an answer of its own: JSON callers get the inspection that says so.
        if (json) {
            PrintJson(out, Json{{"file", Utf8Of(file)},
                                {"ready", false},
                                {"signature", "refused"},
                                {"reason", loaded.guarded.trust->reason}});
        }
        // json is passed as false here so that stdout carries only the inspection object printed
        // above and not a second failure object.
        return CommandFailure(out, err, false)(loaded.failureCode, loaded.failure);
    }
    // A key or file that cannot be used fails through the usual output, with the code that
    // LoadForCommand chose.
    if (!loaded.failure.empty()) return fail(loaded.failureCode, loaded.failure);
    const GuardedLoad& guarded = loaded.guarded;
    const FirmwareImage& image = *loaded.image;
    const PackageDirectory& directory = *loaded.directory;
    const PackageLoad& load = *guarded.load;
    // guarded.trust has a value only when a key was given, and a refusal has already returned
    // above, so its presence here means the signature was verified.
    const std::string signature = SignatureText(file, guarded.trust.has_value());
    std::vector<SlotView> slots;
    for (int k = 0; k < SlotCount; ++k)
        slots.push_back(ViewOf(image, directory, k));
    // A package whose regions overlap or run past the memory was read whole: its map shows where.
    const bool mapShowsRejection = load.error == LoadError::Overlap || load.error == LoadError::OutsideMemory;
    MapOutcome mapped;
    mapped.file = map;
    // A map is written for a package that loads or for one rejected for overlap or for running
    // past the memory; any other rejection gets only the note on err below.
    if (!map.empty() && (load.Ready() || mapShowsRejection)) {
        mapped.error = WriteMemoryMap(MapPackage(image, directory), map);
        mapped.written = mapped.error.empty();
    }
    // JSON is printed before any line on err, and also for a rejected package, where it carries
    // the reason.
    if (json) PrintInspectionJson(file, slots, load, signature, mapped, out);
    const std::string mapName = Printable(Utf8Of(map));
    if (!load.Ready()) {
        err << "zvtool: " << Printable(Utf8Of(file)) << ": rejected: " << DescribeLoad(load) << "\n";
        if (mapped.written) {
            err << "zvtool: the map " << mapName << " shows it in red\n";
        } else if (!map.empty() && mapped.error.empty()) {
            err << "zvtool: no map was written: only a package that loads, or one rejected for regions "
                   "written over each other or past the memory, gets one\n";
        }
    }
    if (!mapped.error.empty()) {
        err << "zvtool: the map could not be written: " << Printable(mapped.error) << "\n";
    }
    // A rejection takes precedence over a map error: the exit is ExitRejected even when the map
    // also failed.
    if (!load.Ready()) return ExitRejected;
    if (!json) {
        PrintText(slots, load, signature, out);
        if (mapped.written) out << "map: " << mapName << "\n";
    }
    // A package that loads but whose map could not be written exits with ExitFailed after the
    // table has been printed.
    return mapped.error.empty() ? ExitOk : ExitFailed;
}

}  // namespace zv
