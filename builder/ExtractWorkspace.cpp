#include "builder/ExtractWorkspace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "builder/BuildPackage.h"
#include "builder/HexWriter.h"
#include "builder/IniFile.h"
#include "image/AddressPlan.h"
#include "image/PackageFile.h"
#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

// Any load type other than 16 and 18 reads byte-wide files; the maker's configurations use 8.
constexpr std::int32_t ByteHexLoadType = 8;
constexpr std::array<HexDialect, 3> DialectsInTurn{HexDialect::Word, HexDialect::Linear, HexDialect::Byte};

std::int32_t LoadTypeOf(HexDialect dialect) {
    switch (dialect) {
        case HexDialect::Word:
            return WordHexLoadType;
        case HexDialect::Linear:
            return LinearHexLoadType;
        case HexDialect::Byte:
            return ByteHexLoadType;
    }
    return ByteHexLoadType;
}

std::string Quoted(std::string_view cp1250) {
    return "\"" + Cp1250ToUtf8(cp1250) + "\"";
}

std::string SlotLabel(const PackageDirectory& dir, int slot) {
    std::string label = "slot " + std::to_string(slot);
    const std::string_view name = dir.NameOf(slot);
    if (!name.empty() && name.size() < dir.name[slot].size()) label += " (" + Cp1250ToUtf8(name) + ")";
    return label;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%s%02X", text.empty() ? "" : " ", static_cast<unsigned>(b));
        text += two;
    }
    return text;
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

std::string DateText(FileDate date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
    return text;
}

// A fixed text field up to its terminator.
template <std::size_t N>
std::string_view FieldText(const std::array<char, N>& field) {
    return std::string_view(field.data(), strnlen(field.data(), N));
}

// Where `names` (UTF-8) holds one the build takes for the same HEX file as the slot name `cp1250`: it
// finds the files ignoring letter case, so two names that differ only there share one file.
std::vector<std::string>::const_iterator SameFileName(const std::vector<std::string>& names,
                                                      std::string_view cp1250) {
    const std::string name = Cp1250ToUtf8(cp1250);
    return std::find_if(names.begin(), names.end(),
                        [&](const std::string& other) { return FileNamesMatchIgnoringCase(other, name); });
}

// The private-profile reader trims these around a value.
bool IsIniBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

// The value as the configuration file has to hold it so that the reader gives back exactly `value`: in
// quotes when its edges would be trimmed or a pair of quotes around it stripped. A line break cannot be
// carried at all.
std::optional<std::string> IniValue(std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    const bool blankEdge = !value.empty() && (IsIniBlank(value.front()) || IsIniBlank(value.back()));
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (blankEdge || quoted) return "\"" + std::string(value) + "\"";
    return std::string(value);
}

