/*
 * Checks a workspace plan by building it in memory and comparing the result with the loaded
 * package. Checker holds the image, the directory and the plan by reference, and writes its
 * findings into the plan. Run reads the plan's configuration text as the build would and compares
 * the resulting directory with the package's. Then, for each slot of each planned HEX file, it
 * writes the header, compiles the file into a fresh image and compares the program content, and
 * only after that the header. Differences in content go to refusals; header bytes the build never
 * writes go to notReproduced.
 */
#include "builder/ExtractVerify.h"

#include <algorithm>
#include <memory>
#include <span>

#include "builder/BuildPackage.h"
#include "builder/IniFile.h"

namespace zv {
namespace {

using namespace extract;

// The three members are references, so the image, directory and plan must outlive the Checker.
class Checker {
public:
    Checker(const FirmwareImage& image, const PackageDirectory& dir, WorkspacePlan& plan)
        : image_(image), dir_(dir), plan_(plan) {}

    void Run();

private:
    // A refusal makes plan_.Ok() false; a notReproduced line leaves it true.
    void Refuse(std::string line) { plan_.refusals.push_back(std::move(line)); }
    void NotReproduced(std::string line) { plan_.notReproduced.push_back(std::move(line)); }
    void CompareDirectory(const PackageDirectory& rebuilt);
    void CompareHeader(int k, const SlotHeader& rebuilt);

