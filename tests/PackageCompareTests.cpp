#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/PackageCompare.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

using test::PackageBuilder;
using test::ValidHeader;

// Slot 0 with 10 program words, which the upload sends as two requests of 8: words 10 to 15 go out with
// whatever the image holds there unless a record of the package filled them.
std::vector<std::uint8_t> TenWordSlot(std::uint8_t key, std::function<void(PackageBuilder&)> tail) {
    PackageBuilder b(key);
    b.Directory().processor[0] = 0;
    b.Directory().codeLength[0] = 10;
    b.CodeLiteral({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    tail(b);
    b.Config(std::vector<std::uint16_t>(ConfigWordsPerSlot, 0x3FFF)).Seal(ValidHeader());
    for (int k = 1; k < SlotCount; ++k)
        b.Empty();
    return b.Bytes();
}

// What a package leaves to chance is the same in both; what one decides and the other does not differs.
TEST(PackageCompare, BytesNoRecordFilledCountAlikeOnBothSides) {
    test::TempDir dir;
    const auto read = [&dir](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        test::WriteFile(dir / name, bytes);
        ComparedPackage package = ReadComparedPackage(dir / name);
        EXPECT_TRUE(package.Ready()) << DescribeLoad(package.load);
        return package;
    };
    const ComparedPackage base = read("base.bin", TenWordSlot(0x21, [](PackageBuilder&) {}));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::uint64_t differingBytes;
        std::vector<std::uint32_t> first;  // of the code region, in words
    };
    const std::vector<Case> cases = {
        {"the same, other keys", TenWordSlot(0x97, [](PackageBuilder&) {}), 0, {}},
        {"the tail filled with zeros",
         TenWordSlot(0x21, [](PackageBuilder& b) { b.CodeRun(0, 6); }),
         12,
         {0x10014, 0x10016, 0x10018, 0x1001A}},
        {"the tail filled with ones",
         TenWordSlot(0x21, [](PackageBuilder& b) { b.CodeRun(0xFFFF, 6); }),
         12,
         {0x10014, 0x10016, 0x10018, 0x1001A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComparedPackage other = read("other.bin", c.file);
        const PackageComparison comparison = ComparePackages(base, other);
        EXPECT_EQ(comparison.differingBytes, c.differingBytes);
        const SlotComparison& slot = comparison.slots[0];
        if (c.first.empty()) {
            EXPECT_TRUE(slot.Same());
            continue;
        }
        ASSERT_EQ(slot.regions.size(), 1u);
        EXPECT_EQ(slot.regions[0].kind, RegionKind::Code);
        EXPECT_EQ(slot.regions[0].differing, 6u);
        EXPECT_EQ(slot.regions[0].first, c.first);
        EXPECT_TRUE(slot.fields.empty());
    }
    // Two packages that fill the tail alike are the same; with other values they differ.
    const ComparedPackage zeros = read("zeros.bin", cases[1].file);
    EXPECT_TRUE(ComparePackages(
                    zeros, read("zeros2.bin", TenWordSlot(0x55, [](PackageBuilder& b) { b.CodeRun(0, 6); })))
                    .SameInDorvat());
    EXPECT_EQ(ComparePackages(zeros, read("ones.bin", cases[2].file)).differingBytes, 12u);
}

}  // namespace
}  // namespace zv
