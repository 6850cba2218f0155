#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileLookup.h"
#include "platform/Random.h"
#include "platform/Signals.h"
#include "platform/TextPattern.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

TEST(FileLookup, FindsEveryComponentIgnoringCase) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Hex ZEO");
    test::WriteFile(dir.Path() / "Hex ZEO" / "Main.HEX", "x");
    const auto found = FindIgnoringCase(dir.Path(), "hex zeo/MAIN.hex");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, dir.Path() / "Hex ZEO" / "Main.HEX");
    EXPECT_FALSE(FindIgnoringCase(dir.Path(), "hex zeo/other.hex").has_value());
    EXPECT_FALSE(FindIgnoringCase(dir.Path() / "missing", "a").has_value());
}

// A file dated with SetLastWriteDate gives that date back, in local time, as the build reads it for titles.
TEST(FileDates, SetsTheDateLastWriteDateReads) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "A.hex";
    test::WriteFile(file, ":00000001FF\r\n");
    const FileDate dates[] = {{1, 1, 1980}, {29, 2, 2012}, {22, 12, 2009}, {31, 12, 2079}};
    for (const FileDate& date : dates) {
        SCOPED_TRACE(std::to_string(date.day) + "." + std::to_string(date.month) + "." +
                     std::to_string(date.year));
        std::string error;
        ASSERT_TRUE(SetLastWriteDate(file, date, &error)) << error;
        const auto read = LastWriteDate(file);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->day, date.day);
        EXPECT_EQ(read->month, date.month);
        EXPECT_EQ(read->year, date.year);
    }
    std::string error;
    EXPECT_FALSE(SetLastWriteDate(dir / "missing.hex", {1, 1, 2000}, &error));
    EXPECT_NE(error.find("missing.hex"), std::string::npos) << error;
}

// What a command refuses to write over: the file itself under any name that leads to it; a file that does
// not exist yet is another's only under a name that leads to the same place.
TEST(SameFile, TellsOneFileUnderAnyNameFromAnother) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    test::WriteFile(dir / "a.bin", "a");
    test::WriteFile(dir / "b.bin", "a");
    std::filesystem::create_hard_link(dir / "a.bin", dir / "hard.bin");
    struct Case {
        const char* name;
        std::filesystem::path left, right;
        bool same;
    };
    std::vector<Case> cases = {
        {"one name", dir / "a.bin", dir / "a.bin", true},
        {"through a folder and back", dir / "a.bin", dir.Path() / "sub" / ".." / "a.bin", true},
        {"a hard link", dir / "hard.bin", dir / "a.bin", true},
        {"two files of the same content", dir / "a.bin", dir / "b.bin", false},
        {"a file and a name not yet taken", dir / "a.bin", dir / "new.bin", false},
        {"a name not yet taken, twice", dir / "new.bin", dir.Path() / "sub" / ".." / "new.bin", true},
        {"two names not yet taken", dir / "new.bin", dir / "other.bin", false},
    };
#ifndef _WIN32
    std::filesystem::create_symlink(dir / "a.bin", dir / "link.bin");
    cases.push_back({"a symbolic link", dir / "link.bin", dir / "a.bin", true});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameFile(c.left, c.right), c.same);
        EXPECT_EQ(SameFile(c.right, c.left), c.same);
    }
}

TEST(CodePage, ConvertsCp1250ToUtf8) {
    EXPECT_EQ(Cp1250ToUtf8("Vy\x9Ali"), "Vyšli");
    EXPECT_EQ(Cp1250ToUtf8("Prelo\x9E"), "Prelož");
    EXPECT_EQ(Cp1250ToUtf8("komunika\xE8n\xE9ho"), "komunikačného");
    EXPECT_EQ(Cp1250ToUtf8("a\x81"
                           "b"),
              "a\xEF\xBF\xBD"
              "b");  // undefined in the code page
}

TEST(CodePage, ConvertsUtf8ToCp1250OrRefuses) {
    struct Case {
        const char* utf8;
        std::optional<std::string> cp1250;
    };
    const Case cases[] = {
        {"KOTOL", "KOTOL"},
        {"KOTOLŠ čerpadlo ĽAVÝ Žiť €",
         "KOTOL\x8A \xE8"
         "erpadlo \xBC"
         "AV\xDD \x8Ei\x9D \x80"},
        {"", ""},
        {"Я", std::nullopt},         // Cyrillic: not in the code page
        {"ø", std::nullopt},         // Latin-1, but not in code page 1250
        {"\xC5", std::nullopt},      // cut short
        {"\xFF\xFE", std::nullopt},  // no UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp1250(c.utf8), c.cp1250);
    }
}

