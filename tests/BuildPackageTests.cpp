/*
 * Drives BuildPackage on a workspace made in a temporary folder: a configuration file, a HEX
 * folder and the package path. The Workspace fixture writes those files, runs a build, and reloads
 * the written package through LoadPackage. Tests can then compare header bytes, flags and CRCs as
 * a loader sees them. Failure cases first write a "previous package" and then require it unchanged
 * byte for byte, with the folder's listing as before, so a failed build leaves no partial output.
 * The fixture's image, directory and builder state carry over from one build to the next within a
 * test.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "builder/BuildPackage.h"
#include "image/PackageFile.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

// A workspace in a temporary folder: the configuration and "Hex ZEO".
class Workspace : public testing::Test {
protected:
    void Ini(const std::string& text) { test::WriteFile(dir_ / "progzv.Ini", text); }
    // Creates the HEX folder spelled "Hex ZEO", while Build looks it up as "hex zeo", so every
    // test also relies on letter case being ignored.
    void Hex(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(dir_ / "Hex ZEO");
        test::WriteFile(dir_.Path() / "Hex ZEO" / name, text);
    }
    // Sets the access and modification times to noon local time on the given date. With tm_isdst =
    // -1, mktime decides on daylight saving itself, and noon keeps that hour from moving the time
    // into another day. The build writes this date into a slot's title.
    void Touch(const std::string& name, int day, int month, int year) {
        std::tm local{};
        local.tm_mday = day;
        local.tm_mon = month - 1;
        local.tm_year = year - 1900;
        local.tm_hour = 12;
        local.tm_isdst = -1;
        const timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        ASSERT_EQ(utimes((dir_.Path() / "Hex ZEO" / name).c_str(), times), 0);
    }
    // Always reads progzv.Ini and the HEX folder spelled "hex zeo", and writes Fw_Zv410k.bin in
    // the temporary folder through the fixture's image, directory and state_.
    BuildReport Build() {
        RandomBytes random(3);
        return BuildPackage({dir_ / "progzv.Ini", dir_ / "hex zeo", dir_ / "Fw_Zv410k.bin"}, *package_.image,
                            *package_.directory, state_, random);
    }
    PackageLoad Load(test::Package& into) {
        InputFile file;
        EXPECT_TRUE(file.Open(dir_ / "Fw_Zv410k.bin"));
        return LoadPackage(file, *into.image, *into.directory);
    }
    // Lists only the folder's top level, sorted, so a listing taken before and after a build shows
    // any file the build left behind.
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    test::Package package_ = test::MixedFullPackage(1);  // whatever an earlier package left
    BuilderState state_;
};

// A single processor section for PROCESOR_00. A slot that names no PROCESOR gets this processor:
// slot 0 in HeaderCarriesProcessorTitleFlagsAndCrc names none and carries PIC16876.
constexpr const char* Pic16 = "[PROCESOR_00]\nMENO=PIC16876\nDLZKA_KODU=8192\nDLZKA_RAM=256\nLOAD=16\n";
// The Intel HEX end-of-file record alone: a file that is read and holds no data.
constexpr const char* EndRecord = ":00000001FF\n";

// A package without a compiled slot is rejected by every loader: writing it would replace a good one.
TEST_F(Workspace, WritesNothingUnlessASlotCompiles) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        BuildStatus status;
        std::string error;  // below the temporary folder
    };
    // Slots 0 and 16 are named A and B, so the cases that lack only the configuration or only the
    // folder still have named slots.
    const std::string named = std::string(Pic16) + "[PROG00]\nNAZOV=A\n[PROG16]\nNAZOV=B\n";
    const Case cases[] = {
        {"no configuration", [this] { Hex("A.hex", EndRecord); }, BuildStatus::NoConfig,
         "progzv.Ini: No such file or directory"},
        {"no HEX folder", [&] { Ini(named); }, BuildStatus::NoHexFolder,
         "hex zeo: No such file or directory"},
        {"a file where the HEX folder should be",
         [&] {
             Ini(named);
             test::WriteFile(dir_ / "Hex ZEO", "x");
         },
         BuildStatus::NoHexFolder, "hex zeo: Not a directory"},
        {"a HEX folder link that leads nowhere",
         [&] {
             Ini(named);
             std::filesystem::create_directory_symlink(dir_ / "gone", dir_ / "Hex ZEO");
         },
         BuildStatus::NoHexFolder, "hex zeo: No such file or directory"},
        {"a HEX folder that is a loop of links",
         [&] {
             Ini(named);
             std::filesystem::create_directory_symlink(dir_ / "other", dir_ / "Hex ZEO");
             std::filesystem::create_directory_symlink(dir_ / "Hex ZEO", dir_ / "other");
         },
         BuildStatus::NoHexFolder, "hex zeo: Too many levels of symbolic links"},
        {"no HEX file for any named slot",
         [&] {
             Ini(named);
             Hex("OTHER.hex", EndRecord);
         },
         BuildStatus::NothingCompiled, ""},
        {"no slot named",
         [this] {
             Ini(Pic16);
             Hex("A.hex", EndRecord);
         },
         BuildStatus::NothingCompiled, ""},
        // Eight slots of 16384 words: the eighth one's code would lie over the first one's data.
        {"code past the space for code",
         [this] {
             std::string ini = "[PROCESOR_00]\nMENO=PIC18F452\nDLZKA_KODU=16384\nDLZKA_RAM=256\nLOAD=16\n";
             for (char slot = '0'; slot <= '7'; ++slot)
                 ini += std::string("[PROG0") + slot + "]\nNAZOV=" + char('A' + slot - '0') +
                        "\nPROCESOR=PIC18F452\n";
             Ini(ini);
             // Only slots 0 and 7 get files, the two whose regions collide.
             Hex("A.hex", EndRecord);
             Hex("H.hex", EndRecord);
         },
         BuildStatus::Unloadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, links included.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
            std::filesystem::remove_all(entry.path());
        c.prepare();
        // Written after prepare, so the listing taken before includes it, and the checks below
        // show it was neither replaced nor removed.
        test::WriteFile(dir_ / "Fw_Zv410k.bin", "previous package");
        const auto before = Entries();
        const BuildReport report = Build();
        EXPECT_EQ(report.status, c.status);
        if (!c.error.empty()) {
            // The error carries the path Build was given, spelled "hex zeo", not the folder's
            // spelling on disk.
            EXPECT_EQ(report.error, (dir_ / c.error).string());
        }
        if (c.status == BuildStatus::Unloadable) {
            EXPECT_NE(report.error.find("the upload would write slot 7's code"), std::string::npos)
                << report.error;
        }
        const auto previous = test::ReadFile(dir_ / "Fw_Zv410k.bin");
        EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous package");
        EXPECT_EQ(Entries(), before);
    }
}

// The folder's letter case is ignored however it is written, with or without a separator at its end.
TEST_F(Workspace, FindsTheHexFolderHoweverItIsWritten) {
    Ini(std::string(Pic16) + "[PROG00]\nNAZOV=A\n");
    Hex("A.hex", EndRecord);
    // Letter case, a trailing separator, a doubled separator and a final "." all lead to the same
    // folder.
    for (const std::string_view spelling : {"Hex ZEO", "hex zeo", "HEX ZEO/", "hex zeo//", "Hex ZEO/."}) {
        SCOPED_TRACE(spelling);
        RandomBytes random(3);
        const BuildReport report =
            BuildPackage({dir_ / "progzv.Ini", dir_.Path() / spelling, dir_ / "Fw_Zv410k.bin"},
                         *package_.image, *package_.directory, state_, random);
        ASSERT_TRUE(report.Ok()) << report.error;
        // The file is reported under the folder's name on disk, whatever spelling was given.
        EXPECT_EQ(report.hexFiles[0], dir_.Path() / "Hex ZEO" / "A.hex");
    }
}

TEST_F(Workspace, HeaderCarriesProcessorTitleFlagsAndCrc) {
    Ini(std::string(Pic16) +
        "[PROCESOR_01]\nMENO=PIC18F4550XYZ\nDLZKA_KODU=0\nDLZKA_RAM=0\nLOAD=16\n"
        "[PROG00]\nNAZOV=TEST\nKALIBRUJ=1\nKAL_EXP=1\nADRESA_BYT=1\n"
        "[PROG03]\nNAZOV=ABC\nPROCESOR=PIC18F4550XYZ\nKONTROLA=0\n"
        "[PROG04]\nNAZOV=ELEVENCHARS\n");
    // Program word 0, configuration word 7 and data bytes 0 and 1; the rest keeps the buffers' fill.
    Hex("TEST.hex", ":020000000528D1\n:02400E00F23F7F\n:044200001200340074\n" + std::string(EndRecord));
    Hex("abc.HEX", EndRecord);
    Hex("ELEVENCHARS.hex", EndRecord);
    // The dates appear in the titles as ddmmyy: 7 March 2009 gives 070309, and 22 December 2009
    // gives 221209.
    Touch("TEST.hex", 7, 3, 2009);
    Touch("abc.HEX", 22, 12, 2009);
    Touch("ELEVENCHARS.hex", 1, 1, 2010);
    const BuildReport report = Build();
    ASSERT_TRUE(report.Ok()) << report.error;
    test::Package p;
    const PackageLoad load = Load(p);
    ASSERT_TRUE(load.Ready()) << DescribeLoad(load);
    // The three valid slots are 0, 3 and 4. abc.HEX serves the slot named ABC despite its letter
    // case.
    EXPECT_EQ(load.validSlots, 3);

    const SlotHeader& test = p.image->headerRegion[0];
    const auto bytes = test.Bytes();
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[2]), 9), std::string("PIC16876\0", 9));
    EXPECT_EQ(bytes[11], 0x90);
    // The title is the name padded with spaces to ten characters, then the date, then a
    // terminator: "TEST" plus six spaces plus "070309" plus NUL makes 17 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[12]), 17),
              std::string("TEST      070309\0", 17));
    // Slot 0 sets no KONTROLA yet has FlagKontrola, while KONTROLA=0 clears it in slot 3: the flag
    // is on unless turned off.
    EXPECT_EQ(test.flags & 0x1F, FlagKalibruj | FlagKalExp | FlagKontrola | FlagAdresaByt);
    EXPECT_EQ(test.codeAddress, 0x10000);
    EXPECT_EQ(test.dataAddress, 0x30000);
    EXPECT_EQ(p.image->codeRegion[0][0], 0x2805);
    EXPECT_EQ(p.image->codeRegion[0][1], 0x3FFF);  // the fill of a word-dialect program
    EXPECT_EQ(report.slotCrc[0], test.crc);
    // Computed apart from this program (Python's binascii.crc_hqx, which is CRC-16/XMODEM) over the
    // 8192 program words 0x2805, 0x3FFF... low byte first, the 256 data bytes 0x12, 0x34, 0xFF... and
    // the 32 configuration words, 0xFFFF but word 7 = 0x3FF2.
    EXPECT_EQ(test.crc, 0x78AC);
    // Recomputing from the loaded image gives the header's value, so the CRC matches the contents
    // after the write and the load.
    EXPECT_EQ(SlotCrc(*p.image, 0, 8192, 256), 0x78AC);

    // A processor name of twelve characters keeps nine and no terminator; lengths 0 and an unnamed
    // configuration give the CRC of 64 bytes 0xFF.
    const SlotHeader& blank = p.image->headerRegion[3];
    EXPECT_EQ(std::string(blank.processorName.data(), 9), "PIC18F455");
    EXPECT_EQ(blank.titleMarker, 0x90);
    EXPECT_EQ(std::string(blank.title.data()), "ABC       221209");
    EXPECT_EQ(blank.flags & 0x1F, 0);
    EXPECT_EQ(blank.crc, 0x278E);
    // The CRC is stored low byte first in header bytes 30 and 31: 0x278E becomes 0x8E, 0x27.
    EXPECT_EQ(blank.Bytes()[30], 0x8E);
    EXPECT_EQ(blank.Bytes()[31], 0x27);

    // A name of eleven characters keeps its first ten in the title.
    EXPECT_EQ(std::string(p.image->headerRegion[4].title.data()), "ELEVENCHAR010110");
    EXPECT_EQ(p.directory->NameOf(4), "ELEVENCHARS");
}

// Whatever the image held before and whichever keys scramble the file, the same configuration and HEX
// files give the same package CRC: the header bytes the build does not fill are zeros.
TEST_F(Workspace, SameInputsGiveTheSamePackageCrc) {
    Ini("[PROCESOR_00]\nMENO=PIC\nDLZKA_KODU=16\nDLZKA_RAM=16\nLOAD=16\n[PROG00]\nNAZOV=TEST\nPROCESOR=PIC\n"
        "[PROG02]\nNAZOV=B\nPROCESOR=PIC\n");
    Hex("TEST.hex", ":020000000528D1\n" + std::string(EndRecord));
    Hex("B.hex", EndRecord);
    const BuildReport first = Build();
    ASSERT_TRUE(first.Ok()) << first.error;
    const auto firstFile = test::ReadFile(dir_ / "Fw_Zv410k.bin");

    // The second build starts from a different earlier image and a different RandomBytes argument.
    // Only the file's bytes may change, not the CRC.
    package_ = test::IncompressiblePackage(2);
    RandomBytes otherKeys(4);
    const BuildReport second = BuildPackage({dir_ / "progzv.Ini", dir_ / "hex zeo", dir_ / "Fw_Zv410k.bin"},
                                            *package_.image, *package_.directory, state_, otherKeys);
    ASSERT_TRUE(second.Ok()) << second.error;
    EXPECT_EQ(second.packageCrc, first.packageCrc);
    EXPECT_NE(test::ReadFile(dir_ / "Fw_Zv410k.bin"), firstFile);  // the keys stay random

    test::Package p;
    ASSERT_TRUE(Load(p).Ready());
    for (int k : {0, 2}) {
        SCOPED_TRACE(k);
        const SlotHeader& h = p.image->headerRegion[k];
        EXPECT_EQ(std::string(h.processorName.data(), 9), std::string("PIC\0\0\0\0\0\0", 9));
        EXPECT_EQ(h.flags & 0xE0, 0);
        EXPECT_EQ(h.reserved, (std::array<std::uint8_t, 8>{}));
    }
}

TEST_F(Workspace, SlotWithoutProcessorStaysEmptyEvenWithAFile) {
    Ini(std::string(Pic16) + "[PROG00]\nNAZOV=A\nPROCESOR=Z80\n[PROG01]\nNAZOV=B\n");
    Hex("A.hex", EndRecord);
    Hex("B.hex", EndRecord);
    ASSERT_TRUE(Build().Ok());
    test::Package p;
    ASSERT_TRUE(Load(p).Ready());
    // A PROCESOR that no section defines leaves the slot empty although a file for it exists, and
    // the directory records -1 as its processor.
    EXPECT_EQ(p.image->headerRegion[0].mark, LoadedEmptyMark);
    EXPECT_TRUE(p.image->headerRegion[1].IsValid());
    EXPECT_EQ(p.directory->processor[0], -1);
}

// A slot's HEX file that is there but cannot be read is no "empty slot": the package would silently lack
// a program. Only a file that is absent leaves its slot empty.
TEST_F(Workspace, HexFileThatCannotBeReadFailsTheBuild) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;  // makes "Hex ZEO/dir.HEX"
        std::string reason;                                      // behind "PATH: "
    };
    const Case cases[] = {
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, "Is a directory"},
        {"a FIFO", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "not a regular file (a FIFO, a device or a socket is not read)"},
        {"no read permission",
         [](const auto& path) {
             test::WriteFile(path, EndRecord);
             std::filesystem::permissions(path, std::filesystem::perms::none);
         },
         "Permission denied"},
        {"a symbolic link that leads nowhere",
         [](const auto& path) { std::filesystem::create_symlink("gone.hex", path); },
         "No such file or directory"},
    };
    Ini(std::string(Pic16) + "[PROG00]\nNAZOV=B\n[PROG01]\nNAZOV=DIR\n[PROG02]\nNAZOV=ABSENT\n");
    Hex("B.hex", EndRecord);
    const auto file = dir_.Path() / "Hex ZEO" / "dir.HEX";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root reads any file whatever its mode.
        if (c.reason == "Permission denied" && geteuid() == 0) continue;
        // Removes whatever the previous case made, whatever kind of entry it was.
        std::filesystem::remove_all(file);
        c.make(file);
        test::WriteFile(dir_ / "Fw_Zv410k.bin", "previous package");
        const BuildReport report = Build();
        EXPECT_EQ(report.status, BuildStatus::HexUnreadable);
        // The reason follows the path exactly, so each kind of unreadable file has its own text.
        EXPECT_EQ(report.error, file.string() + ": " + c.reason);
        // Slot 1 is the one named DIR. Its file is found as dir.HEX, with letter case ignored.
        EXPECT_EQ(report.faultSlot, 1);
        EXPECT_EQ(report.faultFile, file);
        const auto previous = test::ReadFile(dir_ / "Fw_Zv410k.bin");
        EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous package");
        // No temporary file is left beside the previous package.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"Fw_Zv410k.bin", "Hex ZEO", "progzv.Ini"}));
    }
    // Gone altogether, the slot is empty and the build goes on.
    std::filesystem::remove_all(file);
    const BuildReport report = Build();
    ASSERT_TRUE(report.Ok()) << report.error;
    EXPECT_EQ(report.hexFiles[0], dir_.Path() / "Hex ZEO" / "B.hex");
    // Slot 1's file is gone and slot 2's never existed, so neither reports a file.
    EXPECT_TRUE(report.hexFiles[1].empty());
    EXPECT_TRUE(report.hexFiles[2].empty());
    test::Package p;
    ASSERT_TRUE(Load(p).Ready());
    EXPECT_TRUE(p.image->headerRegion[0].IsValid());
    EXPECT_EQ(p.image->headerRegion[1].mark, LoadedEmptyMark);
}

// Writing the package over the configuration, a HEX file or the signing key would destroy what it is
// built from: the same file under another name, a hard link or a symbolic link to it counts too.
TEST_F(Workspace, RefusesAnOutputThatIsAnInput) {
    Ini(std::string(Pic16) + "[PROG00]\nNAZOV=A\n");
    Hex("A.hex", EndRecord);
    test::WriteFile(dir_ / "zeo.key", "the maker's key");
    const auto ini = dir_.Path() / "progzv.Ini";
    const auto hex = dir_.Path() / "Hex ZEO" / "A.hex";
    const auto key = dir_.Path() / "zeo.key";
    std::filesystem::create_symlink(ini, dir_ / "ini-link");
    std::filesystem::create_hard_link(ini, dir_ / "ini-hard");
    std::filesystem::create_symlink(hex, dir_ / "hex-link");
    struct Case {
        const char* name;
        std::filesystem::path package;
        std::filesystem::path signature;  // another output; empty: none
        std::string why;
    };
    const Case cases[] = {
        {"the configuration", ini, {}, "the configuration " + ini.string()},
        {"the configuration through another path",
         dir_.Path() / "Hex ZEO" / ".." / "progzv.Ini",
         {},
         "the configuration " + ini.string()},
        {"a symbolic link to the configuration", dir_ / "ini-link", {}, "the configuration " + ini.string()},
        {"a hard link to the configuration", dir_ / "ini-hard", {}, "the configuration " + ini.string()},
        {"a HEX file", hex, {}, "slot 0's HEX file " + hex.string()},
        {"a symbolic link to a HEX file", dir_ / "hex-link", {}, "slot 0's HEX file " + hex.string()},
        {"the signing key", key, {}, "the input " + key.string()},
        {"the signing key as the signature", dir_ / "out.bin", key, "the input " + key.string()},
    };
    const auto entries = Entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth field lists further inputs, here the key, and the fifth lists further outputs
        // (otherOutputs).
        BuildPaths paths{ini, dir_ / "Hex ZEO", c.package, {key}, {}};
        if (!c.signature.empty()) paths.otherOutputs.push_back(c.signature);
        RandomBytes random(3);
        const BuildReport report = BuildPackage(paths, *package_.image, *package_.directory, state_, random);
        EXPECT_EQ(report.status, BuildStatus::OutputIsInput);
        const std::filesystem::path& output = c.signature.empty() ? c.package : c.signature;
        // The message names the input by its own path, even when the output reached it through
        // "..", a symbolic link or a hard link.
        EXPECT_EQ(report.error, "the output " + output.string() + " is the same file as " + c.why +
                                    ", an input of the build; nothing was written");
        EXPECT_EQ(Entries(), entries);
        // Every input keeps its exact text after each refused build.
        for (const auto& [file, text] :
             {std::pair{ini, std::string(Pic16) + "[PROG00]\nNAZOV=A\n"},
              std::pair{hex, std::string(EndRecord)}, std::pair{key, std::string("the maker's key")}}) {
            const auto bytes = test::ReadFile(file);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text) << file;
        }
    }
    // A package beside them, not one of them, is written.
    RandomBytes random(3);
    // out.bin and its signature are new files, so nothing collides and the same inputs build.
    EXPECT_TRUE(BuildPackage({ini, dir_ / "Hex ZEO", dir_ / "out.bin", {key}, {dir_ / "out.bin.sig"}},
                             *package_.image, *package_.directory, state_, random)
                    .Ok());
}

TEST_F(Workspace, NamesCannotLeadOutOfTheHexFolder) {
    Ini(std::string(Pic16) + "[PROG00]\nNAZOV=../outside\n[PROG01]\nNAZOV=X\n");
    Hex("x.hex", EndRecord);
    test::WriteFile(dir_ / "outside.hex", ":0200000005283F\n");  // would be a fault if it were read
    ASSERT_TRUE(Build().Ok());
    // This is checked on the in-memory image, not on a reloaded package. Slot 0, whose name leads
    // out of the folder, is built empty, while slot 1 still compiles.
    EXPECT_EQ(package_.image->headerRegion[0].mark, BuiltEmptyMark);
    const auto hexDir = dir_.Path() / "Hex ZEO";
    EXPECT_FALSE(SlotHexFile(hexDir, "..").has_value());
    // A backslash is refused too, so a name cannot carry either separator.
    EXPECT_FALSE(SlotHexFile(hexDir, "a\\b").has_value());
    // An ordinary name maps to its file in the folder whatever the letter case; the file is lower
    // case on disk here.
    EXPECT_EQ(SlotHexFile(hexDir, "X"), hexDir / "x.hex");
}

// Names are code page 1250; the file system's are UTF-8, and Slovak letters ignore case too.
TEST_F(Workspace, FindsSlovakNamesWhateverTheirCase) {
    struct Case {
        const char* name;  // as the configuration holds it, CP1250
        const char* file;  // on disk, UTF-8
    };
    const Case cases[] = {
        {"KOTOL\x8A", "KOTOLŠ.hex"},
        {"KOTOL\x8A", "kotolš.HEX"},
        {"\xC8"
         "ERPADLO",
         "čerpadlo.hex"},
        {"\xBC"
         "AV\xDD",
         "ľavý.hex"},
        {"\x8Ei\x9D", "ŽIŤ.hex"},
        {"\xC5\xE5\xD2\xF2", "ĺĹňŇ.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The folder holds one file at a time, so a match can only be the case's own file.
        std::filesystem::remove_all(dir_ / "Hex ZEO");
        Hex(c.file, EndRecord);
        EXPECT_EQ(SlotHexFile(dir_.Path() / "Hex ZEO", c.name), dir_.Path() / "Hex ZEO" / c.file);
    }
    // The last case's name without its final byte matches no file: the whole name must match, not
    // a prefix.
    EXPECT_FALSE(SlotHexFile(dir_.Path() / "Hex ZEO", "\xC5\xE5\xD2").has_value());
}

TEST_F(Workspace, FaultyHexFileKeepsThePreviousPackage) {
    Ini(std::string(Pic16) + "[PROG00]\nNAZOV=GOOD\n[PROG05]\nNAZOV=BAD\n");
    Hex("GOOD.hex", EndRecord);
    Hex("BAD.hex", ":020000000528D1\n:0200000005280\n");
    test::WriteFile(dir_ / "Fw_Zv410k.bin", "previous package");
    const BuildReport report = Build();
    EXPECT_EQ(report.status, BuildStatus::HexFault);
    ASSERT_TRUE(report.fault.has_value());
    // The builder's own message, compared byte for byte.
    EXPECT_EQ(report.fault->text, "Hex číslo očakávané v hexfile!!!");
    EXPECT_EQ(report.fault->line, 2);
    // The fault is pinned to slot 5, BAD's, although GOOD in slot 0 has a good file.
    EXPECT_EQ(report.faultSlot, 5);
    EXPECT_EQ(report.faultFile, dir_.Path() / "Hex ZEO" / "BAD.hex");
    const auto previous = test::ReadFile(dir_ / "Fw_Zv410k.bin");
    EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous package");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Fw_Zv410k.bin", "Hex ZEO", "progzv.Ini"}));
}

TEST_F(Workspace, UnwritableFolderChangesNothing) {
    Ini(Pic16);
    Hex("A.hex", EndRecord);
    test::Package before = package_.Clone();
    RandomBytes random(3);
    // The output's folder is the configuration file itself, so creating the package there fails
    // with "Not a directory".
    const BuildReport report =
        BuildPackage({dir_ / "progzv.Ini", dir_ / "Hex ZEO", dir_ / "progzv.Ini" / "Fw_Zv410k.bin"},
                     *package_.image, *package_.directory, state_, random);
    // With the same configuration, the "no slot named" case ends in NothingCompiled. Here the
    // output's folder fails first, so that check comes before the slots are compiled.
    EXPECT_EQ(report.status, BuildStatus::CannotCreate);
    EXPECT_NE(report.error.find("Not a directory"), std::string::npos) << report.error;
    // The fixture's image and directory are unchanged byte for byte after the failed build.
    EXPECT_EQ(std::memcmp(package_.image.get(), before.image.get(), sizeof(FirmwareImage)), 0);
    EXPECT_EQ(std::memcmp(package_.directory.get(), before.directory.get(), PackageDirectorySize), 0);
}

TEST_F(Workspace, WriteFailureIsReportedAndKeepsThePreviousPackage) {
    Ini(std::string(Pic16) + "[PROG00]\nNAZOV=BIG\n");
    std::string hex;
    for (int i = 0; i < 64; ++i) {
        char line[64];
        // 64 records of 16 bytes each, at byte addresses 0, 16, ... 1008, make 1024 bytes of
        // program.
        const int address = i * 16;
        // The checksum sum starts with the count (16), both address bytes and type 0, then adds
        // each data byte. The record ends with 0x100 minus the sum's low byte, so all its bytes
        // add up to 0 mod 256.
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        std::string data;
        for (int b = 0; b < 16; ++b) {
            // Values from 0 to 0x3F that change from byte to byte: i = 0 and b = 1 give 37.
            const unsigned v = (i * 16 + b) * 37 & 0x3F;
            sum += v;
            char hexByte[3];
            std::snprintf(hexByte, sizeof hexByte, "%02X", v);
            data += hexByte;
        }
        std::snprintf(line, sizeof line, ":10%04X00%s%02X\n", address, data.c_str(),
                      (0x100 - (sum & 0xFF)) & 0xFF);
        hex += line;
    }
    Hex("BIG.hex", hex + EndRecord);
    test::WriteFile(dir_ / "Fw_Zv410k.bin", "previous package");
    // A file size limit makes the writes fail as a full disk would.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // ending the test program.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 2000 bytes is less than the package needs, since the build is expected to fail while
    // writing.
    small.rlim_cur = 2000;
    setrlimit(RLIMIT_FSIZE, &small);
    const BuildReport report = Build();
    // The limit and the handler are restored at once, before any assertion can leave the test.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(report.status, BuildStatus::WriteFailed);
    EXPECT_NE(report.error.find("File too large"), std::string::npos) << report.error;
    const auto previous = test::ReadFile(dir_ / "Fw_Zv410k.bin");
    EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous package");
    // Nothing the failed write made is left in the folder.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Fw_Zv410k.bin", "Hex ZEO", "progzv.Ini"}));
}

// Whatever the build makes, the loader takes: its slots' lengths are exactly what their records hold, slots
// 16-19 hold 1024 words, and every empty slot's row is one the build writes for such a slot.
TEST_F(Workspace, EveryPackageItMakesLoads) {
    // Two program words and two data bytes in every dialect: code from address 0, data where each
    // dialect keeps it.
    const std::string code = ":0400000001020304F2\n";
    const std::string processors =
        "[PROCESOR_00]\nMENO=WORD\nDLZKA_KODU=8192\nDLZKA_RAM=256\nLOAD=16\n"
        "[PROCESOR_01]\nMENO=LINEAR\nDLZKA_KODU=16384\nDLZKA_RAM=256\nLOAD=18\n"
        "[PROCESOR_02]\nMENO=BYTE\nDLZKA_KODU=1024\nDLZKA_RAM=128\nLOAD=8\n"
        "[PROCESOR_03]\nMENO=NOTHING\nDLZKA_KODU=0\nDLZKA_RAM=0\nLOAD=16\n";
    // Makes one slot section; %02d gives section names such as PROG05 and PROG17.
    const auto slot = [](int k, const std::string& name, const std::string& processor) {
        char section[16];
        std::snprintf(section, sizeof section, "[PROG%02d]\n", k);
        return std::string(section) + "NAZOV=" + name + "\nPROCESOR=" + processor + "\n";
    };
    struct Case {
        const char* name;
        std::string ini;
        std::vector<std::string> hexFiles;
        int validSlots;
    };
    const Case cases[] = {
        {"each dialect",
         processors + slot(0, "W", "WORD") + slot(1, "L", "LINEAR") + slot(2, "B", "BYTE"),
         {"W", "L", "B"},
         3},
        {"slots 16-19 of every dialect",
         processors + slot(16, "W", "WORD") + slot(17, "L", "LINEAR") + slot(18, "B", "BYTE") +
             slot(19, "Z", "NOTHING"),
         {"W", "L", "B", "Z"},
         4},
        {"empty slots: unnamed between, named without a HEX file, of an unknown processor",
         processors + slot(1, "W", "WORD") + slot(3, "MISSING", "LINEAR") + slot(5, "UNKNOWN", "NONE") +
             slot(17, "GONE", "BYTE") + slot(19, "B", "BYTE"),
         {"W", "B", "UNKNOWN"},
         2},
        {"zero lengths",
         processors + slot(0, "Z", "NOTHING") + slot(4, "Y", "NOTHING") + slot(6, "W", "WORD"),
         {"Z", "Y", "W"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_ / "Hex ZEO");
        Ini(c.ini);
        for (const std::string& name : c.hexFiles)
            Hex(name + ".hex", code + EndRecord);
        const BuildReport report = Build();
        ASSERT_TRUE(report.Ok()) << report.error;
        test::Package p;
        const PackageLoad load = Load(p);
        EXPECT_TRUE(load.Ready()) << DescribeLoad(load);
        // In the empty-slots case only W and B count: MISSING and GONE have no file, and UNKNOWN
        // names a processor that no section defines.
        EXPECT_EQ(load.validSlots, c.validSlots);
    }
}

TEST_F(Workspace, BuildsTheDemoWorkspace) {
    // ZV_SOURCE_DIR comes from the build. The samples are copied so that the build writes only
    // into the temporary folder.
    const std::filesystem::path samples = ZV_SOURCE_DIR "/samples";
    std::filesystem::copy(samples, dir_.Path(), std::filesystem::copy_options::recursive);
    const BuildReport report = Build();
    ASSERT_TRUE(report.Ok()) << report.error;
    test::Package p;
    const PackageLoad load = Load(p);
    ASSERT_TRUE(load.Ready()) << DescribeLoad(load);
    // Slots 0, 1, 2 and 16 compile in the demo workspace.
    EXPECT_EQ(load.validSlots, 4);
    EXPECT_EQ(load.computedCrc, report.packageCrc);
    for (int k : {0, 1, 2, 16})
        EXPECT_EQ(p.image->headerRegion[k].crc, report.slotCrc[k]) << k;
    // A slot from 16 to 19 holds 1024 words, as EveryPackageItMakesLoads requires of such slots.
    EXPECT_EQ(p.directory->codeLength[16], 1024);
    EXPECT_EQ(p.directory->codeAddress[16], 0x32000);
}

}  // namespace
}  // namespace zv
