// The main of the replay executables: runs stored inputs through a fuzz target without libFuzzer, so that
// every corpus file is an ordinary test of the default build.
//   REPLAY PATH...   files, or folders whose files are taken in name order
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool CollectInputs(const fs::path& path, std::vector<fs::path>& inputs) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        inputs.push_back(path);
        return true;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", path.string().c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
    return true;
}

// The input gets a buffer of exactly its size, as libFuzzer gives it, so that a sanitizer build sees
// any read past its end.
bool Replay(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto size = static_cast<std::size_t>(fs::file_size(path, ec));
    if (!in || ec) {
        std::fprintf(stderr, "%s: cannot be read\n", path.string().c_str());
        return false;
    }
    auto bytes = std::make_unique<std::uint8_t[]>(size);
    if (!in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size))) {
        std::fprintf(stderr, "%s: cannot be read\n", path.string().c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(bytes.get(), size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!CollectInputs(argv[i], inputs)) return 1;
    }
    // An empty or missing corpus must not pass for a replayed one.
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER... (no input given or found)\n", argv[0]);
        return 1;
    }
    for (const fs::path& input : inputs) {
        if (!Replay(input)) return 1;
    }
    return 0;
}
