/*
 * Exercises the builder's configuration reading end to end: each BuilderConfig test writes an INI
 * text to a temporary file, reads it through ReadBuilderConfig into a processor table and a
 * package directory pre-filled with Stale bytes, and checks names, lengths, flags, computed slot
 * addresses and the returned warnings. The helpers Processor and Slot build sections in the file's
 * format, Place and ExpectPlaces compare a slot's six layout values, and ExpectUnnamed checks what
 * a slot holds when it has no name. The BuilderIniPath tests cover how the file's path is derived
 * and looked up, and the IniFile tests cover the reader's parse rules, its UTF-8 checks and the
 * round trip through IniValueText.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "builder/BuilderConfig.h"
#include "builder/IniFile.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

using namespace std::string_literals;

// What the tables fill the processor table and the directory with before a read, so that a field the
// read forgets, or a byte behind a name's terminator, shows.
constexpr char Stale = 'x';

// One read's results: the two structures the reader fills in place, plus the warnings it returns.
struct Config {
    ProcessorTable processors;
    PackageDirectory directory;
    std::vector<std::string> warnings;

    // Converts the field up to its first NUL, so the string is exactly the name the reader stored
    // and nothing behind its terminator.
    std::string ProcessorName(int i) const { return processors[i].name.data(); }
    std::string SlotName(int slot) const { return directory.name[slot].data(); }
};

// Runs one read of the file at iniPath; a missing or unreadable path is a valid input and yields
// the defaults.
Config Read(const std::filesystem::path& iniPath) {
    Config c;
    // Filling with Stale before the read means a field the reader never writes keeps 'x' bytes and
    // fails the default checks, instead of passing by chance on zeroes.
    std::memset(&c.processors, Stale, sizeof c.processors);
    std::memset(&c.directory, Stale, sizeof c.directory);
    c.warnings = ReadBuilderConfig(iniPath, c.processors, c.directory);
    return c;
}

// Writes the text as the configuration file and reads it; the read happens inside this call, while
// the temporary folder dir still exists.
Config ReadText(std::string_view ini) {
    test::TempDir dir;
    test::WriteFile(dir / "progzv.Ini", ini);
    return Read(dir / "progzv.Ini");
}

// Builds a [PROCESOR_0n] section with MENO, DLZKA_KODU and DLZKA_RAM; the single leading zero fits
// indices 0 to 9, e.g. index 3 gives PROCESOR_03. Further keys can be appended since the text ends
// with a line feed.
std::string Processor(int index, std::string_view name, int codeLength, int dataLength) {
    return "[PROCESOR_0" + std::to_string(index) + "]\nMENO=" + std::string(name) +
           "\nDLZKA_KODU=" + std::to_string(codeLength) + "\nDLZKA_RAM=" + std::to_string(dataLength) + "\n";
}

// Builds a [PROGnn] section with NAZOV and PROCESOR; the caller may append more keys of the same
// section after it.
std::string Slot(int slot, std::string_view name, std::string_view processor) {
    // Pads to two digits, so slot 7 gives PROG07 and slot 17 gives PROG17.
    const std::string number = (slot < 10 ? "0" : "") + std::to_string(slot);
    return "[PROG" + number + "]\nNAZOV=" + std::string(name) + "\nPROCESOR=" + std::string(processor) + "\n";
}

// Expected layout of one slot: its four addresses and the two lengths the reader stores for it.
struct Place {
    int slot;
    std::int32_t codeAddress, dataAddress, configAddress, headerAddress, codeLength, dataLength;
};

// Checks only the listed slots; SCOPED_TRACE labels each failing expectation with its slot number.
void ExpectPlaces(const PackageDirectory& d, const std::vector<Place>& places) {
    for (const Place& p : places) {
        SCOPED_TRACE("slot " + std::to_string(p.slot));
        EXPECT_EQ(d.codeAddress[p.slot], p.codeAddress);
        EXPECT_EQ(d.dataAddress[p.slot], p.dataAddress);
        EXPECT_EQ(d.configAddress[p.slot], p.configAddress);
        EXPECT_EQ(d.headerAddress[p.slot], p.headerAddress);
        EXPECT_EQ(d.codeLength[p.slot], p.codeLength);
        EXPECT_EQ(d.dataLength[p.slot], p.dataLength);
    }
}

// Values of a slot the reader treats as unnamed: kontrola defaults to 1 while the other flags are
// 0, and processor -1 means no processor was matched.
void ExpectUnnamed(const Config& c, int slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_EQ(c.directory.name[slot][0], '\0');
    EXPECT_EQ(c.directory.processor[slot], -1);
    EXPECT_EQ(c.directory.options[slot], 0);
    EXPECT_EQ(c.directory.kalExp[slot], 0);
    EXPECT_EQ(c.directory.kontrola[slot], 1);
    EXPECT_EQ(c.directory.codeLength[slot], 0);
    EXPECT_EQ(c.directory.dataLength[slot], 0);
}

// ---------------------------------------------------------------------------------------------------

TEST(BuilderIniPath, ReplacesOrAppendsTheExtension) {
    struct Case {
        const char* executable;
        const char* ini;
    };
    // Only the file name's last dot counts: a dot in a folder name is ignored, prog.zv.bin loses
    // only .bin, and a name without a dot gets .Ini appended.
    const Case cases[] = {
        {"/opt/zv/ProgZV.exe", "/opt/zv/ProgZV.Ini"},
        {"/opt/zv/progzv", "/opt/zv/progzv.Ini"},
        {"/opt/zv.d/progzv", "/opt/zv.d/progzv.Ini"},
        {"/opt/zv/prog.zv.bin", "/opt/zv/prog.zv.Ini"},
        {"progzv", "progzv.Ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(BuilderIniPath(c.executable), std::filesystem::path(c.ini));
    }
}

// The maker works in the folder of "Hex ZEO"; an installed program's folder is not writable.
TEST(BuilderIniPath, WorkingFolderFirstThenBesideTheExecutable) {
    // Each case lays out files under a fresh temporary folder and says which path the lookup must
    // return.
    struct Case {
        const char* name;
        std::vector<std::string> files;  // below the temporary folder: "work/..." or "bin/..."
        std::string found;               // relative to the working folder, or "bin/..."
    };
    // Lookup in the working folder ignores letter case and returns the name as it stands on disk,
    // relative; a folder of that name is passed over; with no file anywhere the path beside the
    // executable is returned anyway.
    const Case cases[] = {
        {"only in the working folder", {"work/progzv.Ini"}, "progzv.Ini"},
        {"working folder, other letter case", {"work/PROGZV.INI"}, "PROGZV.INI"},
        {"only beside the executable", {"bin/progzv.Ini"}, "bin/progzv.Ini"},
        {"both: the working folder's", {"work/progzv.Ini", "bin/progzv.Ini"}, "progzv.Ini"},
        {"a folder of that name is no file", {"work/progzv.Ini/x", "bin/progzv.Ini"}, "bin/progzv.Ini"},
        {"neither: the place beside the executable", {}, "bin/progzv.Ini"},
    };
    // The working folder is process-wide state, so each case sets it for the lookup and restores
    // it before checking the result.
    const auto previous = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::filesystem::create_directories(dir / "work");
        std::filesystem::create_directories(dir / "bin");
        for (const std::string& file : c.files) {
            std::filesystem::create_directories((dir / file).parent_path());
            // The content does not matter here; only whether a regular file exists at that place.
            test::WriteFile(dir / file, "[PROG00]\n");
        }
        std::filesystem::current_path(dir / "work");
        // The executable path is only used to derive the neighbouring file name; nothing named
        // progzv is created in bin.
        const std::filesystem::path found = LocateBuilderIni(dir / "bin" / "progzv");
        std::filesystem::current_path(previous);
        // A file found in the working folder is expected as a relative path, one beside the
        // executable as an absolute path under the temporary folder.
        EXPECT_EQ(found, c.found.starts_with("bin/") ? dir / c.found : std::filesystem::path(c.found));
    }
}

// A missing path and a folder of that name both count as unreadable, and neither produces a
// warning.
TEST(BuilderConfig, WithoutAReadableFileGivesEveryDefault) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder.Ini");
    for (const auto& path : {dir / "missing.Ini", dir / "folder.Ini"}) {
        SCOPED_TRACE(path.filename().string());
        const Config c = Read(path);
        // Each processor entry gets an empty name, zero lengths and loadType 16.
        for (int i = 0; i < ProcessorCount; ++i) {
            SCOPED_TRACE("processor " + std::to_string(i));
            EXPECT_EQ(c.processors[i].name[0], '\0');
            EXPECT_EQ(c.processors[i].codeLength, 0);
            EXPECT_EQ(c.processors[i].dataLength, 0);
            EXPECT_EQ(c.processors[i].loadType, 16);
        }
        // With no slot taking space, all low slots share the first place; slots 16 to 19 have
        // fixed places, code stepping 0x800, data 0x100, config 0x40 and header 0x30, e.g. slot 17
        // is at code 0x32000 + 0x800 = 0x32800.
        std::vector<Place> places;
        for (int slot = 0; slot < FirstHighSlot; ++slot)
            places.push_back({slot, 0x10000, 0x30000, 0x31000, 0x31400, 0, 0});
        places.push_back({16, 0x32000, 0x31700, 0x31B00, 0x31C00, 0, 0});
        places.push_back({17, 0x32800, 0x31800, 0x31B40, 0x31C30, 0, 0});
        places.push_back({18, 0x33000, 0x31900, 0x31B80, 0x31C60, 0, 0});
        places.push_back({19, 0x33800, 0x31A00, 0x31BC0, 0x31C90, 0, 0});
        ExpectPlaces(c.directory, places);
        for (int slot = 0; slot < SlotCount; ++slot)
            ExpectUnnamed(c, slot);
        EXPECT_TRUE(c.warnings.empty());
    }
}

// Only an upper-case file exists while the path asked for is lower case; the read still finds its
// processor.
TEST(BuilderConfig, FindsTheFileWhateverTheCaseOfItsName) {
    test::TempDir dir;
    test::WriteFile(dir / "PROGZV.INI", Processor(0, "PIC16876", 4096, 256));
    EXPECT_EQ(Read(dir / "progzv.Ini").ProcessorName(0), "PIC16876");
}

// The processor name field holds 19 characters and a terminator; a 20-character name is stored as
// empty, yet the section's lengths and LOAD are still read, LOAD=18 replacing the default 16.
TEST(BuilderConfig, ProcessorNameHasAtMostNineteenCharacters) {
    struct Case {
        const char* name;
        const char* meno;
        const char* expected;
    };
    const Case cases[] = {
        {"19 characters", "PIC16F877A-I/P-0123", "PIC16F877A-I/P-0123"},
        {"20 characters", "PIC16F877A-I/P-01234", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Config config =
            ReadText("[PROCESOR_00]\nMENO="s + c.meno + "\nDLZKA_KODU=100\nDLZKA_RAM=64\nLOAD=18\n");
        EXPECT_EQ(config.ProcessorName(0), c.expected);
        EXPECT_EQ(config.processors[0].codeLength, 100);
        EXPECT_EQ(config.processors[0].dataLength, 64);
        EXPECT_EQ(config.processors[0].loadType, 18);
    }
}

// A slot name fits its 16-byte field with the terminator only at 1 to 15 characters; longer, empty
// or absent names leave every slot default in place.
TEST(BuilderConfig, SlotNameHasOneToFifteenCharacters) {
    struct Case {
        const char* name;
        const char* nazovLine;
        const char* expected;  // nullptr: unnamed
    };
    const Case cases[] = {
        {"15 characters", "NAZOV=ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"16 characters", "NAZOV=ABCDEFGHIJKLMNOP", nullptr},
        {"empty", "NAZOV=", nullptr},
        {"absent", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unnamed slot reads no further key of its section.
        const Config config = ReadText(Processor(0, "PIC16876", 4096, 256) + "[PROG00]\n" + c.nazovLine +
                                       "\nKALIBRUJ=1\nKAL_EXP=1\nKONTROLA=0\nADRESA_BYT=1\n");
        // A nullptr expectation marks the cases where the whole slot must look unnamed.
        if (c.expected == nullptr) {
            ExpectUnnamed(config, 0);
        } else {
            EXPECT_EQ(config.SlotName(0), c.expected);
            EXPECT_EQ(config.directory.processor[0], 0);
            // options combines KALIBRUJ as 1 and ADRESA_BYT as 2, so both set give 3; KAL_EXP does
            // not feed options.
            EXPECT_EQ(config.directory.options[0], 3);
            EXPECT_EQ(config.directory.kontrola[0], 0);
        }
    }
}

// Processors 1 and 2 share a name and processor 3's name starts with a byte above ASCII, for the
// matching cases below.
TEST(BuilderConfig, MatchesTheSlotsProcessorByName) {
    const std::string table = Processor(0, "PIC16F84", 1024, 64) + Processor(1, "PIC16876", 8192, 256) +
                              Processor(2, "PIC16876", 2048, 128) + Processor(3, "\xC8IP", 1024, 0);
    struct Case {
        const char* name;
        std::string ini;
        std::int32_t processor;
    };
    // Matching ignores ASCII letter case only, so a high byte must match exactly; an absent
    // PROCESOR key means PIC16876 and the first equal name wins. The table ends at the first entry
    // without a usable name, whether MENO is missing or too long, so processors behind such a gap
    // are never matched.
    const Case cases[] = {
        {"absent key means PIC16876", table + "[PROG00]\nNAZOV=A\n", 1},
        {"letter case ignored", table + Slot(0, "A", "pic16f84"), 0},
        {"first of two equal names", table + Slot(0, "A", "PIC16876"), 1},
        {"only ASCII letters fold", table + Slot(0, "A", "\xE8IP"), -1},
        {"unknown name", table + Slot(0, "A", "PIC99"), -1},
        {"empty value", table + Slot(0, "A", ""), -1},
        {"section and key names ignore case", "[procesor_00]\nmeno=PIC16876\n[prog00]\nnazov=A\n", 0},
        {"gap at PROCESOR_03 hides the ones behind it",
         Processor(0, "A0", 1, 1) + Processor(1, "A1", 1, 1) + Processor(2, "A2", 1, 1) +
             "[PROCESOR_03]\nDLZKA_KODU=1\n" + Processor(4, "A4", 1, 1) + Slot(0, "A", "A4"),
         -1},
        {"processor before the gap is found",
         Processor(0, "A0", 1, 1) + "[PROCESOR_01]\n" + Processor(2, "A2", 1, 1) + Slot(0, "A", "A0"), 0},
        {"too long a name makes a gap",
         Processor(0, "PIC16F877A-I/P-01234", 1, 1) + Processor(1, "PIC16876", 1, 1) + "[PROG00]\nNAZOV=A\n",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Config config = ReadText(c.ini);
        // Every case names the slot A, so the name is always read and only the processor index
        // varies.
        EXPECT_EQ(config.SlotName(0), "A");
        EXPECT_EQ(config.directory.processor[0], c.processor);
    }
}

// A slot whose processor is not found keeps its name, options and kontrola, but gets zero lengths
// and does not advance the addresses for the slots after it.
TEST(BuilderConfig, SlotWithoutAProcessorKeepsNameAndFlagsButTakesNoSpace) {
    const Config c = ReadText(Processor(0, "P", 4096, 256) + Slot(0, "A", "NONE") +
                              "KALIBRUJ=1\nKONTROLA=0\n" + Slot(1, "B", "P"));
    EXPECT_EQ(c.SlotName(0), "A");
    EXPECT_EQ(c.directory.processor[0], -1);
    EXPECT_EQ(c.directory.options[0], 1);
    EXPECT_EQ(c.directory.kontrola[0], 0);
    // Slot 1's 4096 code words move the next code address by two bytes per word, 0x10000 + 0x2000
    // = 0x12000, while data moves by 0x100, config by 0x40 and header by 0x30.
    ExpectPlaces(c.directory, {{0, 0x10000, 0x30000, 0x31000, 0x31400, 0, 0},
                               {1, 0x10000, 0x30000, 0x31000, 0x31400, 4096, 256},
                               {2, 0x12000, 0x30100, 0x31040, 0x31430, 0, 0}});
}

// Flags are parsed as integers: words such as true or false are no number and leave the default,
// and any non-zero number, negative or hexadecimal included, counts as set.
TEST(BuilderConfig, ReadsSlotFlagsAsIntegers) {
    struct Case {
        const char* name;
        const char* keys;
        int options, kalExp, kontrola;
    };
    const Case cases[] = {
        {"defaults", "", 0, 0, 1},
        {"KONTROLA false is no number", "KONTROLA=false\n", 0, 0, 1},
        {"KONTROLA 0 clears it", "KONTROLA=0\n", 0, 0, 0},
        {"KALIBRUJ true is no number", "KALIBRUJ=true\n", 0, 0, 1},
        {"KALIBRUJ and ADRESA_BYT", "KALIBRUJ=1\nADRESA_BYT=1\n", 3, 0, 1},
        {"ADRESA_BYT alone", "ADRESA_BYT=1\n", 2, 0, 1},
        {"any non-zero is true", "KALIBRUJ=-7\nKAL_EXP=$10\nADRESA_BYT=0x2\n", 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Config config = ReadText(Processor(0, "PIC16876", 1, 1) + "[PROG00]\nNAZOV=A\n" + c.keys);
        EXPECT_EQ(config.directory.options[0], c.options);
        EXPECT_EQ(config.directory.kalExp[0], c.kalExp);
        EXPECT_EQ(config.directory.kontrola[0], c.kontrola);
    }
}

// Decimal, 0x or 0X hexadecimal and $ hexadecimal are accepted, a sign only before decimal, blanks
// and one pair of quotes removed, a leading zero not octal. Decimal must fit a signed 32-bit
// value, while hexadecimal up to 32 significant bits wraps into it, so $FFFFFFFF reads as -1;
// anything else, trailing text included, keeps the default.
TEST(BuilderConfig, ReadsIntegersAsTheIniReaderTakesThem) {
    struct Case {
        const char* text;
        std::int32_t value;  // 16, the default of LOAD, when the text is no integer
    };
    const Case cases[] = {
        {"18", 18},
        {"+18", 18},
        {"-18", -18},
        {"018", 18},
        {"0x12", 18},
        {"0X12", 18},
        {"$12", 18},
        {"$fF", 255},
        {"0x0000000012", 18},
        {"\"0x12\"", 18},
        {"  18  ", 18},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"0x80000000", -2147483647 - 1},
        {"2147483648", 16},
        {"-2147483649", 16},
        {"99999999999999999999", 16},
        {"$100000000", 16},
        {"0x", 16},
        {"$", 16},
        {"-", 16},
        {"", 16},
        {"0x1G", 16},
        {"-$12", 16},
        {"0x-12", 16},
        {"$ 12", 16},
        {"1 8", 16},
        {"18 ; comment", 16},
        {"1.5", 16},
        {"1e3", 16},
        {"false", 16},
        {"true", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("LOAD="s + c.text);
        // Only LOAD is set in the section, so its default 16 shows every rejected text.
        EXPECT_EQ(ReadText("[PROCESOR_00]\nLOAD="s + c.text + "\n").processors[0].loadType, c.value);
    }
}

// Lengths are clamped to 0..16384 code words and 0..256 data bytes; each clamp adds one warning
// naming the section, key, value read and limit, and a value exactly at a limit gives none.
TEST(BuilderConfig, ClampsLengthsIntoTheSlotRegions) {
    struct Case {
        const char* keys;
        std::int32_t codeLength, dataLength;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"DLZKA_KODU=16384\nDLZKA_RAM=256\n", 16384, 256, {}},
        {"DLZKA_KODU=20000\n", 16384, 0, {"PROCESOR_03: DLZKA_KODU 20000 clamped to 16384"}},
        {"DLZKA_KODU=-1\n", 0, 0, {"PROCESOR_03: DLZKA_KODU -1 clamped to 0"}},
        {"DLZKA_RAM=257\n", 0, 256, {"PROCESOR_03: DLZKA_RAM 257 clamped to 256"}},
        {"DLZKA_RAM=$FFFFFFFF\n", 0, 0, {"PROCESOR_03: DLZKA_RAM -1 clamped to 0"}},
        {"DLZKA_KODU=0x7FFFFFFF\nDLZKA_RAM=-2147483648\n",
         16384,
         0,
         {"PROCESOR_03: DLZKA_KODU 2147483647 clamped to 16384",
          "PROCESOR_03: DLZKA_RAM -2147483648 clamped to 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // PROCESOR_03's lengths are read and clamped although no sections 00 to 02 exist.
        const Config config = ReadText("[PROCESOR_03]\nMENO=BIG\n"s + c.keys);
        EXPECT_EQ(config.processors[3].codeLength, c.codeLength);
        EXPECT_EQ(config.processors[3].dataLength, c.dataLength);
        EXPECT_EQ(config.warnings, c.warnings);
    }
}

// Placement uses the clamped 16384 words: slot 1 starts at 0x10000 + 2 × 16384 = 0x18000 and slot
// 2 at 0x20000, and each clamp warns once although two slots use the processor.
TEST(BuilderConfig, PlacesSlotsByTheClampedLengths) {
    const Config c = ReadText("[PROCESOR_00]\nMENO=BIG\nDLZKA_KODU=99999\nDLZKA_RAM=999\n" +
                              Slot(0, "A", "BIG") + Slot(1, "B", "BIG"));
    ExpectPlaces(c.directory, {{0, 0x10000, 0x30000, 0x31000, 0x31400, 16384, 256},
                               {1, 0x18000, 0x30100, 0x31040, 0x31430, 16384, 256},
                               {2, 0x20000, 0x30200, 0x31080, 0x31460, 0, 0}});
    EXPECT_EQ(c.warnings, (std::vector<std::string>{"PROCESOR_00: DLZKA_KODU 99999 clamped to 16384",
                                                    "PROCESOR_00: DLZKA_RAM 999 clamped to 256"}));
}

// With all twenty slots filled, low slots step from 0x10000 by 0x2000 each, and slots 16 to 19
// keep their fixed places and a code length of 1024 rather than the processor's 4096.
TEST(BuilderConfig, PacksTwentyFullSlots) {
    std::string ini = Processor(0, "PIC16876", 4096, 256);
    for (int slot = 0; slot < SlotCount; ++slot)
        ini += Slot(slot, "S" + std::to_string(slot), "PIC16876");
    const Config c = ReadText(ini);
    ExpectPlaces(c.directory, {
                                  {0, 0x10000, 0x30000, 0x31000, 0x31400, 4096, 256},
                                  {1, 0x12000, 0x30100, 0x31040, 0x31430, 4096, 256},
                                  {2, 0x14000, 0x30200, 0x31080, 0x31460, 4096, 256},
                                  {3, 0x16000, 0x30300, 0x310C0, 0x31490, 4096, 256},
                                  {4, 0x18000, 0x30400, 0x31100, 0x314C0, 4096, 256},
                                  {5, 0x1A000, 0x30500, 0x31140, 0x314F0, 4096, 256},
                                  {6, 0x1C000, 0x30600, 0x31180, 0x31520, 4096, 256},
                                  {7, 0x1E000, 0x30700, 0x311C0, 0x31550, 4096, 256},
                                  {8, 0x20000, 0x30800, 0x31200, 0x31580, 4096, 256},
                                  {9, 0x22000, 0x30900, 0x31240, 0x315B0, 4096, 256},
                                  {10, 0x24000, 0x30A00, 0x31280, 0x315E0, 4096, 256},
                                  {11, 0x26000, 0x30B00, 0x312C0, 0x31610, 4096, 256},
                                  {12, 0x28000, 0x30C00, 0x31300, 0x31640, 4096, 256},
                                  {13, 0x2A000, 0x30D00, 0x31340, 0x31670, 4096, 256},
                                  {14, 0x2C000, 0x30E00, 0x31380, 0x316A0, 4096, 256},
                                  {15, 0x2E000, 0x30F00, 0x313C0, 0x316D0, 4096, 256},
                                  {16, 0x32000, 0x31700, 0x31B00, 0x31C00, 1024, 256},
                                  {17, 0x32800, 0x31800, 0x31B40, 0x31C30, 1024, 256},
                                  {18, 0x33000, 0x31900, 0x31B80, 0x31C60, 1024, 256},
                                  {19, 0x33800, 0x31A00, 0x31BC0, 0x31C90, 1024, 256},
                              });
}

// Unnamed slots 1 and 4 to 15 carry the place the next used slot takes, with zero lengths; SMALL's
// 128 data bytes still advance the data address by a full 0x100.
TEST(BuilderConfig, SlotsWithoutAProcessorCarryTheNextPlaces) {
    const Config c = ReadText(Processor(0, "BIG", 8192, 256) + Processor(1, "SMALL", 2048, 128) +
                              Slot(0, "A", "BIG") + Slot(2, "C", "SMALL") + Slot(3, "D", "SMALL"));
    ExpectPlaces(c.directory, {
                                  {0, 0x10000, 0x30000, 0x31000, 0x31400, 8192, 256},
                                  {1, 0x14000, 0x30100, 0x31040, 0x31430, 0, 0},
                                  {2, 0x14000, 0x30100, 0x31040, 0x31430, 2048, 128},
                                  {3, 0x15000, 0x30200, 0x31080, 0x31460, 2048, 128},
                                  {4, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {5, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {6, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {7, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {8, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {9, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {10, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {11, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {12, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {13, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {14, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {15, 0x16000, 0x30300, 0x310C0, 0x31490, 0, 0},
                                  {16, 0x32000, 0x31700, 0x31B00, 0x31C00, 0, 0},
                                  {17, 0x32800, 0x31800, 0x31B40, 0x31C30, 0, 0},
                                  {18, 0x33000, 0x31900, 0x31B80, 0x31C60, 0, 0},
                                  {19, 0x33800, 0x31A00, 0x31BC0, 0x31C90, 0, 0},
                              });
}

// High slots keep their fixed places whatever the low slots use; a named high slot gets code
// length 1024 whether its processor has 8192 or 16 words, and the processor's data length, 200 or
// 0.
TEST(BuilderConfig, HighSlotsHaveFixedPlacesAndCodeLength) {
    const Config c = ReadText(Processor(0, "BIG", 8192, 200) + Processor(1, "TINY", 16, 0) +
                              Slot(0, "A", "BIG") + Slot(17, "R", "BIG") + Slot(19, "T", "TINY"));
    ExpectPlaces(c.directory, {{16, 0x32000, 0x31700, 0x31B00, 0x31C00, 0, 0},
                               {17, 0x32800, 0x31800, 0x31B40, 0x31C30, 1024, 200},
                               {18, 0x33000, 0x31900, 0x31B80, 0x31C60, 0, 0},
                               {19, 0x33800, 0x31A00, 0x31BC0, 0x31C90, 1024, 0}});
}

// A name is copied up to and including its terminator and no further; a rejected name, or an entry
// with no section at all, gets only a NUL in its first byte, leaving the Stale bytes behind it.
TEST(BuilderConfig, KeepsTheBytesBehindANamesTerminator) {
    const Config c = ReadText(Processor(0, "PIC", 1, 1) + Processor(1, "PIC16F877A-I/P-01234", 1, 1) +
                              Slot(0, "AB", "PIC") + Slot(1, "ABCDEFGHIJKLMNOP", "PIC"));
    // Copies the whole fixed-size field, NUL bytes included, so the comparison sees what lies
    // behind the terminator.
    const auto bytes = [](const auto& field) { return std::string(field.data(), field.size()); };
    EXPECT_EQ(bytes(c.processors[0].name), "PIC\0"s + std::string(16, Stale));
    EXPECT_EQ(bytes(c.processors[1].name), "\0"s + std::string(19, Stale));
    EXPECT_EQ(bytes(c.processors[2].name), "\0"s + std::string(19, Stale));
    EXPECT_EQ(bytes(c.directory.name[0]), "AB\0"s + std::string(13, Stale));
    EXPECT_EQ(bytes(c.directory.name[1]), "\0"s + std::string(15, Stale));
    EXPECT_EQ(bytes(c.directory.name[2]), "\0"s + std::string(15, Stale));
}

// Whatever the file holds, the reader falls back to defaults key by key, warns only on clamps, and
// keeps every name terminated and every slot length within its limits.
TEST(BuilderConfig, BadFilesGiveDefaultsAndStayWithinTheFields) {
    const std::string megabyte(1 << 20, 'x');
    std::string junk;  // every byte value, NUL bytes and line ends among them, but no "[" at a line's start
    // Because 37 is odd, i * 37 + 11 runs through all 256 byte values sixteen times in 4096 steps;
    // each '[' becomes NUL, so the junk can open no section.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 37 + 11) % 256 == '[' ? 0 : (i * 37 + 11) % 256);
    struct Case {
        const char* name;
        std::string ini;
        std::string processor;  // processor 0's name
        std::int32_t codeLength, dataLength, loadType;
        std::string slot;  // slot 0's name
        std::int32_t slotProcessor;
        // Only the clamping case expects warnings; the others take the empty default.
        std::vector<std::string> warnings = {};
    };
    const std::string pic = "[PROCESOR_00]\nMENO=PIC\n";
    // Values beyond 32 bits are no number and give the default without a warning, unlike
    // 2147483647, which is clamped. A NUL ends a value, so DLZKA_KODU=12 and NAZOV=A survive the
    // junk, while MENO=\0Y reads as empty. A slot without PROCESOR asks for PIC16876, absent from
    // these tables, hence -1.
    const std::vector<Case> cases = {
        {"huge lengths are no numbers", pic + "DLZKA_KODU=99999999999\nDLZKA_RAM=-99999999999\n", "PIC", 0, 0,
         16, "", -1},
        {"huge hexadecimal lengths", pic + "DLZKA_KODU=$FFFFFFFFFF\nDLZKA_RAM=0x123456789\n", "PIC", 0, 0, 16,
         "", -1},
        {"a huge load type", pic + "LOAD=99999999999\n", "PIC", 0, 0, 16, "", -1},
        {"huge flags", pic + "[PROG00]\nNAZOV=A\nPROCESOR=PIC\nKALIBRUJ=99999999999\nKONTROLA=99999999999\n",
         "PIC", 0, 0, 16, "A", 0},
        {"the largest lengths are clamped",
         pic + "DLZKA_KODU=2147483647\nDLZKA_RAM=2147483647\n",
         "PIC",
         16384,
         256,
         16,
         "",
         -1,
         {"PROCESOR_00: DLZKA_KODU 2147483647 clamped to 16384",
          "PROCESOR_00: DLZKA_RAM 2147483647 clamped to 256"}},
        {"no processor sections", "[PROG00]\nNAZOV=A\n", "", 0, 0, 16, "A", -1},
        {"no slot sections", pic + "DLZKA_KODU=100\n", "PIC", 100, 0, 16, "", -1},
        {"sections without keys", "[PROCESOR_00]\n[PROG00]\n", "", 0, 0, 16, "", -1},
        {"an empty file", "", "", 0, 0, 16, "", -1},
        {"binary junk", junk, "", 0, 0, 16, "", -1},
        {"binary junk around good sections",
         junk + "\n" + pic + "DLZKA_KODU=12\0"s + junk + "\n[PROG00]\nNAZOV=A\0\1\2\n"s + junk, "PIC", 12, 0,
         16, "A", -1},
        {"NUL bytes in names", "[PROCESOR\0_00]\nMENO=PIC\n[PROCESOR_00]\nME\0NO=X\nMENO=\0Y\n"s, "", 0, 0,
         16, "", -1},
        {"a line of a megabyte without an equals sign", pic + megabyte + "\nDLZKA_KODU=7\n", "PIC", 7, 0, 16,
         "", -1},
        {"a processor name of a megabyte", "[PROCESOR_00]\nMENO=" + megabyte + "\n", "", 0, 0, 16, "", -1},
        {"a slot name of a megabyte", pic + "[PROG00]\nNAZOV=" + megabyte + "\n", "PIC", 0, 0, 16, "", -1},
        {"a number of a megabyte", pic + "DLZKA_KODU=" + std::string(1 << 20, '9') + "\n", "PIC", 0, 0, 16,
         "", -1},
        {"a section name of a megabyte", "[" + megabyte + "]\nMENO=X\n" + pic, "PIC", 0, 0, 16, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Config config = ReadText(c.ini);
        EXPECT_EQ(config.ProcessorName(0), c.processor);
        EXPECT_EQ(config.processors[0].codeLength, c.codeLength);
        EXPECT_EQ(config.processors[0].dataLength, c.dataLength);
        EXPECT_EQ(config.processors[0].loadType, c.loadType);
        EXPECT_EQ(config.SlotName(0), c.slot);
        EXPECT_EQ(config.directory.processor[0], c.slotProcessor);
        EXPECT_EQ(config.warnings, c.warnings);
        // Every name is terminated inside its field, whatever the file held.
        for (int i = 0; i < ProcessorCount; ++i)
            EXPECT_LT(strnlen(config.processors[i].name.data(), 20), 20u);
        for (int k = 0; k < SlotCount; ++k) {
            EXPECT_LT(strnlen(config.directory.name[k].data(), 16), 16u);
            // Slot lengths must stay within the per-slot limits the clamping enforces.
            EXPECT_GE(config.directory.codeLength[k], 0);
            EXPECT_LE(config.directory.codeLength[k], CodeWordsPerSlot);
            EXPECT_GE(config.directory.dataLength[k], 0);
            EXPECT_LE(config.directory.dataLength[k], DataBytesPerSlot);
        }
    }
}

// ---------------------------------------------------------------------------------------------------

// The names go to the package and the Dorvat in code page 1250; a UTF-8 file must fit it. The error names
// the line (CR LF, CR or LF ending each), the section and key, and the character to look for.
TEST(IniFile, Utf8TextCode1250CannotHoldIsAnErrorNamingLineKeyAndCharacter) {
    struct Case {
        std::string text, error;
    };
    const std::string notCp1250 = ", which code page 1250 cannot hold";
    const Case cases[] = {
        {"\xEF\xBB\xBF[PROG03]\nNAZOV=\xD0\xAF\n",
         "line 2: [PROG03] NAZOV: holds \"\xD0\xAF\" (U+042F)" + notCp1250},
        {"\xEF\xBB\xBF[PROG03]\r\nNAZOV=OK\r\n\r\n[PROG04]\r\nNAZOV=K\xC3\xB8\r\n",
         "line 5: [PROG04] NAZOV: holds \"\xC3\xB8\" (U+00F8)" + notCp1250},
        {"\xEF\xBB\xBF; \xE2\x82\xAC\r[PROG03]\rNAZOV=\xE2\x86\x92\r",
         "line 3: [PROG03] NAZOV: holds \"\xE2\x86\x92\" (U+2192)" + notCp1250},
        {"\xEF\xBB\xBF[PROG05]\nNAZOV=\xC5\n",
         "line 2: [PROG05] NAZOV: holds the byte 0xC5, which is no UTF-8"},
        {"\xEF\xBB\xBF[PROG05]\nNAZOV=A\xC5(\n",
         "line 2: [PROG05] NAZOV: holds the byte 0xC5, which is no UTF-8"},
        {"\xEF\xBB\xBF[PRO\xD0\xAF]\nNAZOV=A\n",
         "line 1: [PRO\xD0\xAF]: holds \"\xD0\xAF\" (U+042F)" + notCp1250},
        {"\xEF\xBB\xBF[PROG06]\nNAZOV=\xF0\x9F\x94\xA5\n",
         "line 2: [PROG06] NAZOV: holds \"\xF0\x9F\x94\xA5\" (U+1F525)" + notCp1250},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        test::WriteFile(dir / "progzv.Ini", c.text);
        // A fresh reader for each case, so nothing from the previous load carries over.
        IniFile ini;
        std::string error;
        // Load fails and fills error; the message is prefixed with the path and ends with a note
        // on the byte order mark.
        EXPECT_FALSE(ini.Load(dir / "progzv.Ini", &error));
        EXPECT_EQ(error, (dir / "progzv.Ini").string() + ": " + c.error +
                             " (the file is UTF-8, as its byte order mark says)");
    }
}

// Keys and values are trimmed, the first of duplicate keys wins and a later section of the same
// name is ignored, only whole lines starting with ';' are comments, one pair of matching quotes
// around a value is removed, a NUL ends a value, and UTF-8 is converted to code page 1250 only
// after a byte order mark.
TEST(IniFile, ReadsAsThePrivateProfileReaderDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> value;  // of key K in section S
    };
    const Case cases[] = {
        {"plain", "[S]\nK=v\n", "v"},
        {"white space around key and value", "[S]\n \t K \t=\t v w \t\n", "v w"},
        {"CR LF line ends", "[S]\r\nK=v\r\n", "v"},
        {"CR line ends", "[S]\rA=1\rK=v\r", "v"},
        {"mixed line ends", "[S]\rA=1\nB=2\r\nK=v", "v"},
        {"no line end at the end", "[S]\nK=v", "v"},
        {"empty value is present", "[S]\nK=\n", ""},
        {"equals sign in the value", "[S]\nK=a=b\n", "a=b"},
        {"comment line", "[S]\n;K=v\n", std::nullopt},
        {"indented comment line", "[S]\n  ; K=v\n", std::nullopt},
        {"no inline comments", "[S]\nK=1 ; one\n", "1 ; one"},
        {"double quotes removed", "[S]\nK=\" v \"\n", " v "},
        {"single quotes removed", "[S]\nK='v'\n", "v"},
        {"empty quotes", "[S]\nK=\"\"\n", ""},
        {"unmatched quotes kept", "[S]\nK=\"v'\n", "\"v'"},
        {"opening quote alone kept", "[S]\nK=\"v\n", "\"v"},
        {"lone quote kept", "[S]\nK=\"\n", "\""},
        {"names ignore case", "[s]\nk=v\n", "v"},
        {"first key wins", "[S]\nK=1\nk=2\n", "1"},
        {"first section wins", "[S]\nA=1\n[s]\nK=2\n", std::nullopt},
        {"line without equals sign ignored", "[S]\nK\nK=v\n", "v"},
        {"key before any section ignored", "K=v\n[S]\n", std::nullopt},
        {"section name ends at the last bracket", "[S] ; note\nK=v\n", "v"},
        {"blanks inside brackets belong to the name", "[ S ]\nK=v\n", std::nullopt},
        {"value ends at a NUL byte", "[S]\nK=ab\0cd\n"s, "ab"},
        {"UTF-8 byte order mark skipped", "\xEF\xBB\xBF[S]\nK=v\n", "v"},
        {"code page 1250 as it stands", "[S]\nK=KOTOL\x8A\n", "KOTOL\x8A"},
        {"UTF-8 after a byte order mark becomes code page 1250",
         "\xEF\xBB\xBF[S]\nK=KOTOL\xC5\xA0 \xC4\x8D\n", "KOTOL\x8A \xE8"},
        {"UTF-8 without a byte order mark is code page 1250", "[S]\nK=KOTOL\xC5\xA0\n", "KOTOL\xC5\xA0"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir / "case.ini", c.text);
        IniFile ini;
        // ASSERT stops the case on a failed load, since Value would then tell nothing about the
        // parse.
        ASSERT_TRUE(ini.Load(dir / "case.ini"));
        EXPECT_EQ(ini.Value("S", "K"), c.value);
    }
}

// A value goes into a configuration file as the writer puts it and comes back from the reader as it was;
// one that no line can carry is refused. Code page 1250's letters stand as they are: "\x8A" is Š, "\xE8"
// č, "\x9D" ť, "\xBE" ľ, and "\xA0", the no-break space, is no blank to the reader.
TEST(IniFile, GivesBackEveryValueItsWriterWrites) {
    struct Case {
        const char* name;
        std::string value;
        std::optional<std::string> written;  // after "K="
    };
    // The writer quotes a value that begins or ends with a space, tab or Ctrl-Z, or begins and
    // ends with a quote, so trimming and quote removal give it back; it refuses LF, CR and NUL,
    // which would end the line or the value.
    const Case cases[] = {
        {"plain", "PIC16F84", "PIC16F84"},
        {"spaces inside", "a b  c", "a b  c"},
        {"space at the start", " v", "\" v\""},
        {"spaces at both ends", "  v  ", "\"  v  \""},
        {"tab at the end", "v\t", "\"v\t\""},
        {"Ctrl-Z at the end", "v\x1A", "\"v\x1A\""},
        {"nothing but a space", " ", "\" \""},
        {"empty", "", ""},
        {"semicolon first", ";v", ";v"},
        {"semicolons", "a ; b;", "a ; b;"},
        {"equals signs", "=a=b=", "=a=b="},
        {"in double quotes", "\"v\"", "\"\"v\"\""},
        {"in single quotes", "'v'", "\"'v'\""},
        {"two quotes", "\"\"", "\"\"\"\""},
        {"unmatched quotes", "\"v'", "\"v'"},
        {"a quote and a space", "\" ", "\"\" \""},
        {"Slovak letters", "Kotol \x8A\x9D\xBE \xE8", "Kotol \x8A\x9D\xBE \xE8"},
        {"Slovak letters and spaces at the ends", " \x8Atr\xE8 ", "\" \x8Atr\xE8 \""},
        {"no-break space at the ends", "\xA0v\xA0", "\xA0v\xA0"},
        {"line feed", "a\nb", std::nullopt},
        {"carriage return", "a\r", std::nullopt},
        {"NUL byte", "a\0b"s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt means no line can carry the value, so the round trip is skipped.
        const std::optional<std::string> written = IniValueText(c.value);
        EXPECT_EQ(written, c.written);
        if (!written) continue;
        IniFile ini;
        // The L key behind K checks that the written value ends on its own line and does not take
        // in the next one.
        ini.Parse("[S]\r\nK=" + *written + "\r\nL=next\r\n");
        EXPECT_EQ(ini.Value("S", "K"), c.value);
        EXPECT_EQ(ini.Value("S", "L"), "next");
    }
}

}  // namespace
}  // namespace zv