// The "ddmmyy" of a title, as a date a file can carry (years 1980-2079).
std::optional<FileDate> TitleDate(const SlotHeader& header) {
    const char* digits = header.title.data() + 10;
    int value[3];
    for (int i = 0; i < 3; ++i) {
        const char a = digits[2 * i], b = digits[2 * i + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
        value[i] = (a - '0') * 10 + (b - '0');
    }
    const FileDate date{value[0], value[1], value[2] < 80 ? 2000 + value[2] : 1900 + value[2]};
    if (date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
    constexpr int Days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
    if (date.day > Days[date.month - 1] || (date.month == 2 && date.day == 29 && !leap)) return std::nullopt;
    return date;
}

struct ProcessorUse {
    std::vector<int> slots;       // named slots with this processor
    std::vector<int> validSlots;  // those of them that hold a program
    bool fullHeaderName = false;  // the headers keep only the first nine characters of its name
};

class Planner {
public:
    Planner(const FirmwareImage& image, const PackageDirectory& dir, FileDate undated)
        : image_(image), dir_(dir), undated_(undated) {}

    WorkspacePlan Run() {
        for (int k = 0; k < SlotCount; ++k)
            CheckSlot(k);
        if (!plan_.Ok()) return std::move(plan_);
        ChooseProcessors();
        if (plan_.Ok()) ChooseLoadTypes();
        if (plan_.Ok()) PlanHexFiles();
        if (plan_.Ok()) {
            WriteIni();
            Verify();
        }
        return std::move(plan_);
    }

private:
    void Refuse(std::string line) { plan_.refusals.push_back(std::move(line)); }
    void Choose(std::string line) { plan_.choices.push_back(std::move(line)); }
    void NotReproduced(std::string line) { plan_.notReproduced.push_back(std::move(line)); }
    std::string ProcessorLabel(int p) const {
        return "processor " + std::to_string(p) + " (" + Cp1250ToUtf8(FieldText(plan_.processors[p].name)) +
               ")";
    }

    void CheckSlot(int k);
    void CheckOptions(int k);
    void ChooseProcessors();
    bool ChooseLengths(int p);
    void ChooseName(int p);
    void MakeNamesDistinct();
    void ChooseLoadTypes();
    HexContent ContentOf(int k) const;
    void PlanHexFiles();
    void WriteIni();
    void Verify();
    void CompareDirectory(const PackageDirectory& rebuilt);
    void CompareHeader(int k, const SlotHeader& rebuilt);

    const FirmwareImage& image_;
    const PackageDirectory& dir_;
    const FileDate undated_;
    WorkspacePlan plan_;
    std::array<ProcessorUse, ProcessorCount> uses_{};
};

void Planner::CheckSlot(int k) {
    const std::string slot = SlotLabel(dir_, k);
    const std::string_view name = dir_.NameOf(k);
    const bool valid = image_.headerRegion[k].IsValid();
    const std::int32_t p = dir_.processor[k];
    const std::int32_t code = dir_.codeLength[k], data = dir_.dataLength[k];
    const std::string lengths = "lengths " + std::to_string(code) + " and " + std::to_string(data);
    if (name.size() > static_cast<std::size_t>(MaxSlotNameLength)) {
        return Refuse(slot +
                      ": its name has no terminator in its 16 bytes; a name holds at most 15 characters");
    }
    const auto& field = dir_.name[k];
    const auto behind =
        std::span(reinterpret_cast<const std::uint8_t*>(field.data()), field.size()).subspan(name.size() + 1);
    if (std::any_of(behind.begin(), behind.end(), [](std::uint8_t b) { return b != 0; })) {
        NotReproduced(slot + ": the directory's bytes behind its name (" + HexBytes(behind) +
                      ") are not zero; the rebuild writes zeros");
    }
    if (name.empty()) {
        if (p != -1 || code != 0 || data != 0) {
            return Refuse(slot + " has no name, yet processor " + std::to_string(p) + " and " + lengths +
                          ": the build gives an unnamed slot processor -1 and lengths 0");
        }
        if (valid)
            return Refuse(slot + " holds a program but has no name: the build compiles named slots only");
        if (dir_.options[k] != 0 || dir_.kalExp[k] != 0 || dir_.kontrola[k] != 1) {
            NotReproduced(slot + " has no name, yet options " + Hex2(dir_.options[k]) + ", KAL_EXP " +
                          std::to_string(dir_.kalExp[k]) + " and KONTROLA " +
                          std::to_string(dir_.kontrola[k]) + "; the rebuild writes 0, 0 and 1");
        }
        return;
    }
    if (!IniValue(name)) {
        return Refuse(slot + ": its name holds a line break, which the configuration file cannot carry");
    }
    CheckOptions(k);
    if (p == -1) {
        if (code != 0 || data != 0) {
            return Refuse(slot + " has processor -1 but " + lengths +
                          ": the build gives a slot without a processor lengths 0");
        }
        if (valid) {
            return Refuse(slot +
                          " holds a program but its processor is -1: the build leaves such a slot empty");
        }
        return;
    }
    if (p < 0 || p >= ProcessorCount) {
        return Refuse(slot + ": processor " + std::to_string(p) + " lies outside the table's 0-9");
    }
    if (code < 0 || code > CodeWordsPerSlot || data < 0 || data > DataBytesPerSlot) {
        return Refuse(slot + ": " + lengths + " lie outside 0-16384 words and 0-256 bytes");
    }
    if (k >= FirstHighSlot && code != HighSlotCodeLength) {
        return Refuse(slot + ": code length " + std::to_string(code) +
                      "; slots 16-19 always hold 1024 words");
    }
    if (valid && (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..")) {
        return Refuse(slot + ": its name cannot name a HEX file in \"Hex ZEO\"");
    }
    uses_[p].slots.push_back(k);
    if (valid) uses_[p].validSlots.push_back(k);
}

// Options hold KALIBRUJ and ADRESA_BYT, KAL_EXP and KONTROLA are 0 or 1: the configuration gives no more.
void Planner::CheckOptions(int k) {
    const std::string slot = SlotLabel(dir_, k);
    if ((dir_.options[k] & ~0x03) != 0) {
        NotReproduced(slot + ": options " + Hex2(dir_.options[k]) +
                      " in the directory; the rebuild keeps bits 0-1 (" + Hex2(dir_.options[k] & 0x03) + ")");
    }
    if (dir_.kalExp[k] > 1) {
        NotReproduced(slot + ": KAL_EXP " + std::to_string(dir_.kalExp[k]) +
                      " in the directory; the rebuild writes 1");
    }
    if (dir_.kontrola[k] > 1) {
        NotReproduced(slot + ": KONTROLA " + std::to_string(dir_.kontrola[k]) +
                      " in the directory; the rebuild writes 1");
    }
}

void Planner::ChooseProcessors() {
    for (int p = 0; p < ProcessorCount; ++p) {
        if (!uses_[p].slots.empty()) plan_.processorCount = p + 1;
    }
    for (int p = 0; p < plan_.processorCount; ++p) {
        ProcessorRecord& record = plan_.processors[p];
        record = ProcessorRecord{{}, 0, 0, WordHexLoadType};
        if (uses_[p].slots.empty()) continue;  // a placeholder, named below
        if (!ChooseLengths(p)) continue;
        ChooseName(p);
    }
    MakeNamesDistinct();
}

// One processor has one code length and one data length; slots 16-19 hold 1024 words whatever it says.
bool Planner::ChooseLengths(int p) {
    ProcessorRecord& record = plan_.processors[p];
    const std::vector<int>& slots = uses_[p].slots;
    const auto agree = [&](const PerSlot<std::int32_t>& lengths, std::string_view what, bool lowOnly) {
        int first = -1;
        for (int k : slots) {
            if (lowOnly && k >= FirstHighSlot) continue;
            if (first < 0) {
                first = k;
            } else if (lengths[k] != lengths[first]) {
                Refuse(SlotLabel(dir_, first) + " and " + SlotLabel(dir_, k) + " share processor " +
                       std::to_string(p) + " but hold different " + std::string(what) + " (" +
                       std::to_string(lengths[first]) + " and " + std::to_string(lengths[k]) +
                       "); a processor has one");
                return -2;
            }
        }
        return first;
    };
    const int data = agree(dir_.dataLength, "data lengths", false);
    const int code = agree(dir_.codeLength, "code lengths", true);
    if (data == -2 || code == -2) return false;
    record.dataLength = dir_.dataLength[data];
    if (code >= 0) {
        record.codeLength = dir_.codeLength[code];
    } else {
        record.codeLength = HighSlotCodeLength;
        Choose("processor " + std::to_string(p) +
               ": DLZKA_KODU 1024, since only slots 16-19 use it, which always hold 1024 words");
    }
    return true;
}

// The name the headers of its slots carry, cut to nine characters there.
void Planner::ChooseName(int p) {
    ProcessorRecord& record = plan_.processors[p];
    std::string name;
    std::string why;
    if (uses_[p].validSlots.empty()) {
        why = "no slot of it holds a program, so no header names it";
    } else {
        const SlotHeader& header = image_.headerRegion[uses_[p].validSlots.front()];
        name = std::string(FieldText(header.processorName));
        uses_[p].fullHeaderName = name.size() == header.processorName.size();
        if (name.empty())
            why = "its slots' headers give it no name, and an empty name ends the processor search";
        if (!name.empty() && !IniValue(name)) {
            why = "the name " + Quoted(name) + " of its headers holds a line break";
            name.clear();
        }
    }
    if (name.empty()) {
        char chosen[24];
        std::snprintf(chosen, sizeof chosen, "PROC_%02d", p);
        name = chosen;
        uses_[p].fullHeaderName = false;
        Choose("processor " + std::to_string(p) + ": named " + name + ", since " + why);
    }
    std::memcpy(record.name.data(), name.data(), name.size());
    record.name[name.size()] = '\0';
}

// The build finds a slot's processor by the first name in the table that equals its PROCESOR, letter
// case ignored, and stops at the first empty name: unused processors below a used one need a name, and
// no name may repeat an earlier one.
void Planner::MakeNamesDistinct() {
    std::array<std::string, ProcessorCount> names;
    for (int p = 0; p < plan_.processorCount; ++p)
        names[p] = std::string(FieldText(plan_.processors[p].name));
    const auto taken = [&](const std::string& name, int self, int below) {
        for (int q = 0; q < below; ++q) {
            if (q != self && !names[q].empty() && EqualIgnoringCase(names[q], name)) return true;
        }
        return false;
    };
    std::string lastUsed;
    for (int p = plan_.processorCount - 1; p >= 0; --p) {
        if (!uses_[p].slots.empty()) {
            lastUsed = std::to_string(p);
            continue;
        }
        char base[24];
        std::snprintf(base, sizeof base, "UNUSED_%02d", p);
        std::string name = base;
        for (int n = 2; taken(name, p, plan_.processorCount); ++n)
            name = base + ("_" + std::to_string(n));
        names[p] = name;
        Choose("processor " + std::to_string(p) + ": placeholder " + name +
               ", since no slot uses it but processor " + lastUsed +
               " lies behind it, and an empty name would end the processor search");
    }
    for (int p = 0; p < plan_.processorCount; ++p) {
        if (uses_[p].slots.empty() || !taken(names[p], p, p)) continue;
        const std::string base = names[p];
        std::string name = base;
        for (int n = 2; taken(name, p, p) || taken(name, p, plan_.processorCount); ++n)
            name = base + "~" + std::to_string(n);
        names[p] = name;
        Choose("processor " + std::to_string(p) + ": named " + Quoted(name) +
               ", since an earlier processor is named " + Quoted(base) +
               (uses_[p].fullHeaderName ? " (the headers keep its first nine characters)"
                                        : " (its headers change)"));
    }
    for (int p = 0; p < plan_.processorCount; ++p) {
        auto& field = plan_.processors[p].name;
        field.fill('\0');
        std::memcpy(field.data(), names[p].data(), std::min(names[p].size(), field.size() - 1));
    }
}

HexContent Planner::ContentOf(int k) const {
    const auto code = static_cast<std::size_t>(dir_.codeLength[k]);
    const auto data = static_cast<std::size_t>(dir_.dataLength[k]);
    return {std::span(image_.codeRegion[k]).first(code), std::span(image_.dataRegion[k]).first(data),
            std::span<const std::uint16_t, HexConfigWords>(image_.configRegion[k])};
}

// The package does not hold load types: each processor gets the first dialect that holds every one of its
// slots' programs, in the order word, linear, byte.
void Planner::ChooseLoadTypes() {
    for (int p = 0; p < plan_.processorCount; ++p) {
        const ProcessorUse& use = uses_[p];
        if (use.slots.empty()) continue;
        const std::string label = ProcessorLabel(p);
        if (use.validSlots.empty()) {
            Choose(label + ": LOAD 16, since no slot of it holds a program and any load type serves");
            continue;
        }
        std::optional<HexDialect> chosen;
        for (HexDialect dialect : DialectsInTurn) {
            const bool holds = std::all_of(use.validSlots.begin(), use.validSlots.end(), [&](int k) {
                return HexContentOutside(dialect, ContentOf(k)).empty();
            });
            if (holds) {
                chosen = dialect;
                break;
            }
        }
        if (chosen) {
            plan_.processors[p].loadType = LoadTypeOf(*chosen);
            Choose(label + ": LOAD " + std::to_string(LoadTypeOf(*chosen)) + ", the " +
                   std::string(HexDialectName(*chosen)) + " HEX dialect, which holds its programs" +
                   " (the package does not hold load types)");
            continue;
        }
        for (int k : use.validSlots) {
            std::string why;
            for (HexDialect dialect : DialectsInTurn) {
                const std::vector<std::string> outside = HexContentOutside(dialect, ContentOf(k));
                why += why.empty() ? "" : "; ";
                why += std::string(HexDialectName(dialect)) + " (LOAD " +
                       std::to_string(LoadTypeOf(dialect)) + "): ";
                if (outside.empty()) why += "holds it";
                for (std::size_t i = 0; i < outside.size(); ++i)
                    why += (i == 0 ? "" : ", ") + outside[i];
            }
            Refuse(SlotLabel(dir_, k) + " of " + label +
                   ": no HEX dialect holds the programs of all its slots: " + why);
        }
    }
}

void Planner::PlanHexFiles() {
    std::vector<std::string> names;  // UTF-8, one per HEX file
    for (int k = 0; k < SlotCount; ++k) {
        if (!image_.headerRegion[k].IsValid()) continue;
        const std::string_view name = dir_.NameOf(k);
        const std::int32_t loadType = plan_.processors[dir_.processor[k]].loadType;
        std::string text = WriteHexFile(DialectOfLoadType(loadType), ContentOf(k));
        std::optional<FileDate> date = TitleDate(image_.headerRegion[k]);
        if (!date) {
            date = undated_;
            const std::string_view digits(image_.headerRegion[k].title.data() + 10, 6);
            Choose(SlotLabel(dir_, k) + ": the date " + Quoted(digits) +
                   " of its title is no date; its HEX file is dated " + DateText(*date) +
                   ", the package file's date");
        }
        const auto same = SameFileName(names, name);
        if (same == names.end()) {
            names.push_back(Cp1250ToUtf8(name));
            plan_.hexFiles.push_back({std::string(name), loadType, std::move(text), *date, {k}});
            continue;
        }
        WorkspaceHexFile& shared = plan_.hexFiles[static_cast<std::size_t>(same - names.begin())];
        if (shared.text != text || shared.loadType != loadType) {
            Refuse(SlotLabel(dir_, shared.slots.front()) + " and " + SlotLabel(dir_, k) +
                   " would read one HEX file (names are matched ignoring letter case) but hold different "
                   "programs");
            continue;
        }
        shared.slots.push_back(k);
    }
    for (int k = 0; k < SlotCount; ++k) {
        if (image_.headerRegion[k].IsValid() || dir_.processor[k] < 0 || dir_.NameOf(k).empty()) continue;
        const std::string_view name = dir_.NameOf(k);
        const auto same = SameFileName(names, name);
        if (same != names.end()) {
            const int other = plan_.hexFiles[static_cast<std::size_t>(same - names.begin())].slots.front();
            Refuse(SlotLabel(dir_, k) +
                   " holds no program, but the build would compile for it the HEX file of " +
                   SlotLabel(dir_, other) + " (names are matched ignoring letter case)");
            continue;
        }
        plan_.absentHexNames.emplace_back(name);
    }
}

void Planner::WriteIni() {
    std::string& ini = plan_.iniText;
    ini = "; Made by zvtool extract. In this folder: zvtool build --config progzv.Ini\r\n";
    const auto line = [&ini](std::string_view key, const std::string& value) {
        ini += std::string(key) + "=" + value + "\r\n";
    };
    for (int p = 0; p < plan_.processorCount; ++p) {
        const ProcessorRecord& record = plan_.processors[p];
        char section[32];
        std::snprintf(section, sizeof section, "\r\n[PROCESOR_%02d]\r\n", p);
        ini += section;
        line("MENO", *IniValue(FieldText(record.name)));
        line("DLZKA_KODU", std::to_string(record.codeLength));
        line("DLZKA_RAM", std::to_string(record.dataLength));
        line("LOAD", std::to_string(record.loadType));
    }
    for (int k = 0; k < SlotCount; ++k) {
        char section[16];
        std::snprintf(section, sizeof section, "\r\n[PROG%02d]\r\n", k);
        ini += section;
        const std::string_view name = dir_.NameOf(k);
        line("NAZOV", *IniValue(name));
        if (name.empty()) continue;
        const std::int32_t p = dir_.processor[k];
        // An empty PROCESOR matches no processor: the slot keeps its name and options without one.
        line("PROCESOR", p < 0 ? std::string() : *IniValue(FieldText(plan_.processors[p].name)));
        line("KALIBRUJ", (dir_.options[k] & 0x01) != 0 ? "1" : "0");
        line("KAL_EXP", dir_.kalExp[k] != 0 ? "1" : "0");
        line("KONTROLA", dir_.kontrola[k] != 0 ? "1" : "0");
        line("ADRESA_BYT", (dir_.options[k] & 0x02) != 0 ? "1" : "0");
    }
}

// The workspace built in memory as the build would build it: the same directory, the same content in
// every slot, and headers that differ only where the lines of notReproduced say.
void Planner::Verify() {
    IniFile ini;
    ini.Parse(plan_.iniText);
    const auto state = std::make_unique<BuilderState>();
    const auto rebuilt = std::make_unique<PackageDirectory>();
    for (const std::string& warning : ReadBuilderConfig(ini, state->processors, *rebuilt))
        Refuse("the configuration would not read back: " + warning);
    CompareDirectory(*rebuilt);
    const auto image = std::make_unique<FirmwareImage>();
    for (const WorkspaceHexFile& file : plan_.hexFiles) {
        for (int k : file.slots) {
            const std::string slot = SlotLabel(dir_, k);
            WriteSlotHeader(image->headerRegion[k], *rebuilt, k, state->processors, file.date);
            MemorySource source(std::as_bytes(std::span(file.text)));
            const SlotCompile compiled =
                CompileSlot(source, k, *image, *state, rebuilt->codeLength[k], rebuilt->dataLength[k]);
            if (compiled.fault) {
                Refuse(slot + ": its HEX file would not read back (line " +
                       std::to_string(compiled.fault->line) + ": " + compiled.fault->text + ")");
                continue;
            }
            // A rebuild would warn, and a strict one would refuse.
            if (!compiled.leftOut.empty()) {
                Refuse(slot + ": its HEX file would hold what the slot leaves out (" +
                       DescribeLeftOut(compiled.leftOut, rebuilt->codeLength[k], rebuilt->dataLength[k]) +
                       ")");
                continue;
            }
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
            CompareHeader(k, image->headerRegion[k]);
        }
    }
}

void Planner::CompareDirectory(const PackageDirectory& rebuilt) {
    for (int k = 0; k < SlotCount; ++k) {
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
            differs("options", dir_.options[k] & 0x03, rebuilt.options[k]);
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
void Planner::CompareHeader(int k, const SlotHeader& rebuilt) {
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
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(was.processorName.data()), 9)
                                   .subspan(name.size() + 1);
            NotReproduced(slot + ": the header's bytes behind the processor name (" + HexBytes(bytes) +
                          ") are not zero; the rebuild writes zeros");
        } else {
            NotReproduced(slot + ": the header's processor name " + Quoted(name) + " becomes " +
                          Quoted(FieldText(rebuilt.processorName)));
        }
    }
    if (was.titleMarker != rebuilt.titleMarker || was.title != rebuilt.title) {
        NotReproduced(
            slot + ": the title " + Quoted(FieldText(was.title)) +
            (was.titleMarker != rebuilt.titleMarker ? " (marker " + Hex2(was.titleMarker) + ")" : "") +
            " becomes " + Quoted(FieldText(rebuilt.title)));
    }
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
    if (was.crc != rebuilt.crc || was.codeAddress != rebuilt.codeAddress ||
        was.dataAddress != rebuilt.dataAddress) {
        Refuse(slot + ": the rebuild would give its header another CRC or other addresses");
    }
}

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

WorkspacePlan PlanWorkspace(const FirmwareImage& image, const PackageDirectory& directory, FileDate undated) {
    return Planner(image, directory, undated).Run();
}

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
            return Fail(std::move(report), ExtractStatus::WriteFailed,
                        Utf8Of(report.hexFiles[i]) + ": its date cannot be set to " + DateText(file.date));
        }
    }
    return report;
}

}  // namespace zv
