/*
 * Makes a folder under the system's temporary folder that no other call made, and removes it with
 * everything in it when the TempDir ends; the free functions write a whole file from bytes and
 * read one back whole. Errors while removing are ignored, so the destructor never throws.
 */
#include "tests/support/TempDir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zv::test {

TempDir::TempDir() {
    // A name nobody else has: create_directory says whether this call made the folder.
    thread_local std::mt19937_64 names{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The remainder keeps at most twelve decimal digits, giving a name such as
        // zvtest-48392057123.
        const auto candidate = base / ("zvtest-" + std::to_string(names() % 1000000000000ull));
        std::error_code ec;
        // False for a name already taken or on any error; the loop then tries another name, and
        // after 100 misses the constructor throws.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder can be made in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the owner full rights on the folder itself first, so a folder whose own rights were
    // narrowed can still have its entries removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened also leaves the stream failed, so it throws here too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector, not an error.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zv::test
