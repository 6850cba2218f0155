#include <gtest/gtest.h>

#include <filesystem>

#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileLookup.h"
#include "platform/Random.h"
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

TEST(FileLookup, PrefersTheExactNameThenNameOrder) {
    test::TempDir dir;
    test::WriteFile(dir / "a.LNG", "1");
    test::WriteFile(dir / "A.lng", "2");
    test::WriteFile(dir / "a.lng", "3");
    EXPECT_EQ(*FindIgnoringCase(dir.Path(), "a.lng"), dir / "a.lng");
    EXPECT_EQ(*FindIgnoringCase(dir.Path(), "a.Lng"), dir / "A.lng");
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

TEST(File, KeepsTheSystemsReason) {
    test::TempDir dir;
    InputFile in;
    EXPECT_FALSE(in.Open(dir / "missing.bin"));
    EXPECT_EQ(in.Error(), (dir / "missing.bin").string() + ": No such file or directory");
    EXPECT_FALSE(in.Open(dir.Path()));
    EXPECT_NE(in.Error().find("Is a directory"), std::string::npos);
    OutputFile out;
    EXPECT_FALSE(out.Open(dir / "no" / "such" / "folder.bin"));
    EXPECT_NE(out.Error().find("No such file or directory"), std::string::npos);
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
