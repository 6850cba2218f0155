/*
 * Checks that a package built from a workspace, extracted back into a workspace and built again
 * gives the same package. It also checks what extraction reports, refuses or chooses, and what the
 * HEX writer emits per dialect. Helpers write Intel HEX records by the format's rules and compose
 * the INI sections. They lay out a workspace as progzv.Ini beside a Hex ZEO folder whose file
 * times are set. The Extract fixture builds with seeded random bytes and loads the result for
 * sending. It compares two packages by directory bytes, record kinds and lengths, slot headers,
 * expected frames and the trailing CRC bytes, since payloads differ with their keys.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builder/BuildPackage.h"
#include "builder/ExtractWorkspace.h"
#include "builder/HexWriter.h"
#include "image/PackageFile.h"
#include "platform/CodePage.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadWire.h"

namespace zv {
namespace {

// Intel HEX written here on its own, from the format's rules, not by the writer under test.
std::string HexRecord(unsigned type, unsigned address, const std::vector<std::uint8_t>& bytes) {
    // The sum starts with the length, both address bytes and the type; the loop then adds each
    // data byte to it.
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    // Sixteen characters hold the longest piece written at once here, the nine-character prefix
    // plus its terminator.
    char text[16];
    // Only the low 16 bits of the address go into the record's address field; anything higher is
    // the job of a type 4 record, as Upper writes.
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()), address & 0xFFFF,
                  type);
    std::string line = text;
    for (std::uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    // The checksum is the two's complement of the sum's low byte: for Upper(0x30) the sum is 2 + 0
    // + 0 + 4 + 0x30 = 0x36, giving 0x100 - 0x36 = 0xCA, the end of the linear dialect's
    // :020000040030CA line below; the outer mask turns a zero sum's 0x100 into 00.
    std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

// Words at a byte address, low byte first, eight to a record.
std::string HexWords(unsigned byteAddress, const std::vector<std::uint16_t>& words) {
    std::string text;
    // Each record carries up to eight words, 16 bytes; a count that is not a multiple of eight
    // leaves a shorter last record.
    for (std::size_t i = 0; i < words.size(); i += 8) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t j = i; j < std::min(words.size(), i + 8); ++j) {
            bytes.push_back(static_cast<std::uint8_t>(words[j] & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(words[j] >> 8));
        }
        // The byte address advances 16 per record, two per word, so words placed at 0x4000 get
        // records at 0x4000, 0x4010, 0x4020 and so on.
        text += HexRecord(0, byteAddress + static_cast<unsigned>(2 * i), bytes);
    }
    return text;
}

// A type 4 record whose two data bytes, high byte first, give the upper 16 bits of the linear
// address for the data records after it.
std::string Upper(unsigned value) {
    return HexRecord(4, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)});
}

// The end-of-file record; type 1, address 0 and no data give a sum of 1, so HexRecord's rule
// yields the checksum FF.
const std::string EndRecord = ":00000001FF\r\n";

// Program words with runs and varied stretches, as real programs have them.
std::vector<std::uint16_t> Program(std::size_t count, unsigned seed, std::uint16_t mask = 0x3FFF) {
    std::vector<std::uint16_t> words(count);
    // The seed is spread before the loop, so each slot or case number gives its own, yet
    // repeatable, words.
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        // Every third block of 16 words is zero (words 32-47, 80-95, ...), giving runs among the
        // varied stretches; the default mask 0x3FFF keeps words within 14 bits, while 0xFFFF
        // allows all 16.
        words[i] = (i / 16) % 3 == 2 ? 0x0000 : static_cast<std::uint16_t>((x >> 8) & mask);
    }
    return words;
}

std::vector<std::uint16_t> DataWords(std::size_t count, unsigned seed) {
    // About one word in five is 0xFF and the rest carry a low byte only: for seed 0, word 0 is
    // 0xFF and word 1 is 13.
    std::vector<std::uint16_t> words(count);
    for (std::size_t i = 0; i < count; ++i)
        words[i] = static_cast<std::uint16_t>((i * 7 + seed) % 5 == 0 ? 0xFF : (i * 13 + seed) & 0xFF);
    return words;
}

// The three dialects' files, each with everything its reader takes.
std::string WordDialectFile(unsigned seed, std::size_t codeWords = 0x2000) {
    // Word dialect layout: the program from byte 0, eight configuration words at byte 0x4000, then
    // 256 data words at byte 0x4200, each carrying its byte in the low half.
    return HexWords(0, Program(codeWords, seed)) +
           HexWords(0x4000, {0x3F72, 0x1234, 0, 0xFFFF, 5, 6, 7, 0x3FF2}) +
           HexWords(0x4200, DataWords(256, seed)) + EndRecord;
}

std::string LinearDialectFile(unsigned seed) {
    // Linear dialect layout, with a type 4 record before each region: 16384 full 16-bit program
    // words at upper 0, seven configuration words at upper 0x30, four identification words at
    // upper 0x20 and 256 data words at upper 0xF0.
    return Upper(0) + HexWords(0, Program(16384, seed, 0xFFFF)) + Upper(0x30) +
           HexWords(0, {0x2200, 0x0E1F, 0x8100, 0x0085, 0xC00F, 0xE00F, 0x400F}) + Upper(0x20) +
           HexWords(0, {0x0102, 0x0304, 0x0506, 0x0708}) + Upper(0xF0) + HexWords(0, DataWords(256, seed)) +
           EndRecord;
}

std::string ByteDialectFile(unsigned seed) {
    std::string text;
    const std::vector<std::uint16_t> words = Program(4096, seed, 0xFFFF);
    // The byte dialect holds the program only, with no type 4 record; the inner loop always takes
    // eight words, so the count of 4096 has to stay a multiple of eight.
    for (std::size_t i = 0; i < words.size(); i += 8) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t j = i; j < i + 8; ++j) {
            bytes.push_back(static_cast<std::uint8_t>(words[j] & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(words[j] >> 8));
        }
        text += HexRecord(0, static_cast<unsigned>(2 * i), bytes);
    }
    return text + EndRecord;
}

std::string Processor(int index, const std::string& name, int code, int data, int load) {
    char section[24];
    // The section number has two digits with a leading zero, so index 3 gives [PROCESOR_03]; each
    // key line ends in CRLF.
    std::snprintf(section, sizeof section, "[PROCESOR_%02d]\r\n", index);
    return section + ("MENO=" + name + "\r\nDLZKA_KODU=" + std::to_string(code) +
                      "\r\nDLZKA_RAM=" + std::to_string(data) + "\r\nLOAD=" + std::to_string(load) + "\r\n");
}

std::string Program(int slot, const std::string& name, const std::string& processor,
                    const std::string& more = {}) {
    char section[16];
    // Slot sections are numbered the same way, [PROG16] for slot 16; `more` is appended as given,
    // so each option line must carry its own CRLF.
    std::snprintf(section, sizeof section, "[PROG%02d]\r\n", slot);
    return section + ("NAZOV=" + name + "\r\nPROCESOR=" + processor + "\r\n" + more);
}

std::string Cp1250(std::string_view utf8) {
    // The INI text is stored in code page 1250, so cases with Slovak letters pass their UTF-8 text
    // through here first; value() takes the conversion as having succeeded.
    return Utf8ToCp1250(utf8).value();
}

struct HexSource {
    // Turned into a path under Hex ZEO by PathFromUtf8 when the workspace is written.
    std::string file;  // UTF-8
    std::string text;
    // Written as the file's access and modification time by Touch.
    FileDate date;
};

struct Case {
    const char* name;
    std::string ini;  // code page 1250
    std::vector<HexSource> hex;
    // When set, the repository's sample workspace is copied and ini and hex go unused.
    bool samples = false;
};

// A package built, its file and what it loads into a fresh image.
struct Built {
    std::vector<std::uint8_t> file;
    // Read by the comparisons through its image and directory.
    test::Package loaded;
};

class Extract : public testing::Test {
protected:
    static void Touch(const std::filesystem::path& path, FileDate date) {
        // Both file times become 09:00 local time on the date; tm_mon counts from 0 and tm_year
        // from 1900, so month 3 of 2009 becomes tm_mon 2 and tm_year 109.
        std::tm local{};
        local.tm_mday = date.day;
        local.tm_mon = date.month - 1;
        local.tm_year = date.year - 1900;
        local.tm_hour = 9;
        // -1 lets mktime decide whether daylight saving applies on that date, so the hour stays 9
        // in local time.
        local.tm_isdst = -1;
        const timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        // An ASSERT in a void helper only returns from the helper; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so the test stops too.
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    }
    void MakeWorkspace(const std::filesystem::path& dir, const Case& c) {
        if (c.samples) {
            // The samples directory is copied whole into `dir`, giving the same layout the branch
            // below writes.
            std::filesystem::copy(ZV_SOURCE_DIR "/samples", dir, std::filesystem::copy_options::recursive);
            return;
        }
        // The layout Build hands to BuildPackage: progzv.Ini beside a Hex ZEO folder holding the
        // HEX files.
        std::filesystem::create_directories(dir / "Hex ZEO");
        test::WriteFile(dir / "progzv.Ini", c.ini);
        for (const HexSource& hex : c.hex) {
            const auto path = dir / "Hex ZEO" / PathFromUtf8(hex.file);
            test::WriteFile(path, hex.text);
            // The date is set after the file is written, since writing sets the time again.
            ASSERT_NO_FATAL_FAILURE(Touch(path, hex.date));
        }
    }
    // Builds the workspace in `dir` into `output` with its own keys, then loads the package.
    static void Build(const std::filesystem::path& dir, const std::filesystem::path& output,
                      std::uint32_t seed, Built& built) {
        // Seeded, so a build is repeatable; the tests give the two builds they compare different
        // seeds, which changes the keys and so the payload bytes.
        RandomBytes random(seed);
        // As zvtool builds: a random image and a fresh directory, whose bytes behind the names stay zero.
        test::Package scratch;
        // The image starts as random bytes, so any byte a build leaves unwritten differs between
        // builds with different seeds and shows in the comparisons.
        random.Fill(scratch.image->Bytes());
        const auto state = std::make_unique<BuilderState>();
        const BuildReport report = BuildPackage({dir / "progzv.Ini", dir / "Hex ZEO", output}, *scratch.image,
                                                *scratch.directory, *state, random);
        ASSERT_TRUE(report.Ok()) << report.error;
        // The raw file is kept for ExpectSamePackage, which compares its directory, records and
        // CRC bytes.
        built.file = test::ReadFile(output);
        // LoadForSending writes into the shared static wire_, which lets Build stay static.
        ASSERT_NO_FATAL_FAILURE(test::LoadForSending(output, built.loaded, wire_));
    }
    static void ExpectSameFrames(const test::Package& a, const test::Package& b) {
        // The requests are derived from each loaded image and directory, not taken from wire_, so
        // each package is judged on its own.
        const auto wireA = test::ExpectedRequests(*a.image, *a.directory);
        const auto wireB = test::ExpectedRequests(*b.image, *b.directory);
        ASSERT_EQ(wireA.size(), wireB.size());
        for (std::size_t i = 0; i < wireA.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i));
            EXPECT_EQ(wireA[i].command, wireB[i].command);
            EXPECT_EQ(wireA[i].address, wireB[i].address);
            EXPECT_EQ(wireA[i].data, wireB[i].data);
        }
    }
    // The same directory, the same records (kinds and lengths; the payloads differ by their keys), the
    // same headers and content, the same frames and the same file CRC.
    static void ExpectSamePackage(const Built& a, const Built& b) {
        // The directory at the file's start must be byte-identical even though the two builds use
        // different seeds.
        ASSERT_GE(a.file.size(), PackageDirectorySize);
        EXPECT_TRUE(std::equal(a.file.begin(), a.file.begin() + PackageDirectorySize, b.file.begin()));
        EXPECT_EQ(a.file.size(), b.file.size());
        // Records are compared only by kind and length, since their payloads depend on the keys.
        const auto recordsA = test::WalkRecords(a.file), recordsB = test::WalkRecords(b.file);
        ASSERT_EQ(recordsA.size(), recordsB.size());
        for (std::size_t i = 0; i < recordsA.size(); ++i) {
            EXPECT_EQ(recordsA[i].kind, recordsB[i].kind) << "record " << i;
            EXPECT_EQ(recordsA[i].length, recordsB[i].length) << "record " << i;
        }
        // Each slot's header, as it stands in the loaded image, must match byte for byte.
        for (int k = 0; k < SlotCount; ++k) {
            EXPECT_TRUE(std::ranges::equal(a.loaded.image->headerRegion[k].Bytes(),
                                           b.loaded.image->headerRegion[k].Bytes()))
                << "header of slot " << k;
        }
        ExpectSameFrames(a.loaded, b.loaded);
        // The last two bytes are taken as the file CRC and must match as well.
        EXPECT_TRUE(std::equal(a.file.end() - 2, a.file.end(), b.file.end() - 2)) << "the file CRC";
    }

    // A fresh temporary directory for each test; RebuildsTheSamePackage makes its own per case
    // instead.
    test::TempDir dir_;
    // Shared by every test and written by each LoadForSending call; the comparisons never read it.
    static inline std::vector<test::WireRequest> wire_;
};

std::vector<Case> RoundTripCases() {
    std::vector<Case> cases;
    cases.push_back({"the sample workspace", {}, {}, true});
    {
        // One processor serves every slot; slots from 16 get 1024-word files, the length the
        // loader demands of slots 16-19, and the others get 4096.
        Case c{"all twenty slots named", Processor(0, "PIC16F876", 4096, 256, 16), {}};
        for (int k = 0; k < SlotCount; ++k) {
            const std::string name = "PROGRAM" + std::to_string(k);
            // Every third slot (0, 3, 6, ...) gets KALIBRUJ=1 and the rest KONTROLA=0, so both
            // options go through the round trip.
            c.ini += Program(k, name, "PIC16F876", k % 3 == 0 ? "KALIBRUJ=1\r\n" : "KONTROLA=0\r\n");
            // The dates vary by slot: slot 19 gets the fields 1 + 19 = 20, 1 + 19 % 12 = 8 and
            // 2001 + 19 = 2020.
            c.hex.push_back({name + ".hex",
                             WordDialectFile(static_cast<unsigned>(k), k < 16 ? 4096 : 1024),
                             {1 + k, 1 + k % 12, 2001 + k}});
        }
        cases.push_back(std::move(c));
    }
    // Slot 0 names its processor in lower case, and one file has a lower-case name with an
    // upper-case extension; Build asserts success, so the build has to accept both.
    cases.push_back(
        {"Slovak names in code page 1250, names of 11 to 15 characters",
         Cp1250(Processor(0, "ČIP_ŽILINA", 2048, 128, 16) + Program(0, "KOTOL_ŠTART", "čip_žilina") +
                Program(1, "ČERPADLO", "ČIP_ŽILINA", "KAL_EXP=1\r\n") +
                Program(2, "VÝMENNÍK_TEPLA", "ČIP_ŽILINA") + Program(3, "ŤAHÁČ_ĽAVÝ_ÔSMY", "ČIP_ŽILINA")),
         {{"KOTOL_ŠTART.hex", WordDialectFile(1, 2048), {7, 3, 2009}},
          {"čerpadlo.HEX", WordDialectFile(2, 2048), {22, 12, 2009}},
          {"VÝMENNÍK_TEPLA.hex", WordDialectFile(3, 2048), {29, 2, 2012}},
          {"ŤAHÁČ_ĽAVÝ_ÔSMY.hex", WordDialectFile(4, 2048), {31, 12, 1999}}}});
    // One case per HEX dialect, each with that dialect's LOAD value: 16 for word, 18 for linear, 8
    // for byte.
    cases.push_back({"the word dialect",
                     Processor(0, "PIC16F876", 8192, 256, 16) + Program(0, "SLOVO", "PIC16F876"),
                     {{"SLOVO.hex", WordDialectFile(5), {1, 6, 2010}}}});
    // LOAD is written as 0x12, which is 18, the linear dialect's load type.
    cases.push_back({"the linear dialect",
                     Processor(0, "PIC18F452", 16384, 256, 0x12) + Program(0, "LINEAR", "PIC18F452"),
                     {{"LINEAR.hex", LinearDialectFile(6), {2, 7, 2011}}}});
    // ADRESA_BYT=1 goes with the byte dialect here, along with a data length of zero.
    cases.push_back(
        {"the byte dialect",
         Processor(0, "AT89C2051", 4096, 0, 8) + Program(0, "BAJT", "AT89C2051", "ADRESA_BYT=1\r\n"),
         {{"BAJT.hex", ByteDialectFile(7), {3, 8, 2012}}}});
    // Slots 16-19 use a processor that no lower slot uses, and their 1024-word files match the
    // code length those slots must hold.
    cases.push_back(
        {"slots 16-19, with a processor only they use",
         Processor(0, "PIC16F876", 8192, 256, 16) + Processor(1, "PIC16F628", 2048, 128, 16) +
             Program(0, "HLAVNY", "PIC16F876") + Program(16, "SERVIS", "PIC16F628", "KALIBRUJ=1\r\n") +
             Program(17, "KALIB", "PIC16F628", "KAL_EXP=1\r\nKONTROLA=0\r\n") +
             Program(18, "TEST", "PIC16F876", "ADRESA_BYT=1\r\n") + Program(19, "POSLEDNY", "PIC16F628"),
         {{"HLAVNY.hex", WordDialectFile(8), {4, 9, 2013}},
          {"SERVIS.hex", WordDialectFile(9, 1024), {5, 10, 2014}},
          {"KALIB.hex", WordDialectFile(10, 1024), {6, 11, 2015}},
          {"TEST.hex", WordDialectFile(11, 1024), {7, 12, 2016}},
          {"POSLEDNY.hex", WordDialectFile(12, 1024), {8, 1, 2017}}}});
    // Processors 0 and 2 go unused, slot 2 names no processor, slot 3 names one not declared, slot
    // 4 has no HEX file and slot 0 sets all four options.
    cases.push_back(
        {"unused processors, slots without a processor or a program, options",
         Processor(0, "NEPOUZITY", 512, 16, 8) + Processor(1, "PIC16F876", 1024, 64, 16) +
             Processor(2, "NEPOUZITY2", 512, 16, 8) + Processor(3, "PIC18F452", 2048, 256, 18) +
             Program(0, "PRVY", "PIC18F452", "KALIBRUJ=1\r\nADRESA_BYT=1\r\nKAL_EXP=1\r\nKONTROLA=0\r\n") +
             Program(2, "BEZPROC", "", "KALIBRUJ=1\r\n") + Program(3, "NEZNAMY", "PIC99") +
             Program(4, "BEZHEX", "PIC16F876") + Program(5, "DRUHY", "PIC16F876"),
         {{"PRVY.hex",
           Upper(0) + HexWords(0, Program(2048, 13, 0xFFFF)) + Upper(0x20) + HexWords(0, {1, 2, 3, 4}) +
               EndRecord,
           {9, 2, 2018}},
          {"BEZPROC.hex", WordDialectFile(14, 64), {1, 1, 2019}},
          {"DRUHY.hex", WordDialectFile(15, 1024), {10, 3, 2019}}}});
    // Both names have ten characters and differ only in the last, so the round trip must keep
    // apart two processors that match in their first nine.
    cases.push_back({"processors whose names share their first nine characters",
                     Processor(0, "PIC16F877A", 2048, 256, 16) + Processor(1, "PIC16F877B", 2048, 256, 16) +
                         Program(0, "A", "PIC16F877A") + Program(1, "B", "PIC16F877B"),
                     {{"A.hex", WordDialectFile(16, 2048), {11, 4, 2020}},
                      {"B.hex", WordDialectFile(17, 2048), {12, 5, 2021}}}});
    // The two slots name one file in two letter cases and the file itself carries a third; both
    // slots read it.
    cases.push_back({"two slots reading one HEX file",
                     Processor(0, "PIC16F876", 1024, 32, 16) + Program(0, "SPOLOCNY", "PIC16F876") +
                         Program(1, "spolocny", "PIC16F876", "KONTROLA=0\r\n"),
                     {{"Spolocny.hex", WordDialectFile(18, 1024), {13, 6, 2022}}}});
    return cases;
}

// Build, extract, build again: the same package, only its keys differ.
TEST_F(Extract, RebuildsTheSamePackage) {
    // Each case runs in its own temporary directory, so nothing from one case reaches the next.
    for (const Case& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        ASSERT_NO_FATAL_FAILURE(MakeWorkspace(dir / "source", c));
        Built first, second;
        // Seed 11 for the first build and 12 for the rebuild, so only the keys should differ.
        ASSERT_NO_FATAL_FAILURE(Build(dir / "source", dir / "a.bin", 11, first));
        const ExtractReport report = ExtractWorkspace(dir / "a.bin", dir / "extracted", false);
        // On failure the first refusal is printed too, since it says why planning stopped.
        ASSERT_TRUE(report.Ok()) << report.error
                                 << (report.plan.refusals.empty() ? "" : report.plan.refusals[0]);
        EXPECT_EQ(report.plan.notReproduced, std::vector<std::string>{});
        // A load type is never in the package: each processor in use says which one it got.
        EXPECT_FALSE(report.plan.choices.empty());
        // The extracted directory must have the layout MakeWorkspace writes, since Build reads it
        // the same way.
        ASSERT_NO_FATAL_FAILURE(Build(dir / "extracted", dir / "b.bin", 12, second));
        ExpectSamePackage(first, second);
    }
}

// The package holds what it holds: what the workspace has to choose is said, once per choice.
TEST_F(Extract, SaysWhatItChose) {
    // Processor 0 is unused but sits before processor 1, which only slot 16 uses and which is
    // declared with 2048 words; processor 2 serves slot 0.
    const Case c{"choices",
                 Processor(0, "NEPOUZITY", 512, 16, 8) + Processor(1, "PIC16F628", 2048, 128, 16) +
                     Processor(2, "PIC16F876", 4096, 64, 16) + Program(0, "HLAVNY", "PIC16F876") +
                     Program(16, "SERVIS", "PIC16F628"),
                 {{"HLAVNY.hex", WordDialectFile(1, 4096), {1, 2, 2003}},
                  {"SERVIS.hex", WordDialectFile(2, 1024), {1, 2, 2003}}}};
    ASSERT_NO_FATAL_FAILURE(MakeWorkspace(dir_ / "source", c));
    Built built;
    ASSERT_NO_FATAL_FAILURE(Build(dir_ / "source", dir_ / "a.bin", 1, built));
    const ExtractReport report = ExtractWorkspace(dir_ / "a.bin", dir_ / "out", false);
    ASSERT_TRUE(report.Ok()) << report.error;
    // The expected list fixes both order and wording: the code length forced for processor 1, the
    // placeholder for processor 0, then a LOAD for each processor in use.
    EXPECT_EQ(
        report.plan.choices,
        (std::vector<std::string>{
            "processor 1: DLZKA_KODU 1024, since only slots 16-19 use it, which always hold 1024 words",
            "processor 0: placeholder UNUSED_00, since no slot uses it but processor 1 lies behind it, and "
            "an "
            "empty name would end the processor search",
            "processor 1 (PIC16F628): LOAD 16, the word HEX dialect, which holds its programs (the package "
            "does not hold load types)",
            "processor 2 (PIC16F876): LOAD 16, the word HEX dialect, which holds its programs (the package "
            "does not hold load types)",
        }));
}

// Records only the loader knows: the rebuild writes what they loaded, and the Dorvat gets the same frames.
TEST_F(Extract, RebuildsPackagesOfTheLoaderOnlyRecordKinds) {
    test::PackageBuilder maker;
    PackageDirectory& dir = maker.Directory();
    for (int k = 0; k < SlotCount; ++k) {
        // Every slot starts with no processor and kontrola 1, as empty slots have; slot 0 is then
        // filled in.
        dir.processor[k] = -1;
        dir.kontrola[k] = 1;
    }
    std::snprintf(dir.name[0].data(), dir.name[0].size(), "PRAZDNE");
    dir.processor[0] = 0;  // the blank word of processors 0 and 1 is 0x3FFF
    // 48 code words are the 16 words plus the 32 repeated ones below, and 40 data bytes are 24 +
    // 16.
    dir.codeLength[0] = 48;
    dir.dataLength[0] = 40;
    dir.kontrola[0] = 1;
    // All 32 configuration words are 0xFFFF except word 0.
    std::vector<std::uint16_t> config(32, 0xFFFF);
    config[0] = 0x3F72;
    std::vector<std::uint16_t> words(16);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(0x2800 + i);
    // Two data records and two code records, one of each with the second argument true, then the
    // configuration.
    maker.DataLiteral(std::vector<std::uint8_t>(24, 0x5A), true)
        .DataLiteral(std::vector<std::uint8_t>(16, 0x11))
        .CodeLiteral(words)
        .CodeLiteral(std::vector<std::uint16_t>(32, 0x1234), true)
        .Config(config);
    SlotHeader header{};
    header.mark = ValidMark;
    std::memcpy(header.processorName.data(), "PIC16F876", header.processorName.size());
    header.titleMarker = TitleMarker;
    // The title is the slot name left-justified in ten characters followed by six fixed digits;
    // snprintf keeps it within the field.
    std::snprintf(header.title.data(), header.title.size(), "%-10s140310", "PRAZDNE");
    header.flags = FlagKontrola;
    maker.Seal(header);
    // Every slot from 1 on is written as empty.
    for (int k = 1; k < SlotCount; ++k)
        maker.Empty();
    test::WriteFile(dir_ / "blank.bin", maker.Bytes());

    Built original, rebuilt;
    // The hand-made package is loaded first, so its frames serve as the reference.
    ASSERT_NO_FATAL_FAILURE(test::LoadForSending(dir_ / "blank.bin", original.loaded, wire_));
    const ExtractReport report = ExtractWorkspace(dir_ / "blank.bin", dir_ / "ws", false);
    ASSERT_TRUE(report.Ok()) << report.error << (report.plan.refusals.empty() ? "" : report.plan.refusals[0]);
    EXPECT_EQ(report.plan.notReproduced, std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(Build(dir_ / "ws", dir_ / "b.bin", 5, rebuilt));
    // Only frames are compared: the rebuilt file holds the record kinds a build writes, which can
    // differ from the hand-made ones.
    ExpectSameFrames(original.loaded, rebuilt.loaded);
}

// Bytes a build never writes are not dropped silently.
TEST_F(Extract, ReportsWhatTheRebuildCannotGiveBack) {
    test::Package package;
    // Slot 0 is made valid first; its header and directory then get bytes a build writes as zero.
    test::MakeValidSlot(package, 0, 64, 16, 0);
    package.image->configRegion[0].fill(0xFFFF);
    SlotHeader& h = package.image->headerRegion[0];
    // Header bytes 40-47, as the expected message numbers them, with 01, 02 and 80 set.
    h.reserved = {1, 2, 0, 0, 0, 0, 0, 0x80};
    // 0x40 adds bit 6 to FlagKontrola; the message reports 0x48, so FlagKontrola is 0x08.
    h.flags = static_cast<std::uint8_t>(FlagKontrola | 0x40);
    package.directory->kontrola[0] = 1;
    // Behind "PIC" come zeros except byte 5, an 'x', which the message shows as 78.
    h.processorName.fill('\0');
    std::memcpy(h.processorName.data(), "PIC", 3);
    h.processorName[5] = 'x';
    // The other slots are marked empty, so only slot 0 is reported.
    for (int k = 1; k < SlotCount; ++k) {
        package.directory->processor[k] = -1;
        package.directory->kontrola[k] = 1;
    }
    package.directory->name[0][10] = 'y';
    // The slots are sealed after every change, not before.
    test::SealSlots(package);
    test::WritePackageFile(package, dir_ / "odd.bin");
    const ExtractReport report = ExtractWorkspace(dir_ / "odd.bin", dir_ / "ws", false);
    ASSERT_TRUE(report.Ok()) << report.error << (report.plan.refusals.empty() ? "" : report.plan.refusals[0]);
    // Extraction still succeeds; each stray field gets one line, in this order, naming the slot
    // and its INI section.
    EXPECT_EQ(
        report.plan.notReproduced,
        (std::vector<std::string>{
            "slot 0 (PROG00): the directory's bytes behind its name (00 00 00 79 00 00 00 00 00) are not "
            "zero; the rebuild writes zeros",
            "slot 0 (PROG00): the header's bytes behind the processor name (00 78 00 00 00) are not zero; "
            "the rebuild writes zeros",
            "slot 0 (PROG00): flag bits 5-7 of its header are set (0x48); the rebuild clears them",
            "slot 0 (PROG00): its header's reserved bytes 40-47 (01 02 00 00 00 00 00 80) are not zero; the "
            "rebuild writes zeros",
        }));
}

// What no configuration and no HEX dialect can express is refused, naming the slot and the words.
TEST_F(Extract, RefusesWhatNoWorkspaceExpresses) {
    // Each case changes a base package and gives a text that must appear in the first refusal.
    struct Refusal {
        const char* name;
        std::function<void(test::Package&)> change;
        std::string reason;  // a part of the first refusal
    };
    const Refusal cases[] = {
        {"configuration words no dialect reads",
         [](test::Package& p) { p.image->configRegion[0][12] = 0x0001; },
         "slot 0 (PROG00) of processor 0 (PIC16870): no HEX dialect holds the programs of all its slots: "
         "word "
         "(LOAD 16): configuration word 12 is not 0xFFFF; linear (LOAD 18): configuration word 7 is not "
         "0xFFFF, "
         "configuration word 12 is not 0xFFFF; byte (LOAD 8): configuration words 0-7, 12 are not 0xFFFF, "
         "data "
         "bytes 0-15 are not 0xFF"},
        {"two slots of one processor with different code lengths",
         [](test::Package& p) { test::MakeValidSlot(p, 1, 32, 16, 0); },
         "slot 0 (PROG00) and slot 1 (PROG01) share processor 0 but hold different code lengths (64 and 32)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        test::Package package;
        // The base is slot 0 with 64 code words and configuration words 0-7 at zero, 8-31 at
        // 0xFFFF.
        test::MakeValidSlot(package, 0, 64, 16, 0);
        package.image->configRegion[0].fill(0x0000);
        // Word 12 starts at 0xFFFF, so setting it in the first case leaves the word dialect only
        // that word to complain of.
        for (int w = 8; w < 32; ++w)
            package.image->configRegion[0][w] = 0xFFFF;
        c.change(package);
        // Any slot the change did not make valid is marked empty: kontrola 1 and processor -1.
        for (int k = 0; k < SlotCount; ++k) {
            if (!package.image->headerRegion[k].IsValid()) package.directory->kontrola[k] = 1;
            if (!package.image->headerRegion[k].IsValid()) package.directory->processor[k] = -1;
        }
        test::SealSlots(package);
        const test::TempDir dir;
        test::WritePackageFile(package, dir / "p.bin");
        const ExtractReport report = ExtractWorkspace(dir / "p.bin", dir / "ws", false);
        // Inexpressible, not Unloadable: the package loads, but no workspace can hold it.
        EXPECT_EQ(report.status, ExtractStatus::Inexpressible);
        ASSERT_FALSE(report.plan.refusals.empty());
        EXPECT_NE(report.plan.refusals[0].find(c.reason), std::string::npos) << report.plan.refusals[0];
        // A refused extraction leaves no workspace directory behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "ws"));
    }
}

// A slot 16-19 whose code length is not 1024 words is no package a build makes: the loader refuses it
// before anything is planned.
TEST_F(Extract, RefusesAPackageTheLoaderRejects) {
    test::Package package;
    test::MakeValidSlot(package, 0, 64, 16, 0);
    // Slot 19 gets 512 code words, where slots 16-19 must hold 1024.
    test::MakeValidSlot(package, 19, 512, 16, 0);
    package.image->configRegion[0].fill(0xFFFF);
    package.image->configRegion[19].fill(0xFFFF);
    const test::TempDir dir;
    test::WritePackageFile(package, dir / "p.bin");
    const ExtractReport report = ExtractWorkspace(dir / "p.bin", dir / "ws", false);
    // Loading rejects it before planning; the error gives the directory's length and what the
    // records hold.
    EXPECT_EQ(report.status, ExtractStatus::Unloadable);
    EXPECT_EQ(
        report.error,
        "valid slot 19: the directory's codeLength 512 is not 1024, the code length of slots 16-19 (its "
        "records hold 512 words)");
    // Here too, nothing is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "ws"));
}

// The same small content in each dialect, the file exactly as the maker's tools write it: records of at
// most 16 bytes that keep within a 16-byte line of addresses and run from the first to the last item
// that differs from the fill (a word, or a byte in the byte dialect), and only what the dialect holds:
// the word dialect's configuration words 0-7 at 0x4000 and its data bytes one to a word at 0x4200, the
// linear dialect's configuration words 0-6 and identification words 8-11 behind their upper addresses
// and each data byte alone at its even address, the byte dialect's program only. What is left out is
// said, stretch by stretch.
TEST(HexWriter, WritesWhatDiffersFromTheFillInEachDialect) {
    // Code mixes 0xFFFF, 0x3FFF and other words, so dialects with different fills write different
    // stretches.
    const std::vector<std::uint16_t> code{0x2805, 0x3FFF, 0x00FF, 0xFFFF, 0xFFFF, 0xFFFF,
                                          0xFFFF, 0xFFFF, 0x3FFF, 0x0120, 0xFFFF, 0xFFFF};
    // Data bytes 0, 2 and 11 differ from 0xFF.
    const std::vector<std::uint8_t> data{0x41, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E};
    // Configuration words 0, 7, 8 and 11 are set; no dialect holds all four, so each case leaves
    // something outside.
    std::array<std::uint16_t, HexConfigWords> config;
    config.fill(0xFFFF);
    config[0] = 0x3F72;
    config[7] = 0x0007;
    config[8] = 0x0102;
    config[11] = 0x0B0B;
    const HexContent content{code, data, config};
    struct Written {
        HexDialect dialect;
        std::string text;
        std::vector<std::string> outside;
    };
    const Written cases[] = {
        {HexDialect::Word,
         ":100000000528FF3FFF00FFFFFFFFFFFFFFFFFFFF90\r\n"
         ":060012002001FFFFFFFFCB\r\n"
         ":10400000723FFFFFFFFFFFFFFFFFFFFFFFFF070004\r\n"
         ":064200004100FF00000078\r\n"
         ":024216007E0028\r\n"
         ":00000001FF\r\n",
         {"configuration words 8, 11 are not 0xFFFF"}},
        {HexDialect::Linear,
         ":020000040000FA\r\n"
         ":060000000528FF3FFF0090\r\n"
         ":04001000FF3F20018D\r\n"
         ":020000040030CA\r\n"
         ":02000000723F4D\r\n"
         ":020000040020DA\r\n"
         ":080000000201FFFFFFFF0B0BE3\r\n"
         ":0200000400F00A\r\n"
         ":0100000041BE\r\n"
         ":0100040000FB\r\n"
         ":010016007E6B\r\n"
         ":00000001FF\r\n",
         {"configuration word 7 is not 0xFFFF"}},
        {HexDialect::Byte,
         ":060000000528FF3FFF0090\r\n"
         ":030011003F20018C\r\n"
         ":00000001FF\r\n",
         {"configuration words 0, 7-8, 11 are not 0xFFFF", "data bytes 0, 2, 11 are not 0xFF"}},
    };
    for (const Written& c : cases) {
        SCOPED_TRACE(std::string(HexDialectName(c.dialect)));
        // The text written and the list of what is left out are checked against the same content.
        EXPECT_EQ(WriteHexFile(c.dialect, content), c.text);
        EXPECT_EQ(HexContentOutside(c.dialect, content), c.outside);
    }
}

// Each dialect's file reads back through its own reader as the content it was written from.
TEST(HexWriter, EachDialectReadsBackWhatItWrote) {
    struct Dialect {
        HexDialect dialect;
        std::size_t code;
        std::size_t data;
        std::vector<int> configWords;  // the words the dialect holds
    };
    // Each dialect gets its full sizes and only the configuration words it holds, so nothing falls
    // outside.
    const Dialect dialects[] = {
        {HexDialect::Word, 8192, 256, {0, 1, 2, 3, 4, 5, 6, 7}},
        {HexDialect::Linear, 16384, 256, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11}},
        {HexDialect::Byte, 4096, 0, {}},
    };
    for (const Dialect& d : dialects) {
        SCOPED_TRACE(std::string(HexDialectName(d.dialect)));
        const auto expected = std::make_unique<HexBuffers>();
        const std::vector<std::uint16_t> code = Program(d.code, 3, 0xFFFF);
        std::vector<std::uint8_t> data(d.data);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0xFF : i);
        std::array<std::uint16_t, HexConfigWords> config;
        config.fill(0xFFFF);
        for (int w : d.configWords)
            config[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>(0x1000 + w);
        const HexContent content{code, data, config};
        // Nothing may fall outside, or the read-back could not match the content.
        EXPECT_EQ(HexContentOutside(d.dialect, content), std::vector<std::string>{});
        const std::string text = WriteHexFile(d.dialect, content);
        const auto read = std::make_unique<HexBuffers>();
        // The buffers start at each dialect's fill, so items the writer skipped as fill read back
        // as fill.
        read->code.fill(HexCodeFill(d.dialect));
        read->data.fill(0xFFFF);
        read->config.fill(0xFFFF);
        MemorySource source(std::as_bytes(std::span(text)));
        // Load types 16, 18 and 8 pick the reader for word, linear and byte, the same values the
        // extraction's choices name.
        const int loadType = d.dialect == HexDialect::Word ? 16 : d.dialect == HexDialect::Linear ? 18 : 8;
        // A nullopt from ReadHexFile is taken as a read without error.
        ASSERT_EQ(ReadHexFile(loadType, source, *read, static_cast<std::uint16_t>(d.code),
                              static_cast<std::uint16_t>(d.data)),
                  std::nullopt);
        EXPECT_TRUE(std::equal(code.begin(), code.end(), read->code.begin()));
        for (std::size_t i = 0; i < data.size(); ++i)
            EXPECT_EQ(read->data[i] & 0xFF, data[i]) << "data byte " << i;
        // The configuration read back must equal the array written, including 0xFFFF in the words
        // the dialect does not hold.
        EXPECT_EQ(read->config, config);
    }
}

}  // namespace
}  // namespace zv
