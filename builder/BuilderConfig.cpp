/*
 * Reads the builder's INI configuration into a processor table and a package directory, and finds
 * the file to read. Every processor section is read before any slot, because each slot looks its
 * processor up by name in the finished table. Each slot then gets its name, processor and options,
 * then its lengths from that processor, and PlaceSlots runs once every slot is set. Out-of-range
 * lengths are clamped and returned as warnings instead of failing. File lookups ignore the letter
 * case of the file name.
 */
#include "builder/BuilderConfig.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "builder/IniFile.h"
#include "image/AddressPlan.h"
#include "platform/AsciiCase.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

// Bits of a slot's options byte; ReadSlot sets no other bit.
constexpr std::uint8_t OptionKalibruj = 0x01;
constexpr std::uint8_t OptionAdresaByt = 0x02;

// Appends the number as exactly two digits: "PROG" with 7 gives "PROG07", and "PROCESOR_" with 3
// gives "PROCESOR_03".
std::string SectionName(std::string_view prefix, int number) {
    std::string name(prefix);
    name += static_cast<char>('0' + number / 10);
    name += static_cast<char>('0' + number % 10);
    return name;
}

// Copies the text and its terminator; whatever the field held behind them stays.
template <std::size_t N>
void CopyName(std::string_view text, std::array<char, N>& field) {
    // The text must be shorter than N to leave room for the terminator; callers check the length
    // before calling.
    std::memcpy(field.data(), text.data(), text.size());
    field[text.size()] = '\0';
}

// Clamps into 0..limit and records a warning only when the value moved: -5 with limit 256 in
// PROCESOR_01 becomes 0 and adds "PROCESOR_01: DLZKA_RAM -5 clamped to 0".
std::int32_t ClampLength(std::int32_t value, std::int32_t limit, const std::string& section,
                         std::string_view key, std::vector<std::string>& warnings) {
    const std::int32_t clamped = std::clamp(value, 0, limit);
    if (clamped != value) {
        warnings.push_back(section + ": " + std::string(key) + " " + std::to_string(value) + " clamped to " +
                           std::to_string(clamped));
    }
    return clamped;
}

void ReadProcessor(const IniFile& ini, int index, ProcessorRecord& record,
                   std::vector<std::string>& warnings) {
    const std::string section = SectionName("PROCESOR_", index);
    const std::string name = ini.ReadString(section, "MENO", "");
    // A name longer than the field is dropped rather than cut, which leaves the record empty and
    // so ends FindProcessor's search at this index.
    if (name.size() <= MaxProcessorNameLength) {
        CopyName(name, record.name);
    } else {
        record.name[0] = '\0';
    }
    record.codeLength = ClampLength(ini.ReadInteger(section, "DLZKA_KODU", 0), CodeWordsPerSlot, section,
                                    "DLZKA_KODU", warnings);
    record.dataLength = ClampLength(ini.ReadInteger(section, "DLZKA_RAM", 0), DataBytesPerSlot, section,
                                    "DLZKA_RAM", warnings);
    record.loadType = ini.ReadInteger(section, "LOAD", DefaultLoadType);
}

// The search stops at the first empty name: processors behind a gap in the table are never found.
std::int32_t FindProcessor(const ProcessorTable& processors, std::string_view name) {
    for (int k = 0; k < ProcessorCount && processors[k].name[0] != '\0'; ++k) {
        // Letter case is ignored, so "pic16876" finds "PIC16876".
        if (EqualIgnoringCase(processors[k].name.data(), name)) return k;
    }
    return NoProcessor;
}

