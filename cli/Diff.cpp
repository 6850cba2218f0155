/*
 * Compares two package files by what their upload would put into the Dorvat, and reports the
 * result as text or as one JSON document. DiffCommand reads the trusted key, then reads both
 * packages. It stops with ExitRejected, naming each package that fails, before anything is
 * compared. ComparePackages and CompareSignatures then give the slot, region, Dorvat-wide and
 * signature differences, which PrintText and PrintDiffJson lay out from the same values. The exit
 * code rests on SameInDorvat alone; the signatures never change it.
 */
#include "cli/Diff.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/Printable.h"
#include "cli/Text.h"
#include "image/PackageCompare.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "signature/PackageSignature.h"
#include "signature/SignatureCompare.h"

namespace zv {
namespace {

// Addresses in the Dorvat's memory are printed as five hex digits through HexText, the form that
// the region lines show.
std::string Address(std::uint32_t address) {
    return HexText(address, 5);
}

// Directory names are held in code page 1250 and are converted to UTF-8 before Printable or the
// JSON sees them.
std::string NameText(const std::string& name) {
    return Cp1250ToUtf8(name);
}

// A directory field's value as the directory holds it.
std::string FieldValue(const FieldDifference& d, bool a) {
    // `a` picks the A side. Name is the only field taken from the two strings; every other field
    // comes from the integer pair.
    const std::int64_t value = a ? d.a : d.b;
    // Options, KalExp and Kontrola print as two hex digits and the four addresses as five; every
    // other field prints in decimal.
    switch (d.field) {
        case DirectoryField::Name:
            return "\"" + Printable(NameText(a ? d.nameA : d.nameB)) + "\"";
        case DirectoryField::Options:
        case DirectoryField::KalExp:
        case DirectoryField::Kontrola:
            return HexText(value, 2);
        case DirectoryField::CodeAddress:
        case DirectoryField::DataAddress:
        case DirectoryField::ConfigAddress:
        case DirectoryField::HeaderAddress:
            return HexText(value, 5);
        default:
            return std::to_string(value);
    }
}

// Code and configuration are counted in words, every other region kind in bytes. The same choice
// names the unit in the text lines and in the JSON "unit".
bool CountsWords(RegionKind kind) {
    return kind == RegionKind::Code || kind == RegionKind::Config;
}

// A region with no target is one the upload does not send, so no byte count is shown for it.
std::string Where(const std::optional<std::uint32_t>& target, std::uint32_t bytes) {
    return target ? "sent to " + Address(*target) + " (" + std::to_string(bytes) + " bytes)"
                  : std::string("not sent");
}

// "code: 3 words differ at 0x2C010, 0x2C012, 0x2C01E", with where it is sent when that differs.
std::string RegionLine(const RegionDifference& r) {
    std::string line = std::string(RegionKindName(r.kind)) + ": ";
    // The placement is shown only when the target or the size differs between A and B. A code
    // region sent to a different address in B gets "sent to ... -> sent to ...; " before its
    // count.
    if (r.targetA != r.targetB || r.bytesA != r.bytesB) {
        line += Where(r.targetA, r.bytesA) + " -> " + Where(r.targetB, r.bytesB) + "; ";
    }
    const std::string unit = CountsWords(r.kind) ? "word" : "byte";
    // When nothing differs, the line ends after any placement change, e.g. "data: the Dorvat
    // receives the same bytes".
    if (r.differing == 0) return line + "the Dorvat receives the same " + unit + "s";
    line += std::to_string(r.differing) + " " + unit + (r.differing == 1 ? " differs" : "s differ") + " at ";
    // `first` holds only a leading sample of addresses. When `differing` is larger than that
    // sample, ", ..." marks the rest: 5 differing with 3 listed gives three addresses and then ",
    // ...".
    for (std::size_t i = 0; i < r.first.size(); ++i)
        line += (i ? ", " : "") + Address(r.first[i]);
    if (r.differing > r.first.size()) line += ", ...";
    return line;
}

// A's name comes first, and B's is used when A's slot has none, so a slot that is named only in B
// still shows a name. With no name at all the result is empty, so the slot line gets no stray
// space.
std::string SlotName(const ComparedPackage& a, const ComparedPackage& b, int k) {
    std::string name(a.directory.NameOf(k));
    if (name.empty()) name = b.directory.NameOf(k);
    return name.empty() ? std::string() : " " + Printable(NameText(name));
}

// Only a signed side can say whether it holds, and only when `holds` has a value.
std::string SideText(const SignatureSide& side, char which) {
    std::string text(1, which);
    switch (side.found) {
        case SignatureFound::None:
            return text + ": none";
        case SignatureFound::Unreadable:
            return text + ": cannot be read: " + Printable(side.reason);
        case SignatureFound::Damaged:
            return text + ": " + Printable(side.reason);
        case SignatureFound::Signed:
            break;
    }
    text += ": signed";
    if (side.holds) text += *side.holds ? ", holds for the key" : ", does NOT hold for the key";
    return text;
}

// The two sides are spelled out when the signatures are not comparable, to say why, or when a key
// was given, to say whether each one holds.
std::string SignatureLine(const SignatureComparison& s, bool keyGiven) {
    std::string line = "signature: ";
    switch (s.match) {
        case SignatureMatch::SameKey:
        case SignatureMatch::OtherKey:
        case SignatureMatch::None:
            line += SignatureMatchName(s.match);
            break;
        case SignatureMatch::OnlyA:
            line += "only A is signed, B has none";
            break;
        case SignatureMatch::OnlyB:
            line += "only B is signed, A has none";
            break;
        case SignatureMatch::NotComparable:
            line += "not comparable";
            break;
    }
    if (s.match == SignatureMatch::NotComparable || keyGiven) {
        line += " (" + SideText(s.a, 'A') + "; " + SideText(s.b, 'B') + ")";
    }
    return line;
}

// A slot that is the same takes one word. A differing slot gets a summary of its state on each
// side and any move of its program, then one indented line per differing field and per region.
void PrintText(const ComparedPackage& a, const ComparedPackage& b, const PackageComparison& c,
               const SignatureComparison& signature, bool keyGiven, std::ostream& out) {
    out << "A: " << Printable(Utf8Of(a.file)) << "\n"
        << "B: " << Printable(Utf8Of(b.file)) << "\n";
    for (const SlotComparison& s : c.slots) {
        out << "slot " << PadLeft(std::to_string(s.slot), 2) << SlotName(a, b, s.slot) << ": ";
        if (s.Same()) {
            out << "same\n";
            continue;
        }
        // Valid in A and empty in B gives "valid -> empty"; equal states give the single word.
        std::string summary = s.validA == s.validB ? (s.validA ? "valid" : "empty")
                                                   : std::string(s.validA ? "valid" : "empty") + " -> " +
                                                         (s.validB ? "valid" : "empty");
        if (s.movedTo) summary += "; its program is B's slot " + std::to_string(*s.movedTo);
        if (s.movedFrom) summary += "; holds A's program of slot " + std::to_string(*s.movedFrom);
        out << "differs (" << summary << ")\n";
        for (const FieldDifference& f : s.fields) {
            out << "    " << DirectoryFieldName(f.field) << ": " << FieldValue(f, true) << " -> "
                << FieldValue(f, false) << "\n";
        }
        for (const RegionDifference& r : s.regions)
            out << "    " << RegionLine(r) << "\n";
    }
    // The Dorvat-wide line follows the same sample-then-", ..." rule as the region lines, counted
    // in bytes.
    if (c.SameInDorvat()) {
        out << "Dorvat: the same bytes\n";
    } else {
        out << "Dorvat: " << c.differingBytes << (c.differingBytes == 1 ? " byte differs" : " bytes differ")
            << " at ";
        for (std::size_t i = 0; i < c.first.size(); ++i)
            out << (i ? ", " : "") << Address(c.first[i]);
        out << (c.differingBytes > c.first.size() ? ", ...\n" : "\n");
    }
    out << SignatureLine(signature, keyGiven) << "\n";
}

// Names is indexed by the numeric value of side.found, so its order has to match the declaration
// order of SignatureFound.
Json SideJson(const SignatureSide& side) {
    static constexpr const char* Names[] = {"none", "unreadable", "damaged", "signed"};
    Json json = {{"state", Names[static_cast<int>(side.found)]}};
    if (!side.reason.empty()) json["reason"] = side.reason;
    if (side.holds) json["holds"] = *side.holds;
    return json;
}

// Unlike the text, the JSON lists every slot with its own `same` flag, and a region that is not
// sent has a null target.
void PrintDiffJson(const ComparedPackage& a, const ComparedPackage& b, const PackageComparison& c,
                   const SignatureComparison& signature, std::ostream& out) {
    Json json = {{"a", Utf8Of(a.file)},
                 {"b", Utf8Of(b.file)},
                 {"same", c.SameInDorvat()},
                 {"differingBytes", c.differingBytes},
                 {"first", c.first}};
    Json& slots = json["slots"] = Json::array();
    for (const SlotComparison& s : c.slots) {
        Json slot = {{"slot", s.slot}, {"same", s.Same()}, {"validA", s.validA}, {"validB", s.validB}};
        Json& fields = slot["fields"] = Json::array();
        for (const FieldDifference& f : s.fields) {
            Json field = {{"field", std::string(DirectoryFieldName(f.field))}};
            // Names go out as UTF-8 strings. Every other field keeps its raw number rather than
            // the hex text used in the text output.
            if (f.field == DirectoryField::Name) {
                field["a"] = NameText(f.nameA);
                field["b"] = NameText(f.nameB);
            } else {
                field["a"] = f.a;
                field["b"] = f.b;
            }
            fields.push_back(std::move(field));
        }
        Json& regions = slot["regions"] = Json::array();
        for (const RegionDifference& r : s.regions) {
            Json region = {{"region", std::string(RegionKindName(r.kind))},
                           {"targetA", r.targetA ? Json(*r.targetA) : Json(nullptr)},
                           {"targetB", r.targetB ? Json(*r.targetB) : Json(nullptr)},
                           {"bytesA", r.bytesA},
                           {"bytesB", r.bytesB},
                           {"unit", CountsWords(r.kind) ? "words" : "bytes"},
                           {"differing", r.differing},
                           {"first", r.first}};
            regions.push_back(std::move(region));
        }
        if (s.movedTo) slot["movedTo"] = *s.movedTo;
        if (s.movedFrom) slot["movedFrom"] = *s.movedFrom;
        slots.push_back(std::move(slot));
    }
    json["signature"] = {{"match", std::string(SignatureMatchName(signature.match))},
                         {"a", SideJson(signature.a)},
                         {"b", SideJson(signature.b)}};
    PrintJson(out, json);
}

// Why a package cannot be compared, naming it as A or B and by its file; nothing when it loaded.
std::optional<std::string> Refusal(const ComparedPackage& package, char which) {
    const std::string name = std::string(1, which) + " (" + Utf8Of(package.file) + ")";
    if (!package.readError.empty()) return name + ": " + package.readError;
    if (!package.load.Ready()) return name + ": rejected: " + DescribeLoad(package.load);
    return std::nullopt;
}

}  // namespace

// CLI11 takes a non-empty string returned by the validator as the error and an empty one as a
// pass, so this check refuses only empty values.
CLI::App* AddDiffCommand(CLI::App& app, DiffOptions& options) {
    // An empty name is what an unset variable gives ("$OLD"): it must not quietly mean "no key".
    const CLI::Validator named(
        [](std::string& value) {
            return value.empty() ? std::string("the value is empty (a file name is needed)") : "";
        },
        "FILE");
    auto* diff = app.add_subcommand("diff", "Compare two packages by what they would put into the Dorvat");
    diff->add_option("A", options.a, "First package file (.bin)")->required()->check(named);
    diff->add_option("B", options.b, "Second package file (.bin)")->required()->check(named);
    diff->add_flag("--json", options.json, "Print one JSON document");
    // --trust goes through the same check, so an empty value is a usage error rather than a run
    // without a key.
    diff->add_option("--trust", options.trust,
                     "Public key (PEM): also say whether each A.sig and B.sig holds for it")
        ->check(named);
    diff->footer(
        "Slot by slot: the directory's fields that differ, and for code, data, configuration and header the "
        "words or bytes that land differently in the Dorvat's memory, at their addresses there. The "
        "scrambling keys and what the upload does not send do not count. Signatures (A.sig, B.sig): same "
        "key, other key, none, or only one signed.\n"
        "Exit codes: 0 the Dorvat would receive the same bytes; 1 they differ; 2 usage; 3 a package cannot "
        "be read or is rejected by the loader (which one, and why, on stderr); 2 also when the key of "
        "--trust cannot be used.");
    return diff;
}

int DiffCommand(const DiffOptions& options, std::ostream& out, std::ostream& err) {
    const CommandTrust trust = ReadTrustForCommand(PathFromUtf8(options.trust));
    // An unusable key is a usage error here (ExitUsage), whereas commands that load through
    // LoadForCommand report it as ExitFailed.
    if (!trust.error.empty()) return CommandFailure(out, err, options.json)(ExitUsage, trust.error);
    const ComparedPackage a = ReadComparedPackage(PathFromUtf8(options.a));
    const ComparedPackage b = ReadComparedPackage(PathFromUtf8(options.b));
    // Both are named when both fail, so that one run tells the whole story.
    Json rejected = Json::array();
    // Only the first reason becomes the JSON "error"; the "rejected" array still lists every
    // package that failed.
    std::string firstReason;
    // A is checked before B, so when both fail, A's reason is the one kept in firstReason.
    for (const auto& [package, which] : {std::pair{&a, 'A'}, {&b, 'B'}}) {
        if (const auto reason = Refusal(*package, which)) {
            err << "zvtool: " << Printable(*reason) << "\n";
            if (firstReason.empty()) firstReason = *reason;
            rejected.push_back(Json{
                {"package", std::string(1, which)}, {"file", Utf8Of(package->file)}, {"reason", *reason}});
        }
    }
    // In text mode nothing goes to stdout here, because each reason is already on err.
    if (!rejected.empty()) {
        if (options.json) {
            PrintJson(
                out, Json{{"error", firstReason}, {"code", ExitRejected}, {"rejected", std::move(rejected)}});
        }
        return ExitRejected;
    }
    // Comparing starts only after both packages have loaded.
    const PackageComparison comparison = ComparePackages(a, b);
    const SignatureComparison signature = CompareSignatures(a, b, trust.Key());
    if (options.json) {
        PrintDiffJson(a, b, comparison, signature, out);
    } else {
        // Only whether a key was given reaches the text output; the key itself went to
        // CompareSignatures.
        PrintText(a, b, comparison, signature, trust.key.has_value(), out);
    }
    // Same bytes under different signatures still exit with ExitOk.
    return comparison.SameInDorvat() ? ExitOk : ExitFailed;
}

}  // namespace zv
