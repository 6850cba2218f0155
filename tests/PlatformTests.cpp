#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileLookup.h"
#include "platform/Random.h"
#include "platform/Signals.h"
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