    const FirmwareImage& image_;
    const PackageDirectory& dir_;
    WorkspacePlan& plan_;
};

// The workspace built in memory as the build would build it: the same directory, the same content in
// every slot, and headers that differ only where the lines of notReproduced say.
void Checker::Run() {
    IniFile ini;
    ini.Parse(plan_.iniText);
    // Fresh objects, so every rebuilt value comes only from the plan's text and HEX files.
    const auto state = std::make_unique<BuilderState>();
    const auto rebuilt = std::make_unique<PackageDirectory>();
    // Any clamp warning means a length in the text is out of range, and the rebuild would not
    // match.
    for (const std::string& warning : ReadBuilderConfig(ini, state->processors, *rebuilt))
        Refuse("the configuration would not read back: " + warning);
    CompareDirectory(*rebuilt);
    const auto image = std::make_unique<FirmwareImage>();
    for (const WorkspaceHexFile& file : plan_.hexFiles) {
        for (int k : file.slots) {
            const std::string slot = SlotLabel(dir_, k);
            // The header is written from the rebuilt directory and table with the file's date, so
            // every slot sharing a file gets the same date.
            WriteSlotHeader(image->headerRegion[k], *rebuilt, k, state->processors, file.date);
            MemorySource source(std::as_bytes(std::span(file.text)));
            const SlotCompile compiled =
                CompileSlot(source, k, *image, *state, rebuilt->codeLength[k], rebuilt->dataLength[k]);
            if (compiled.fault) {
                Refuse(slot + ": its HEX file would not read back (line " +
                       std::to_string(compiled.fault->line) + ": " + compiled.fault->text + ")");
                // This skips only this slot's further checks; the other slots are still compiled.
                continue;
            }
            // A rebuild would warn, and a strict one would refuse.
            if (!compiled.leftOut.empty()) {
                Refuse(slot + ": its HEX file would hold what the slot leaves out (" +
                       DescribeLeftOut(compiled.leftOut, rebuilt->codeLength[k], rebuilt->dataLength[k]) +
                       ")");
                continue;
            }
            // Only the first codeLength and dataLength entries are compared, so anything past the
            // lengths is ignored; the configuration region is compared whole.
            const auto code = static_cast<std::size_t>(dir_.codeLength[k]);
            const auto data = static_cast<std::size_t>(dir_.dataLength[k]);
            if (!std::ranges::equal(std::span(image->codeRegion[k]).first(code),
                                    std::span(image_.codeRegion[k]).first(code)) ||
                !std::ranges::equal(std::span(image->dataRegion[k]).first(data),
                                    std::span(image_.dataRegion[k]).first(data)) ||
                image->configRegion[k] != image_.configRegion[k]) {
                Refuse(slot + ": its HEX file would not give back its program");
                continue;
            }
            // Reached only when the program came back, so header differences are reported only for
            // slots whose content matches.
            CompareHeader(k, image->headerRegion[k]);
        }
    }
}

void Checker::CompareDirectory(const PackageDirectory& rebuilt) {
    for (int k = 0; k < SlotCount; ++k) {
        // Unnamed slots skip options, KAL_EXP and KONTROLA, because ReadSlot returns before
        // reading those keys for them.
        const bool named = !dir_.NameOf(k).empty();
        const auto differs = [&](std::string_view field, std::int64_t was, std::int64_t becomes) {
            if (was == becomes) return;
            Refuse("the rebuild would give " + SlotLabel(dir_, k) + " " + std::string(field) + " " +
                   std::to_string(becomes) + " instead of " + std::to_string(was));
        };
        if (rebuilt.NameOf(k) != dir_.NameOf(k))
            Refuse("the rebuild would give " + SlotLabel(dir_, k) + " another name");
        differs("processor", dir_.processor[k], rebuilt.processor[k]);
        if (named) {
            // Only the two option bits that the configuration can set are compared: package
            // options 0x07 against rebuilt 0x03 compare as 0x03 and 0x03, so there is no refusal.
            differs("options", dir_.options[k] & 0x03, rebuilt.options[k]);
            // Any nonzero value in the package counts as 1, because ReadSlot writes only 0 or 1.
            differs("KAL_EXP", dir_.kalExp[k] != 0, rebuilt.kalExp[k]);
            differs("KONTROLA", dir_.kontrola[k] != 0, rebuilt.kontrola[k]);
        }
        differs("code address", dir_.codeAddress[k], rebuilt.codeAddress[k]);
        differs("data address", dir_.dataAddress[k], rebuilt.dataAddress[k]);
        differs("configuration address", dir_.configAddress[k], rebuilt.configAddress[k]);
        differs("header address", dir_.headerAddress[k], rebuilt.headerAddress[k]);
        differs("code length", dir_.codeLength[k], rebuilt.codeLength[k]);
        differs("data length", dir_.dataLength[k], rebuilt.dataLength[k]);
    }
}

// The header bytes the build derives from the directory, the processor table and the HEX file's date;
// what the package holds otherwise there is said, not dropped silently.
void Checker::CompareHeader(int k, const SlotHeader& rebuilt) {
    const SlotHeader& was = image_.headerRegion[k];
    const std::string slot = SlotLabel(dir_, k);
    if (was.processor != rebuilt.processor) {
        NotReproduced(slot + ": its header names processor " + std::to_string(was.processor) +
                      ", its directory " + std::to_string(rebuilt.processor) +
                      "; the rebuild follows the directory");
    }
    if (was.processorName != rebuilt.processorName) {
        const std::string_view name = FieldText(was.processorName);
        if (name == FieldText(rebuilt.processorName)) {
            // The names match up to the terminator, so the difference lies behind it: for "PIC18",
            // with five characters, bytes 6 to 8 of the first nine are listed.
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(was.processorName.data()), 9)
                                   .subspan(name.size() + 1);
            NotReproduced(slot + ": the header's bytes behind the processor name (" + HexBytes(bytes) +
                          ") are not zero; the rebuild writes zeros");
        } else {
            NotReproduced(slot + ": the header's processor name " + Quoted(name) + " becomes " +
                          Quoted(FieldText(rebuilt.processorName)));
        }
    }
    // A title difference and a marker difference make one line; the marker is shown only when it
    // differs.
    if (was.titleMarker != rebuilt.titleMarker || was.title != rebuilt.title) {
        NotReproduced(
            slot + ": the title " + Quoted(FieldText(was.title)) +
            (was.titleMarker != rebuilt.titleMarker ? " (marker " + Hex2(was.titleMarker) + ")" : "") +
            " becomes " + Quoted(FieldText(rebuilt.title)));
    }
    // The two flag groups are reported apart: flags 0x23 against rebuilt 0x03 give the bits 5-7
    // line and no flags line, since 0x23 & 0x1F is 0x03.
    if ((was.flags & 0xE0) != 0) {
        NotReproduced(slot + ": flag bits 5-7 of its header are set (" + Hex2(was.flags) +
                      "); the rebuild clears them");
    }
    if ((was.flags & 0x1F) != rebuilt.flags) {
        NotReproduced(slot + ": its header's flags " + Hex2(was.flags & 0x1F) + " become " +
                      Hex2(rebuilt.flags) + ", as the directory's options say");
    }
    if (was.reserved != rebuilt.reserved) {
        NotReproduced(slot + ": its header's reserved bytes 40-47 (" + HexBytes(was.reserved) +
                      ") are not zero; the rebuild writes zeros");
    }
    // A difference in the CRC or the addresses is not a notReproduced line; it refuses the plan.
    if (was.crc != rebuilt.crc || was.codeAddress != rebuilt.codeAddress ||
        was.dataAddress != rebuilt.dataAddress) {
        Refuse(slot + ": the rebuild would give its header another CRC or other addresses");
    }
}

}  // namespace

void VerifyWorkspace(const FirmwareImage& image, const PackageDirectory& directory, WorkspacePlan& plan) {
    // The Checker is temporary; the caller sees the results only through the plan's refusals and
    // notReproduced.
    Checker(image, directory, plan).Run();
}

}  // namespace zv
