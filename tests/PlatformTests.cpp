#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Console.h"
#ifndef _WIN32
#include "platform/PseudoTerminal.h"
#endif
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

#ifndef _WIN32
// The redrawn status line needs a terminal that takes escape sequences: TERM=dumb gets plain lines.
TEST(Console, RedrawsOnlyOnATerminalThatIsNotDumb) {
    struct Case {
        const char* term;  // nullptr: unset
        bool onTerminal;
        bool redraws;
    };
    const Case cases[] = {
        {"xterm", true, true},
        {nullptr, true, true},
        {"dumb", true, false},
        {"xterm", false, false},
    };
    const char* oldTerm = std::getenv("TERM");
    const std::string savedTerm = oldTerm != nullptr ? oldTerm : "";
    const int savedErr = dup(STDERR_FILENO);
    std::string error;
    const auto pty = OpenPseudoTerminal(&error);
    ASSERT_TRUE(pty.has_value()) << error;
    const int slave = open(pty->slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    test::TempDir dir;
    const int file = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT, 0600);
    for (const Case& c : cases) {
        c.term != nullptr ? setenv("TERM", c.term, 1) : unsetenv("TERM");
        dup2(c.onTerminal ? slave : file, STDERR_FILENO);
        const bool redraws = PrepareConsole();
        dup2(savedErr, STDERR_FILENO);
        EXPECT_EQ(redraws, c.redraws) << (c.term != nullptr ? c.term : "(unset)") << " " << c.onTerminal;
    }
    oldTerm != nullptr ? setenv("TERM", savedTerm.c_str(), 1) : unsetenv("TERM");
    close(file);
    close(slave);
    close(pty->master);
    close(savedErr);
}
#endif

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
