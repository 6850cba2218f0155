// Extract on arbitrary packages. Every package the loader takes either goes back to a workspace or is
// refused with its reasons, and a refused one leaves no folder behind; a workspace, written into a temporary
// folder and built there by the maker's build, strict about warnings, gives back the same package: the same
// directory rows the build derives, and in every valid slot the same program, data, configuration and
// slot CRC. Where extract says nothing of what the rebuild leaves out, the directory and every header are
// the same to the byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuildPackage.h"
#include "builder/ExtractWorkspace.h"
#include "fuzz/FuzzCheck.h"
#include "image/PackageFile.h"
#include "tests/support/TempDir.h"

namespace {

using namespace zv;

struct Package {
    FirmwareImage image;
    PackageDirectory directory;
};

// Loads into a package kept for the whole run: a fresh 650 kB block for every input would hold the
// fuzzer to a few hundred inputs a second.
PackageLoad LoadInto(std::span<const std::uint8_t> bytes, Package& package) {
    std::memset(&package.image, 0, sizeof package.image);
    std::memset(&package.directory, 0, sizeof package.directory);
    MemorySource file(bytes);
    return LoadPackage(file, package.image, package.directory);
}

// The rows the build derives from the configuration: name, processor, lengths and places; the options,
// KAL_EXP and KONTROLA of a named slot as the configuration can say them.
void CheckSameRows(const PackageDirectory& was, const PackageDirectory& rebuilt) {
    for (int k = 0; k < SlotCount; ++k) {
        ZV_FUZZ_CHECK(rebuilt.NameOf(k) == was.NameOf(k));
        ZV_FUZZ_CHECK(rebuilt.processor[k] == was.processor[k]);
        ZV_FUZZ_CHECK(rebuilt.codeLength[k] == was.codeLength[k] &&
                      rebuilt.dataLength[k] == was.dataLength[k]);
        ZV_FUZZ_CHECK(rebuilt.codeAddress[k] == was.codeAddress[k] &&
                      rebuilt.dataAddress[k] == was.dataAddress[k]);
        ZV_FUZZ_CHECK(rebuilt.configAddress[k] == was.configAddress[k] &&
                      rebuilt.headerAddress[k] == was.headerAddress[k]);
        if (was.NameOf(k).empty()) continue;
        ZV_FUZZ_CHECK(rebuilt.options[k] == (was.options[k] & 0x03));
        ZV_FUZZ_CHECK(rebuilt.kalExp[k] == (was.kalExp[k] != 0 ? 1 : 0));
        ZV_FUZZ_CHECK(rebuilt.kontrola[k] == (was.kontrola[k] != 0 ? 1 : 0));
    }
}

void CheckSameSlots(const Package& was, const Package& rebuilt, bool everyByte) {
    for (int k = 0; k < SlotCount; ++k) {
        const SlotHeader& header = was.image.headerRegion[k];
        const SlotHeader& again = rebuilt.image.headerRegion[k];
        ZV_FUZZ_CHECK(again.IsValid() == header.IsValid());
        if (!header.IsValid()) continue;
        const auto code = static_cast<std::size_t>(was.directory.codeLength[k]);
        const auto data = static_cast<std::size_t>(was.directory.dataLength[k]);
        ZV_FUZZ_CHECK(
            std::memcmp(rebuilt.image.codeRegion[k].data(), was.image.codeRegion[k].data(), 2 * code) == 0);
        ZV_FUZZ_CHECK(std::memcmp(rebuilt.image.dataRegion[k].data(), was.image.dataRegion[k].data(), data) ==
                      0);
        ZV_FUZZ_CHECK(rebuilt.image.configRegion[k] == was.image.configRegion[k]);
        ZV_FUZZ_CHECK(again.crc == header.crc);
        ZV_FUZZ_CHECK(again.codeAddress == header.codeAddress && again.dataAddress == header.dataAddress);
        if (everyByte) ZV_FUZZ_CHECK(std::memcmp(&again, &header, SlotHeaderSize) == 0);
    }
}

// The workspace's folder, the same for every input: extract replaces what the last one left.
const std::filesystem::path& Folder() {
    static const test::TempDir dir;
    return dir.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto package = std::make_unique<Package>();
    static const auto rebuilt = std::make_unique<Package>();
    static const auto state = std::make_unique<BuilderState>();
    if (!LoadInto(std::span(data, size), *package).Ready()) return 0;

    const std::filesystem::path file = Folder() / "package.bin";
    const std::filesystem::path workspace = Folder() / "workspace";
    // Each input on its own: nothing of the last one's workspace may help or hinder this one.
    std::filesystem::remove_all(workspace);
    test::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const ExtractReport report = ExtractWorkspace(file, workspace, true);
    if (report.status == ExtractStatus::Inexpressible) {
        ZV_FUZZ_CHECK(!report.plan.refusals.empty() && !std::filesystem::exists(workspace));
        for (const std::string& reason : report.plan.refusals)
            ZV_FUZZ_CHECK(!reason.empty());
        return 0;
    }
    if (!report.Ok()) std::fprintf(stderr, "extract: %s\n", report.error.c_str());
    ZV_FUZZ_CHECK(report.Ok() && report.plan.refusals.empty());

    BuildPaths paths;
    paths.iniFile = report.iniFile;
    paths.hexDir = report.hexDir;
    paths.packageFile = Folder() / "rebuilt.bin";
    RandomBytes random(0x5A17);
    // A fresh image, directory and state, as zvtool build has them: the build keeps what the
    // configuration does not say.
    std::memset(rebuilt.get(), 0, sizeof *rebuilt);
    *state = BuilderState{};
    const BuildReport build =
        BuildPackage(paths, rebuilt->image, rebuilt->directory, *state, random, {}, Warnings::Refused);
    if (!build.Ok()) std::fprintf(stderr, "build: %s\n", build.error.c_str());
    ZV_FUZZ_CHECK(build.Ok());
    // The built image is scrambled as written: the package file is what the Dorvat would get.
    const std::vector<std::uint8_t> bytes = test::ReadFile(paths.packageFile);
    ZV_FUZZ_CHECK(LoadInto(bytes, *rebuilt).Ready());
    const bool everyByte = report.plan.notReproduced.empty();
    CheckSameRows(package->directory, rebuilt->directory);
    if (everyByte)
        ZV_FUZZ_CHECK(std::memcmp(&rebuilt->directory, &package->directory, PackageDirectorySize) == 0);
    CheckSameSlots(*package, *rebuilt, everyByte);
    return 0;
}
