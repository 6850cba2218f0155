// The directory of a package lies outside every CRC of the file. Whatever a damaged disk or a hand does
// to one of its bytes, the Dorvat must receive exactly the package that was built, or nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "builder/BuildPackage.h"
#include "image/PackageFile.h"
#include "platform/ByteStream.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadWire.h"

namespace zv {
namespace {

bool SameRequests(const std::vector<test::WireRequest>& a, const std::vector<test::WireRequest>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].command != b[i].command || a[i].address != b[i].address || a[i].data != b[i].data)
            return false;
    }
    return true;
}

// Every one-byte change to the processors, options, addresses and lengths of a built package, with a
// few values per byte (the names, bytes 0-319, are shown and never sent).
TEST(DirectoryChanges, AreRefusedOrSendExactlyTheBuiltPackage) {
    test::TempDir dir;
    std::filesystem::copy(ZV_SOURCE_DIR "/samples", dir.Path(), std::filesystem::copy_options::recursive);
    test::Package scratch;
    BuilderState state;
    RandomBytes random(16);
    const BuildReport report = BuildPackage({dir / "progzv.Ini", dir / "Hex ZEO", dir / "Fw_Zv410k.bin"},
                                            *scratch.image, *scratch.directory, state, random);
    ASSERT_TRUE(report.Ok()) << report.error;
    const std::vector<std::uint8_t> built = test::ReadFile(dir / "Fw_Zv410k.bin");

    // Every load starts from the same image: a request carries what lies behind a slot's length.
    const test::Package start = test::MixedFullPackage(4);
    test::Package loaded = start.Clone();
    const auto load = [&](const std::vector<std::uint8_t>& file) {
        *loaded.image = *start.image;
        MemorySource source(file);
        return LoadPackage(source, *loaded.image, *loaded.directory);
    };
    ASSERT_TRUE(load(built).Ready());
    const std::vector<test::WireRequest> wire = test::ExpectedRequests(*loaded.image, *loaded.directory);

    int refused = 0, same = 0;
    for (std::size_t offset = 320; offset < PackageDirectorySize; ++offset) {
        const std::uint8_t was = built[offset];
        for (const std::uint8_t value : {std::uint8_t(was ^ 0x01), std::uint8_t(was ^ 0x10),
                                         std::uint8_t(was ^ 0x80), std::uint8_t(0x00), std::uint8_t(0xFF)}) {
            if (value == was) continue;
            std::vector<std::uint8_t> changed = built;
            changed[offset] = value;
            const PackageLoad result = load(changed);
            if (!result.Ready()) {
                ++refused;
                continue;
            }
            ++same;
            ASSERT_TRUE(SameRequests(test::ExpectedRequests(*loaded.image, *loaded.directory), wire))
                << "byte " << offset << " changed from " << int{was} << " to " << int{value}
                << " loads ready and sends other frames";
        }
    }
    // Both happen: the addresses and lengths are checked, the options are not sent.
    EXPECT_GT(refused, 0);
    EXPECT_GT(same, 0);
}

}  // namespace
}  // namespace zv