void ReadSlot(const IniFile& ini, int slot, const ProcessorTable& processors, PackageDirectory& directory) {
    const std::string section = SectionName("PROG", slot);
    const std::string name = ini.ReadString(section, "NAZOV", "");
    // An empty or overlong name leaves the slot unnamed: its row comes from UnnamedSlotRow, and
    // none of its other keys are read.
    if (name.empty() || name.size() > MaxSlotNameLength) {
        directory.name[slot][0] = '\0';
        SetRow(directory, slot, UnnamedSlotRow);
        return;
    }
    CopyName(name, directory.name[slot]);
    // A missing PROCESOR key means the default processor name; a name that matches no processor
    // gives NoProcessor, and SetLengths then uses the unnamed lengths.
    directory.processor[slot] =
        FindProcessor(processors, ini.ReadString(section, "PROCESOR", DefaultProcessorName));
    std::uint8_t options = ini.ReadBool(section, "KALIBRUJ", false) ? OptionKalibruj : 0;
    directory.kalExp[slot] = ini.ReadBool(section, "KAL_EXP", false) ? 1 : 0;
    directory.kontrola[slot] = ini.ReadBool(section, "KONTROLA", true) ? 1 : 0;
    if (ini.ReadBool(section, "ADRESA_BYT", false)) options |= OptionAdresaByt;
    directory.options[slot] = options;
}

// A slot's lengths come from its processor; slots 16-19 always hold 1024 words of code.
void SetLengths(int slot, const ProcessorTable& processors, PackageDirectory& directory) {
    const std::int32_t processor = directory.processor[slot];
    if (processor == NoProcessor) {
        directory.codeLength[slot] = UnnamedSlotRow.codeLength;
        directory.dataLength[slot] = UnnamedSlotRow.dataLength;
        return;
    }
    const ProcessorRecord& p = processors[processor];
    directory.codeLength[slot] = SlotCodeLength(slot, p.codeLength);
    directory.dataLength[slot] = p.dataLength;
}

// The file beside a Linux executable may have been saved as "progzv.ini" or "PROGZV.INI".
std::filesystem::path LocateIgnoringCase(const std::filesystem::path& path) {
    std::error_code ec;
    // An existing path, or one with no file name to match, is returned as it is; a failed
    // existence check counts as not existing.
    if (std::filesystem::exists(path, ec) || !path.has_filename()) return path;
    return FindIgnoringCase(path.parent_path(), path.filename()).value_or(path);
}

}  // namespace

std::filesystem::path BuilderIniPath(const std::filesystem::path& executable) {
    return std::filesystem::path(executable).replace_extension(".Ini");
}

std::filesystem::path LocateBuilderIni(const std::filesystem::path& executable) {
    const std::filesystem::path beside = BuilderIniPath(executable);
    // An empty folder path searches the working folder. A match that is not a regular file, such
    // as a folder of that name, falls through to the executable's folder.
    if (auto here = FindIgnoringCase({}, beside.filename())) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*here, ec)) return *here;
    }
    return LocateIgnoringCase(beside);
}

std::vector<std::string> ReadBuilderConfig(const IniFile& ini, ProcessorTable& processors,
                                           PackageDirectory& directory) {
    std::vector<std::string> warnings;
    for (int i = 0; i < ProcessorCount; ++i)
        ReadProcessor(ini, i, processors[i], warnings);
    for (int slot = 0; slot < SlotCount; ++slot) {
        ReadSlot(ini, slot, processors, directory);
        // SetLengths reads the processor index that ReadSlot has just stored, so the two must run
        // in this order.
        SetLengths(slot, processors, directory);
    }
    PlaceSlots(directory);
    return warnings;
}

bool LoadBuilderConfig(const std::filesystem::path& iniPath, IniFile& ini, std::string* error) {
    return ini.Load(LocateIgnoringCase(iniPath), error);
}

std::vector<std::string> ReadBuilderConfig(const std::filesystem::path& iniPath, ProcessorTable& processors,
                                           PackageDirectory& directory) {
    IniFile ini;
    // The load result is not checked: on failure the INI stays empty and every key reads as its
    // default.
    ini.Load(LocateIgnoringCase(iniPath));
    return ReadBuilderConfig(ini, processors, directory);
}

}  // namespace zv
