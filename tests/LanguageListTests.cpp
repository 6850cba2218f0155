/*
 * Checks how the language list is built from a Language folder under a root: each qualifying file
 * becomes an entry holding its first line as the row, together with its path, sorted by file name
 * and capped in count. Each test writes files into a fresh temporary folder and compares the rows,
 * file names or codes it gets back. The last test switches the process's current folder to see how
 * LanguageRoot chooses between the working folder and the installed ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/LanguageList.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

std::vector<std::string> Rows(const std::vector<LanguageEntry>& entries) {
    std::vector<std::string> rows;
    for (const LanguageEntry& entry : entries)
        rows.push_back(entry.row);
    return rows;
}

// Keeps only the last path component, so expectations do not depend on where the temporary folder
// lies.
std::vector<std::string> FileNames(const std::vector<LanguageEntry>& entries) {
    std::vector<std::string> names;
    for (const LanguageEntry& entry : entries)
        names.push_back(entry.path.filename().string());
    return names;
}

TEST(LanguageList, OffersFirstLinesInNameOrder) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "Language");
    // The CRLF, LF and lone CR endings must all be cut off the row, while the byte above 0x7F must
    // come through unchanged.
    test::WriteFile(dir.Path() / "Language" / "Zedaz_sk.lng", "Sloven\xE8ina\r\n[000] \"x\"\r\n");
    test::WriteFile(dir.Path() / "Language" / "Zedaz_en.lng", "English\n");
    test::WriteFile(dir.Path() / "Language" / "Zedaz_de.lng", "Deutsch\r");
    const auto entries = ListLanguages(dir.Path());
    EXPECT_EQ(Rows(entries), (std::vector<std::string>{"Deutsch", "English", "Sloven\xE8ina"}));
    // Asserted before entries[1] is read, so a shorter list stops the test instead of indexing
    // past its end.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].path, dir.Path() / "Language" / "Zedaz_en.lng");
}

TEST(LanguageList, IgnoresLetterCaseOfTheFolderAndTheExtension) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "language");
    test::WriteFile(dir.Path() / "language" / "Zedaz_en.LNG", "English\n");
    test::WriteFile(dir.Path() / "language" / "zedaz_de.Lng", "Deutsch\n");
    test::WriteFile(dir.Path() / "language" / "Zedaz_fr.txt",
                    "Fran\xE7"
                    "ais\n");
    test::WriteFile(dir.Path() / "language" / "lng", "no extension\n");
    std::filesystem::create_directory(dir.Path() / "language" / "Folder.lng");
    // zedaz_de comes before Zedaz_en although 'Z' sorts before 'z' byte by byte, so the name sort
    // ignores letter case too; the .txt file, the extensionless file named lng and the folder
    // named Folder.lng are all left out.
    EXPECT_EQ(FileNames(ListLanguages(dir.Path())),
              (std::vector<std::string>{"zedaz_de.Lng", "Zedaz_en.LNG"}));
}

TEST(LanguageList, OffersOnlyFilesWithALineEndInTheirFirst250Bytes) {
    struct Case {
        const char* name;
        std::string content;
        bool offered;
        std::string row;
    };
    // With 249 letters the newline is byte 250 and the file is offered; with 250 letters it is
    // byte 251 and the file is refused.
    const std::vector<Case> cases = {
        {"line end at byte 250", std::string(249, 'a') + "\n", true, std::string(249, 'a')},
        {"line end at byte 251", std::string(250, 'a') + "\n", false, ""},
        {"no line end at all", std::string(20, 'a'), false, ""},
        {"empty file", "", false, ""},
        {"empty first line", "\r\n[000] \"x\"\r\n", true, ""},
        {"carriage return alone", "Name\r[000]", true, "Name"},
        {"a first line of 10 000 bytes", std::string(10000, 'a') + "\n[000] \"x\"\n", false, ""},
        {"10 000 bytes without a line end", std::string(10000, 'a'), false, ""},
        {"NUL bytes in the first line", std::string("Eng\0lish\r\n", 10), true, std::string("Eng\0lish", 8)},
        {"NUL bytes only", std::string(10000, '\0'), false, ""},
    };
    // Each case sits between two well-formed files, so a refused middle file must drop only its
    // own row and never shift a neighbour's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::filesystem::create_directory(dir / "Language");
        test::WriteFile(dir.Path() / "Language" / "A_aa.lng", "First\n");
        test::WriteFile(dir.Path() / "Language" / "B_bb.lng", c.content);
        test::WriteFile(dir.Path() / "Language" / "C_cc.lng", "Last\n");
        const auto entries = ListLanguages(dir.Path());
        const std::vector<std::string> expected = c.offered ? std::vector<std::string>{"First", c.row, "Last"}
                                                            : std::vector<std::string>{"First", "Last"};
        EXPECT_EQ(Rows(entries), expected);
        EXPECT_EQ(entries.back().path.filename(), "C_cc.lng") << "each row keeps its own file";
    }
}

TEST(LanguageList, OffersAtMostFiftyFiles) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "Language");
    // Zero-padded numbers make name order match number order, so the fifty kept are 00 to 49, as
    // rows "0" and "49" show.
    for (int i = 0; i < 55; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Zedaz_%02d.lng", i);
        test::WriteFile(dir.Path() / "Language" / name, std::to_string(i) + "\n");
    }
    const auto entries = ListLanguages(dir.Path());
    ASSERT_EQ(entries.size(), MaxLanguageEntries);
    EXPECT_EQ(entries.front().row, "0");
    EXPECT_EQ(entries.back().row, "49");
}

TEST(LanguageList, WithoutTheFolderOffersNothing) {
    test::TempDir dir;
    EXPECT_TRUE(ListLanguages(dir.Path()).empty());
}

TEST(LanguageList, TakesTheCodeFromTheFileName) {
    struct Case {
        const char* fileName;
        std::optional<std::string> code;
    };
    // The code is what follows the first underscore up to the first dot: Zedaz_en_US.Lng gives
    // en_US, Zedaz_.lng gives an empty code unlike Zedaz.lng, and Zedaz.en_US.lng gives none
    // because its underscore lies after the dot.
    const std::vector<Case> cases = {
        {"Zedaz_en.Lng", "en"},      {"Zedaz_sk.lng", "sk"},
        {"Texts_de.lng", "de"},      {"Zedaz_en_US.Lng", "en_US"},
        {"Zedaz_x.lng", "x"},        {"Zedaz_.lng", ""},
        {"Zedaz.lng", std::nullopt}, {"Zedaz.en_US.lng", std::nullopt},
        {"Zedaz_cs", "cs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(LanguageCodeOf(c.fileName), c.code);
    }
}

// An installed program started from any folder finds the shipped languages in its data folder.
TEST(LanguageList, RootIsTheWorkingFolderThenTheInstalledOnes) {
    struct Case {
        const char* name;
        std::vector<std::string> languageFolders;  // "work", "bin", "share": which of them hold Language/
        std::string root;                          // ".", "bin" or "share"
    };
    const Case cases[] = {
        {"the working folder's own", {"work", "bin", "share"}, "."},
        {"the working folder's, in other letter case", {"work-lower", "share"}, "."},
        {"beside the executable", {"bin", "share"}, "bin"},
        {"the installed data folder", {"share"}, "share"},
        {"none at all", {}, "."},
    };
    const auto previous = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const char* folder : {"work", "bin", "share"})
            std::filesystem::create_directories(dir / folder);
        for (const std::string& folder : c.languageFolders) {
            if (folder == "work-lower") {
                std::filesystem::create_directories(dir.Path() / "work" / "language");
            } else {
                std::filesystem::create_directories(dir.Path() / folder / "Language");
            }
        }
        std::filesystem::current_path(dir / "work");
        // Only when the working folder has no Language folder in any letter case are the
        // candidates tried, bin before share; with none anywhere the result is ".".
        const std::filesystem::path root = LanguageRoot({dir / "bin", dir / "share"});
        // Restored before the temporary folder is removed at the end of the iteration, so later
        // cases and tests do not run inside a deleted folder.
        std::filesystem::current_path(previous);
        EXPECT_EQ(root, c.root == "." ? std::filesystem::path(".") : dir / c.root);
    }
}

}  // namespace
}  // namespace zv
