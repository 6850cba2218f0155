/*
 * Tests the message table of numbered texts and the reading of language files into it. The table
 * holds 50 slots of at most 79 bytes, reset to numbered placeholders. A line sets a slot only
 * under a strict number rule; lines may end in CR LF, LF or CR alone, and long, unended or
 * NUL-filled input stays within the table. Files are found by language code and fall back to the
 * Slovak file. The built-in Slovak texts fill slots a loaded table has no text for, and the
 * shipped files are checked for every text and the same numbered places.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "i18n/MessageTable.h"
#include "platform/ByteStream.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

TEST(MessageTable, ResetWritesNumberedPlaceholders) {
    MessageTable table;
    table.ResetToPlaceholders();
    EXPECT_EQ(table.Text(0), "000 ??TEXT??");
    EXPECT_EQ(table.Text(11), "011 ??TEXT??");
    EXPECT_EQ(table.Text(49), "049 ??TEXT??");
    // Slots outside 0 to 49 read as an empty text, not an error.
    EXPECT_EQ(table.Text(50), "");
    EXPECT_EQ(table.Text(-1), "");
}

TEST(MessageTable, SetKeepsTheLastByteATerminator) {
    MessageTable table;
    table.Set(3, std::string(100, 'x'));
    // 100 bytes are cut to 79, since the last byte of the 80-byte slot is kept for the terminator.
    EXPECT_EQ(table.Text(3), std::string(79, 'x'));
}

struct LineCase {
    const char* name;
    std::string line;
    // -1 means no slot may change and ApplyLanguageLine must return false.
    int slot;          // slot expected to change, -1 for none
    std::string text;  // its new text
};

TEST(LanguageFile, ParsesLinesByTheNumberRule) {
    // The rule the cases pin down: '[' in the first column, optional blanks, at most three
    // characters of sign and digits (a sign only right before a digit), then ']' and a value from
    // 0 to 49. After blanks, any one character opens the text, which runs to the last '"' or to
    // the line's end; a NUL ends the number or the text.
    const std::vector<LineCase> cases = {
        {"plain", "[012] \"abc\"", 12, "abc"},
        {"number 7", "[7] \"seven\"", 7, "seven"},
        {"number 007", "[007] \"seven\"", 7, "seven"},
        {"plus sign", "[+7] \"plus\"", 7, "plus"},
        {"minus zero", "[-0] \"zero\"", 0, "zero"},
        {"blank before the number", "[ 9]\"x\"", 9, "x"},
        {"tab after the bracket", "[3]\t\"tab\"", 3, "tab"},
        {"no blank before the text", "[4]\"tight\"", 4, "tight"},
        {"minus one is ignored", "[-1] \"neg\"", -1, ""},
        {"fifty is ignored", "[50] \"fifty\"", -1, ""},
        {"four digits are not a number", "[0007] \"x\"", -1, ""},
        {"space before the bracket", "[7 ] \"x\"", -1, ""},
        {"no bracket", "7] \"x\"", -1, ""},
        {"not in the first column", " [7] \"x\"", -1, ""},
        {"no digits", "[] \"x\"", -1, ""},
        {"sign alone", "[+] \"x\"", -1, ""},
        {"nothing after the number", "[8]   ", -1, ""},
        {"no closing quote", "[12] \"open ended", 12, "open ended"},
        {"inner quotes kept", "[13] \"say \"hi\" now\"", 13, "say \"hi\" now"},
        {"text after the last quote dropped", "[14] \"abc\" ; note", 14, "abc"},
        {"any opening character", "[15] 'abc\"", 15, "abc"},
        {"opening character only", "[16] \"", 16, ""},
        {"empty quotes", "[17] \"\"", 17, ""},
        {"plus sign and two digits", "[+07] \"x\"", 7, "x"},
        {"minus sign and two zeros", "[-00] \"x\"", 0, "x"},
        {"sign and three digits are four characters", "[-000] \"x\"", -1, ""},
        {"plus fifty is ignored", "[+50] \"x\"", -1, ""},
        {"two signs", "[+-7] \"x\"", -1, ""},
        {"blank between sign and digit", "[+ 7] \"x\"", -1, ""},
        {"blank before the sign", "[ +7] \"x\"", 7, "x"},
        {"NUL byte in the number", std::string("[1\0] \"x\"", 8), -1, ""},
        {"NUL byte ends the text", std::string("[9] \"a\0b\"", 10), 9, "a"},
    };
    // Every case starts from fresh placeholders and keeps a copy to show that only the expected
    // slot changed.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        MessageTable table;
        table.ResetToPlaceholders();
        const MessageTable before = table;
        EXPECT_EQ(ApplyLanguageLine(table, c.line), c.slot >= 0);
        for (int k = 0; k < MessageCount; ++k) {
            EXPECT_EQ(table.Text(k), k == c.slot ? c.text : std::string(before.Text(k))) << "slot " << k;
        }
    }
}

// Reads the whole string as a language file into a table of placeholders and returns slots 0 to 7,
// each followed by '|'.
std::string ReadText(const std::string& file) {
    MessageTable table;
    table.ResetToPlaceholders();
    MemorySource source{std::as_bytes(std::span(file.data(), file.size()))};
    ReadLanguageText(source, table);
    std::string out;
    for (int k = 0; k < 8; ++k)
        out += std::string(table.Text(k)) + "|";
    return out;
}

TEST(LanguageFile, ReadsLinesEndedByCrLfOrBoth) {
    // "English" is no number line and is skipped, like the empty line; "\r" alone ends [2]'s line
    // as well.
    EXPECT_EQ(ReadText("English\r\n[0] \"a\"\r\n\r\n[1] \"b\"\n[2] \"c\"\r[3] \"d\"\n"),
              "a|b|c|d|004 ??TEXT??|005 ??TEXT??|006 ??TEXT??|007 ??TEXT??|");
}

TEST(LanguageFile, IgnoresAnUnterminatedLastLine) {
    // The last line has no line end and is not read, so slot 1 keeps its placeholder.
    EXPECT_EQ(ReadText("[0] \"a\"\n[1] \"b\""),
              "a|001 ??TEXT??|002 ??TEXT??|003 ??TEXT??|004 ??TEXT??|005 ??TEXT??|"
              "006 ??TEXT??|007 ??TEXT??|");
}

TEST(LanguageFile, KeepsTheFirst79BytesOfALongLine) {
    // Only the first 79 bytes of the line are read: 5 for "[5] \"" and 74 of y, with no closing
    // quote, so the text runs to the cut.
    const std::string line = "[5] \"" + std::string(95, 'y') + "\"\n";  // 100 characters and a line end
    MessageTable table;
    table.ResetToPlaceholders();
    MemorySource source{std::as_bytes(std::span(line.data(), line.size()))};
    ReadLanguageText(source, table);
    EXPECT_EQ(table.Text(5), std::string(79 - 5, 'y'));  // no closing quote within the 79 bytes
}

TEST(LanguageFile, LaterLineWins) {
    // The first 33 characters are two placeholders of 13 characters and "second|".
    EXPECT_EQ(ReadText("[2] \"first\"\n[2] \"second\"\n").substr(0, 33), "000 ??TEXT??|001 ??TEXT??|second|");
}

TEST(LanguageFile, ReadsMalformedFilesWithinTheTable) {
    const std::string placeholders = "000 ??TEXT??|001 ??TEXT??|002 ??TEXT??|003 ??TEXT??|004 ??TEXT??|";
    const std::string rest = "005 ??TEXT??|006 ??TEXT??|007 ??TEXT??|";
    struct Case {
        const char* name;
        std::string file;
        std::string slots;  // slots 0 to 7 afterwards
    };
    // In the third case the 10000-byte line of z is ignored, and [3]'s line keeps 79 bytes: 4 for
    // "[3] " and 75 quotes, of which the first opens the text and the last ends it, leaving 73. In
    // the NUL case "[\0" and "2]" are split so that the 2 is not read as part of an octal escape,
    // and the length 40 keeps the NULs. A NUL before '[' stops the line, and a NUL after "[4]" is
    // taken as the opening character.
    const std::vector<Case> cases = {
        {"no line ends at all", "[0] \"a\"" + std::string(10000, ' '), placeholders + rest},
        {"a line of 10 000 bytes", "[5] \"" + std::string(10000, 'y') + "\"\n",
         placeholders + std::string(74, 'y') + "|006 ??TEXT??|007 ??TEXT??|"},
        {"lines of 10 000 bytes between good ones",
         "[1] \"a\"\n" + std::string(10000, 'z') + "\r\n[2] \"b\"\n[3] " + std::string(10000, '"') + "\n",
         "000 ??TEXT??|a|b|" + std::string(73, '"') + "|004 ??TEXT??|" + rest},
        {"numbers with signs", "[+7] \"plus\"\n[-0] \"zero\"\n[+-1] \"x\"\n[-5] \"x\"\n",
         "zero|001 ??TEXT??|002 ??TEXT??|003 ??TEXT??|004 ??TEXT??|005 ??TEXT??|006 ??TEXT??|plus|"},
        {"NUL bytes",
         std::string("\0\0\0\n[1] \"a\0b\"\n[\0"
                     "2] \"x\"\n\0[3] \"x\"\n[4]\0\"c\"\n",
                     40),
         "000 ??TEXT??|a|002 ??TEXT??|003 ??TEXT??|\"c|" + rest},
        {"a file of NUL bytes", std::string(10000, '\0'), placeholders + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadText(c.file), c.slots);
    }
}

TEST(LanguageFile, NameFollowsTheCodeIgnoringLetterCase) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "LANGUAGE");
    // The folder is spelled LANGUAGE here and Language in the other tests, and both are found.
    test::WriteFile(dir.Path() / "LANGUAGE" / "zedaz_SK.LNG", "Slovensky\n[0] \"sk\"\n");
    test::WriteFile(dir.Path() / "LANGUAGE" / "Zedaz_en.lng", "English\n[0] \"en\"\n");
    test::WriteFile(dir.Path() / "LANGUAGE" / PathFromUtf8("Zedaz_ŽŤ.lng"), "Test\n[0] \"zt\"\n");

    struct Case {
        const char* code;
        bool opens;
        const char* caption;
    };
    // A missing code, or one shorter than two characters, opens the Slovak file; "de" has no file,
    // so the load fails and slot 0 keeps its placeholder. Slot 7 is in no file and stays a
    // placeholder every time.
    for (const Case& c : {Case{"", true, "sk"}, Case{"x", true, "sk"}, Case{"en", true, "en"},
                          Case{"EN", true, "en"}, Case{"de", false, "000 ??TEXT??"},
                          // One character of two bytes is a code of fewer than two characters.
                          Case{"č", true, "sk"}, Case{"žť", true, "zt"}}) {
        SCOPED_TRACE(c.code);
        MessageTable table;
        EXPECT_EQ(LoadLanguage(table, c.code, dir.Path()), c.opens);
        EXPECT_EQ(table.Text(0), c.caption);
        EXPECT_EQ(table.Text(7), "007 ??TEXT??");
    }
}

TEST(LanguageFile, CodesThatCouldSteerThePathNameNoFile) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Language");
    std::filesystem::create_directories(dir / "x");
    // These files lie outside the Language folder, where a path built from an unchecked code could
    // reach.
    test::WriteFile(dir.Path() / "Zedaz_.lng", "[0] \"outside\"\n");
    test::WriteFile(dir.Path() / "x" / "Zedaz_y.lng", "[0] \"outside\"\n");
    test::WriteFile(dir.Path() / "Language" / ("Zedaz_" + std::string(61, 'a') + ".lng"), "[0] \"long\"\n");
    test::WriteFile(dir.Path() / "Language" / ("Zedaz_" + std::string(60, 'a') + ".lng"), "[0] \"sixty\"\n");
    for (const char* code : {"../x/Zedaz_y", "../", "a/b", "a\\b", ".."}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(LanguageFilePath(code, dir.Path()).has_value());
    }
    MessageTable table;
    // A code of 61 characters finds no file even though one exists with that name; 60 is still
    // accepted.
    EXPECT_FALSE(LoadLanguage(table, std::string(61, 'a'), dir.Path()));
    EXPECT_TRUE(LoadLanguage(table, std::string(60, 'a'), dir.Path()));
    EXPECT_EQ(table.Text(0), "sixty");
}

TEST(LanguageFile, AFailedLoadLeavesPlaceholdersOnly) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Language");
    test::WriteFile(dir.Path() / "Language" / "Zedaz_en.lng", "English\n[11] \"Sending\"\n");
    MessageTable table;
    ASSERT_TRUE(LoadLanguage(table, "en", dir.Path()));
    EXPECT_EQ(table.Text(11), "Sending");
    // A failed load resets the table, so the English text read earlier is gone.
    EXPECT_FALSE(LoadLanguage(table, "fr", dir.Path()));
    EXPECT_EQ(table.Text(11), "011 ??TEXT??");
}

// The program keeps the Slovak file's texts built in: a table without a text shows them, never a
// placeholder, for every slot the program reads.
TEST(BuiltInMessages, AreTheShippedSlovakTexts) {
    MessageTable table;
    // The shipped Slovak file is read in code page 1250, so it is converted to UTF-8 before the
    // comparison.
    ASSERT_TRUE(LoadLanguage(table, "sk", ZV_SOURCE_DIR "/data"));
    for (int slot = 0; slot < MessageCount; ++slot) {
        SCOPED_TRACE(slot);
        // Slots below BuiltInMessageCount have a built-in text; every later slot has none, and the
        // file must have none for it either.
        if (slot < BuiltInMessageCount) {
            EXPECT_FALSE(table.HoldsPlaceholder(slot));
            EXPECT_EQ(Cp1250ToUtf8(table.Text(slot)), BuiltInMessage(slot));
        } else {
            EXPECT_TRUE(table.HoldsPlaceholder(slot)) << "a line the built-in texts lack";
            EXPECT_EQ(BuiltInMessage(slot), "");
        }
    }
}

TEST(BuiltInMessages, FillWhatTheTableHoldsNoTextFor) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Language");
    test::WriteFile(dir.Path() / "Language" / "Zedaz_en.lng",
                    "English\r\n[011] \"Sending...\"\r\n[013] \"\"\r\n[014] \"V\xFD"
                    "ber\"\r\n");
    struct Case {
        const char* name;
        const char* code;
        int slot;
        std::string shown;
    };
    // "cz" has no file, so the failed load leaves only placeholders and ShownMessage falls back to
    // the built-in text, up to slots that have none. A line with empty quotes still counts as a
    // text.
    const Case cases[] = {
        {"no file: the refusal box", "cz", MsgRefusedText, "Dorvat zápis neprijal!!!"},
        {"no file: its caption", "cz", MsgRefusedCaption, "Chyba"},
        {"no file: the state label", "cz", MsgSendingState, "Vysielam..."},
        {"no file: the trusted key's box", "cz", MsgTrustedKeyUnusable,
         "Dôveryhodný kľúč progzv.pub je nepoužiteľný, balík nemožno vyslať!"},
        {"no file: a slot the program does not read", "cz", 49, "049 ??TEXT??"},
        {"a line of the file", "en", MsgSendingState, "Sending..."},
        {"a line of the file, code page 1250", "en", MsgLanguageChooserCaption, "Výber"},
        {"an empty text is a text", "en", MsgRefusedCaption, ""},
        {"a line the file lacks", "en", MsgRefusedText, "Dorvat zápis neprijal!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageTable table;
        LoadLanguage(table, c.code, dir.Path());
        EXPECT_EQ(ShownMessage(table, c.slot), c.shown);
    }
}

// The numbered places of a text: "%7: no reply within %3 ms" holds 3 and 7.
std::set<char> PlacesOf(std::string_view text) {
    std::set<char> places;
    for (std::size_t at = text.find('%'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('%', at + 2)) {
        if (text[at + 1] >= '1' && text[at + 1] <= '9') places.insert(text[at + 1]);
    }
    return places;
}

// Every shipped language has a line for each slot the program reads, none cut at the 79 bytes a line
// keeps.
TEST(BuiltInMessages, EveryShippedLanguageHasEveryText) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZV_SOURCE_DIR "/data/Language")) {
        if (entry.path().extension() != ".lng") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const auto bytes = test::ReadFile(entry.path());
        const std::string text(bytes.begin(), bytes.end());
        // The next line starts 2 bytes after the end, past the CR LF. A last line without CR LF
        // gives npos and stops the test.
        for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
            end = text.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
            EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
        }
        MessageTable table;
        table.ResetToPlaceholders();
        InputFile file;
        ASSERT_TRUE(file.Open(entry.path()));
        ReadLanguageText(file, table);
        // The file is read through InputFile, the same path the program uses, and every slot with
        // a built-in text must have a line.
        for (int slot = 0; slot < BuiltInMessageCount; ++slot) {
            EXPECT_FALSE(table.HoldsPlaceholder(slot)) << "slot " << slot;
            // The values the program fills in ("%1" to "%9"): a translation that left one out, or names
            // one the program does not give, would say something else than happened.
            EXPECT_EQ(PlacesOf(ShownMessage(table, slot)), PlacesOf(BuiltInMessage(slot))) << "slot " << slot;
        }
    }
    // Only files with the lowercase extension ".lng" are counted, and four are expected.
    EXPECT_EQ(files, 4);
}

}  // namespace
}  // namespace zv