// Help text is broken at spaces only, each broken line going on under its own text; a console would
// break it wherever its edge falls, inside a word or an option.
TEST(HelpText, BreaksLongLinesBetweenWordsUnderTheirOwnText) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        std::string wrapped;
    };
    const std::vector<Case> cases = {
        {"a line that fits stays", "Usage: zvtool [OPTIONS] SUBCOMMAND\n", 40,
         "Usage: zvtool [OPTIONS] SUBCOMMAND\n"},
        {"a paragraph",
         "Exit codes: 0 success; 1 a failed operation (unreadable file, faulty HEX file, write error);", 30,
         "Exit codes: 0 success; 1 a\nfailed operation (unreadable\nfile, faulty HEX file, write\nerror);"},
        {"an option's description goes on under the description",
         "  --port NAME     Serial port instead of COM1: a device path or COMn\n", 46,
         "  --port NAME     Serial port instead of COM1:\n                  a device path or COMn\n"},
        {"a subcommand's too",
         "  port-latency    Show the latency timer of a port's USB adapter, or set it\n", 50,
         "  port-latency    Show the latency timer of a\n                  port's USB adapter, or set it\n"},
        {"a word longer than the line stands alone, whole",
         "progzv: The following argument was not expected: --a-very-long-option-name", 20,
         "progzv: The\nfollowing argument\nwas not expected:\n--a-very-long-option-name"},
        {"the description column is never more than half the width",
         "  --screenshots-of-every-form  Save pictures of the forms and exit", 30,
         "  --screenshots-of-every-form\n               Save pictures\n               of the forms\n         "
         "      and exit"},
        {"a word the indented line has no room for starts at the edge",
         "  LANGUAGE    Language code: Language/Zedaz_LANGUAGE.lng (default sk).", 30,
         "  LANGUAGE    Language code:\nLanguage/Zedaz_LANGUAGE.lng\n              (default sk)."},
        {"letters count once however many bytes they take", "Hľadaná aj v pracovnom priečinku čšťžýáíé", 32,
         "Hľadaná aj v pracovnom priečinku\nčšťžýáíé"},
        {"empty lines and the last line end stay", "a b c\n\nd e f\n", 3, "a b\nc\n\nd e\nf\n"},
        {"blanks at the end of a broken line go", "abc def   ", 5, "abc\ndef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrapText(c.text, c.width), c.wrapped);
    }
    // A full line would make a console move to the next line by itself.
    EXPECT_EQ(HelpTextWidth(80), 79);
    EXPECT_EQ(HelpTextWidth(132), 131);
    EXPECT_EQ(HelpTextWidth(std::nullopt), 79);
}

// A language file's text is a pattern the program fills itself: whatever a translator (or anyone who can
// write the file) puts in it, only "%1" to "%9" and "%%" mean anything, and a language may put the places
// in its own order.
TEST(TextPattern, FillsNumberedPlacesAndLeavesAnythingElseAsWritten) {
    struct Case {
        const char* name;
        std::string_view pattern;
        std::vector<std::string> values;
        std::string filled;
    };
    const std::vector<Case> cases = {
        {"two numbers", "Rámec %1 (slot %2)", {"17", "3"}, "Rámec 17 (slot 3)"},
        {"in another order, one of them twice",
         "%2. slot, %1. rámec (%1)",
         {"17", "3"},
         "3. slot, 17. rámec (17)"},
        {"a per cent sign", "100%% %1", {"5"}, "100% 5"},
        {"printf's conversions stay", "%n%x%s%d%08u %1", {"a"}, "%n%x%s%d%08u a"},
        {"a place without a value stays", "%1 of %2", {"1"}, "1 of %2"},
        {"%0 is no place", "%0%1", {"a"}, "%0a"},
        {"a per cent sign at the end", "50%", {"1"}, "50%"},
        {"a value is not filled again", "%1 and %2", {"%2", "x"}, "%2 and x"},
        {"letters beyond ASCII in the values", "%1: %2", {"/home/técH", "Výrobca"}, "/home/técH: Výrobca"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FillPlaceholders(c.pattern, c.values), c.filled);
    }
}

TEST(RandomBytes, SameSeedSameBytes) {
    RandomBytes a(42), b(42), c(43);
    std::array<std::byte, 64> x{}, y{}, z{};
    a.Fill(x);
    b.Fill(y);
    c.Fill(z);
    EXPECT_EQ(x, y);
    EXPECT_NE(x, z);
}

}  // namespace
}  // namespace zv
