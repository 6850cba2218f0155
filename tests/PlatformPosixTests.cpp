// What only a system with case-sensitive file names can show.
#include <gtest/gtest.h>

#include "platform/FileLookup.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

TEST(FileLookup, PrefersTheExactNameThenNameOrder) {
    test::TempDir dir;
    test::WriteFile(dir / "a.LNG", "1");
    test::WriteFile(dir / "A.lng", "2");
    test::WriteFile(dir / "a.lng", "3");
    EXPECT_EQ(*FindIgnoringCase(dir.Path(), "a.lng"), dir / "a.lng");
    EXPECT_EQ(*FindIgnoringCase(dir.Path(), "a.Lng"), dir / "A.lng");
}

}  // namespace
}  // namespace zv
