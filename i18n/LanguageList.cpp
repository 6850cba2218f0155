/*
 * Builds the language chooser's list. ListLanguages finds the "Language" folder below the working
 * folder, ignoring letter case. It takes that folder's ".lng" files in case-ignoring name order
 * and offers each under the first line that ReadFirstLine and LanguageFirstLine read from its
 * start. LanguageCodeOf turns a chosen name into a code, and LanguageRoot picks the root whose
 * "Language" folder exists.
 */
#include "i18n/LanguageList.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/AsciiCase.h"
#include "platform/File.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

// Bytes are compared unsigned after ASCII lowering, so bytes above 0x7F sort after the letters.
// The tie rule puts "Zedaz_EN.lng" before "Zedaz_en.lng", since 'E' is below 'e'.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const bool less =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
        });
    // Names that differ in case alone keep a fixed order between them.
    return less || (EqualIgnoringCase(a, b) && a < b);
}

bool HasLngExtension(const std::string& name) {
    // A name that is only ".lng" is not offered, while "Zedaz_en.LNG" is.
    constexpr std::string_view Extension = ".lng";
    return name.size() > Extension.size() &&
           EqualIgnoringCase(std::string_view(name).substr(name.size() - Extension.size()), Extension);
}

// The names of the candidate files, in the order they are offered.
std::vector<std::string> LanguageFileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = Utf8Of(it->path().filename());
        // The name test runs before is_regular_file. An iteration error ends the listing with the
        // names found so far, still sorted.
        if (HasLngExtension(name) && it->is_regular_file(ec)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    return names;
}

std::optional<std::string> ReadFirstLine(const std::filesystem::path& path) {
    InputFile file;
    if (!file.Open(path)) return std::nullopt;
    std::array<std::byte, LanguageFirstLineLimit> start{};
    std::size_t got = 0;
    // Read may return fewer bytes than asked, so reading goes on until the buffer is full or Read
    // returns 0.
    while (got < start.size()) {
        const std::size_t n = file.Read(std::span(start).subspan(got));
        if (n == 0) break;
        got += n;
    }
    return LanguageFirstLine(std::string_view(reinterpret_cast<const char*>(start.data()), got));
}

}  // namespace

std::optional<std::string> LanguageFirstLine(std::string_view start) {
    start = start.substr(0, LanguageFirstLineLimit);
    const auto end = start.find_first_of("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    // A file that starts with a line end offers an empty row, not nothing.
    return std::string(start.substr(0, end));
}

std::vector<LanguageEntry> ListLanguages(const std::filesystem::path& workDir) {
    std::vector<LanguageEntry> entries;
    const auto folder = FindIgnoringCase(workDir, "Language");
    if (!folder) return entries;
    for (const std::string& name : LanguageFileNames(*folder)) {
        // Only offered entries count toward the cap, so files passed over use none of the 50
        // places.
        if (entries.size() == MaxLanguageEntries) break;
        const std::filesystem::path path = *folder / PathFromUtf8(name);
        auto row = ReadFirstLine(path);
        if (row) entries.push_back({path, std::move(*row)});
    }
    return entries;
}

std::optional<std::string> LanguageCodeOf(std::string_view fileName) {
    // The cut at the first "." comes first, so "Zedaz.en_x" gives nothing.
    fileName = fileName.substr(0, fileName.find('.'));
    const auto underscore = fileName.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    return std::string(fileName.substr(underscore + 1));
}

std::filesystem::path LanguageRoot(const std::vector<std::filesystem::path>& installed) {
    const auto hasLanguage = [](const std::filesystem::path& root) {
        std::error_code ec;
        const auto folder = FindIgnoringCase(root, "Language");
        return folder && std::filesystem::is_directory(*folder, ec);
    };
    // The working folder wins over every installed root. A plain file named Language does not
    // count, because is_directory must hold.
    if (hasLanguage(".")) return ".";
    for (const auto& root : installed) {
        if (!root.empty() && hasLanguage(root)) return root;
    }
    return ".";
}

}  // namespace zv
