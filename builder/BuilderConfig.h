#pragma once
// The builder's configuration: an INI file beside the executable that names up to ten processors
// (sections PROCESOR_00 to PROCESOR_09) and the twenty program slots (PROG00 to PROG19), and from which
// every slot gets its name, processor, options and its four places in the Dorvat's memory.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "image/AddressPlan.h"
#include "image/FirmwareImage.h"

namespace zv {

class IniFile;

inline constexpr int MaxProcessorNameLength = 19;
inline constexpr int MaxSlotNameLength = 15;
inline constexpr std::int32_t DefaultLoadType = 16;
inline constexpr std::string_view DefaultProcessorName = "PIC16876";

struct ProcessorRecord {
    std::array<char, 20> name;  // zero-terminated, 0-19 characters; empty = no processor
    std::int32_t codeLength;    // program words, 0-16384
    std::int32_t dataLength;    // data (EEPROM) bytes, 0-256
    std::int32_t loadType;      // chooses the HEX reader: 16, 18 or any other value
};

using ProcessorTable = std::array<ProcessorRecord, ProcessorCount>;

// The executable's folder and its file name with the extension replaced by ".Ini" (or ".Ini" appended
// when it has none): ProgZV.exe -> ProgZV.Ini, progzv -> progzv.Ini.
std::filesystem::path BuilderIniPath(const std::filesystem::path& executable);

// Where a build takes its configuration from: the file of BuilderIniPath's name in the working folder
// (letter case ignored), where the maker works beside "Hex ZEO"; otherwise the file beside the
// executable, as the program always kept it. Installed programs live in folders the maker cannot write,
// so the working folder comes first. The path returned may not exist.
std::filesystem::path LocateBuilderIni(const std::filesystem::path& executable);

// Rewrites the whole processor table and, for all twenty slots, the directory's name, processor,
// options, kalExp, kontrola, the four addresses and the two lengths. Names are copied with their
// terminator only; the bytes behind it keep what they held. Never fails: a missing or unreadable file
// (looked up ignoring the letter case of its name) gives every default. A processor's code or data length
// outside 0-16384 or 0-256 is clamped into that range so that no region can overflow; the result holds
// one warning per clamped value, naming its section ("PROCESOR_03: DLZKA_KODU 20000 clamped to 16384").
std::vector<std::string> ReadBuilderConfig(const std::filesystem::path& iniPath, ProcessorTable& processors,
                                           PackageDirectory& directory);
// Loads the configuration file, its name's letter case ignored; false with the reason in *error when it
// does not exist or cannot be read.
bool LoadBuilderConfig(const std::filesystem::path& iniPath, IniFile& ini, std::string* error);

std::vector<std::string> ReadBuilderConfig(const IniFile& ini, ProcessorTable& processors,
                                           PackageDirectory& directory);

}  // namespace zv
