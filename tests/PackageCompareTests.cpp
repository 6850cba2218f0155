#include <gtest/gtest.h>

#include <cstring>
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
// whatever the image holds there, since no record of a package that loads fills them.
std::vector<std::uint8_t> TenWordSlot(std::uint8_t key, std::uint16_t lastWord = 10) {
    PackageBuilder b(key);
    b.Directory().processor[0] = 0;
    b.Directory().codeLength[0] = 10;
    b.CodeLiteral({1, 2, 3, 4, 5, 6, 7, 8, 9, lastWord});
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
    const ComparedPackage base = read("base.bin", TenWordSlot(0x21));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::uint64_t differingBytes;
    };
    const std::vector<Case> cases = {
        {"the same, other keys", TenWordSlot(0x97), 0},
        // The word's two bytes, and the two of the slot CRC in the header.
        {"the last word other", TenWordSlot(0x21, 0x1234), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComparedPackage other = read("other.bin", c.file);
        const PackageComparison comparison = ComparePackages(base, other);
        EXPECT_EQ(comparison.differingBytes, c.differingBytes);
        const SlotComparison& slot = comparison.slots[0];
        if (c.differingBytes == 0) {
            EXPECT_TRUE(slot.Same());
            continue;
        }
        ASSERT_EQ(slot.regions.size(), 2u);
        EXPECT_EQ(slot.regions[0].kind, RegionKind::Code);
        EXPECT_EQ(slot.regions[0].differing, 1u);
        EXPECT_EQ(slot.regions[0].first, std::vector<std::uint32_t>{0x10012});
        EXPECT_EQ(slot.regions[1].kind, RegionKind::Header);
        EXPECT_EQ(slot.regions[1].differing, 2u);
        EXPECT_TRUE(slot.fields.empty());
    }
}

}  // namespace
}  // namespace zv
