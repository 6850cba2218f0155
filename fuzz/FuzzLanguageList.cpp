// The language chooser's listing of a real folder. The input is a set of files, entries parted by a zero
// byte, each "NAME|CONTENT" (an entry without "|" is "Zedaz_NN.lng" with the entry as its content); they
// are written into a "Language" folder of a scratch working folder, whose letter case the entry count
// chooses. The listing must offer exactly what a reading of its rules of its own gives: the files whose
// names end in ".lng" in any case, in name order with case ignored (names equal but for case in byte
// order), the first 50 of those whose first 250 bytes hold a line end, each under the bytes before it;
// and each offered name gives the code after its first "_" before its first ".".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "i18n/LanguageList.h"

namespace {

namespace fs = std::filesystem;

// A working folder of this process's own, removed at exit.
struct Scratch {
    fs::path root =
        fs::temp_directory_path() / ("zv-fuzz-language-list-" + std::to_string(std::random_device{}()));
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A name the file system takes: no '/', not empty, not "." or "..", at most 60 bytes.
std::string FileName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    name.resize(std::min<std::size_t>(name.size(), 60));
    if (name.empty() || name == "." || name == "..") name += "x";
    return name;
}

std::map<std::string, std::string> Files(std::string_view input) {
    std::map<std::string, std::string> files;
    int index = 0;
    while (index < 64) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        const std::string_view entry = input.substr(0, end);
        const std::size_t bar = entry.find('|');
        char numbered[16];
        std::snprintf(numbered, sizeof numbered, "Zedaz_%02d.lng", index);
        std::string name =
            bar == std::string_view::npos ? numbered : FileName(std::string(entry.substr(0, bar)));
        files[name] = std::string(bar == std::string_view::npos ? entry : entry.substr(bar + 1));
        ++index;
        if (end == input.size()) break;
        input.remove_prefix(end + 1);
    }
    return files;
}

bool Before(const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    const auto bytes = [](const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); };
    if (la != lb) return bytes(la) < bytes(lb);
    return bytes(a) < bytes(b);
}

std::optional<std::string> CodeOf(const std::string& name) {
    const std::string stem = name.substr(0, name.find('.'));
    const std::size_t underscore = stem.find('_');
    if (underscore == std::string::npos) return std::nullopt;
    return stem.substr(underscore + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    std::error_code ec;
    fs::remove_all(scratch.root, ec);
    const auto files = Files(std::string_view(reinterpret_cast<const char*>(data), size));
    const fs::path folder = scratch.root / (files.size() % 2 == 0 ? "Language" : "lANGUAGE");
    fs::create_directories(folder);
    for (const auto& [name, content] : files) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        ZV_FUZZ_CHECK(out.good());
    }

    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
        if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".lng") names.push_back(name);
    }
    std::sort(names.begin(), names.end(), Before);
    std::vector<zv::LanguageEntry> expected;
    for (const std::string& name : names) {
        if (expected.size() == zv::MaxLanguageEntries) break;
        const std::string head = files.at(name).substr(0, 250);
        const std::size_t end = head.find_first_of("\r\n");
        if (end != std::string::npos) expected.push_back({folder / name, head.substr(0, end)});
    }

    const std::vector<zv::LanguageEntry> listed = zv::ListLanguages(scratch.root);
    ZV_FUZZ_CHECK(listed.size() == expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ZV_FUZZ_CHECK(listed[i].path == expected[i].path);
        ZV_FUZZ_CHECK(listed[i].row == expected[i].row);
        const std::string name = listed[i].path.filename().string();
        ZV_FUZZ_CHECK(zv::LanguageCodeOf(name) == CodeOf(name));
    }
    return 0;
}
