#include "cli/Inspect.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Json.h"
#include "cli/Printable.h"
#include "cli/Text.h"
#include "cli/Zvtool.h"
#include "image/PackageFile.h"
#include "image/PackageSignature.h"
#include "image/UploadPlan.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace zv {
namespace {

// A fixed text field up to its terminator, as printable UTF-8 (control bytes become '?').
std::string FieldText(const char* data, std::size_t size) {
    std::string bytes(data, strnlen(data, size));
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return Cp1250ToUtf8(bytes);
}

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
    out << "signature: " << signature << (signature == "present" ? " (not checked: no trusted key)" : "")
        << "\n";
}

void PrintInspectionJson(const std::filesystem::path& file, const std::vector<SlotView>& slots,
                         const PackageLoad& load, std::string_view signature, std::ostream& out) {
    Json json = {{"file", Utf8Of(file)}, {"ready", load.Ready()}, {"signature", std::string(signature)}};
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

}  // namespace

int InspectPackage(const std::filesystem::path& file, const std::filesystem::path& trust, bool json,
                   std::ostream& out, std::ostream& err) {
    std::optional<TrustedKey> key;
    if (!trust.empty()) {
        key = ReadTrustedKey(trust);
        if (!key->Ok()) {
            err << "zvtool: the trusted key cannot be used: " << Printable(key->error) << "\n";
            if (json) PrintJsonFailure(out, ExitFailed, "the trusted key cannot be used: " + key->error);
            return ExitFailed;
        }
    }
    // The image starts as the desktop program's does: empty marks, so only the file can make a slot valid.
    auto image = std::make_unique<FirmwareImage>();
    auto directory = std::make_unique<PackageDirectory>();
    const GuardedLoad guarded = LoadPackageGuarded(file, key ? &*key : nullptr, *image, *directory);
    if (!guarded.readError.empty()) {
        err << "zvtool: " << Printable(guarded.readError) << "\n";
        if (json) PrintJsonFailure(out, ExitFailed, guarded.readError);
        return ExitFailed;
    }
    if (guarded.trust && !guarded.trust->Verified()) {
        if (json) {
            PrintJson(out, Json{{"file", Utf8Of(file)},
                                {"ready", false},
                                {"signature", "refused"},
                                {"reason", guarded.trust->reason}});
        }
        err << "zvtool: " << Printable(Utf8Of(file)) << ": rejected: " << Printable(guarded.trust->reason)
            << "\n";
        return ExitRejected;
    }
    const PackageLoad& load = *guarded.load;
    const std::string signature = SignatureText(file, guarded.trust.has_value());
    std::vector<SlotView> slots;
    for (int k = 0; k < SlotCount; ++k)
        slots.push_back(ViewOf(*image, *directory, k));
    if (json) PrintInspectionJson(file, slots, load, signature, out);
    if (!load.Ready()) {
        err << "zvtool: " << Printable(Utf8Of(file)) << ": rejected: " << DescribeLoad(load) << "\n";
        return ExitRejected;
    }
    if (!json) PrintText(slots, load, signature, out);
    return ExitOk;
}

}  // namespace zv
