/*
 * SetUp copies the source tree's samples folder recursively into the test's own temporary folder.
 * Build then runs zvtool build on the progzv.Ini and Hex ZEO folder of that copy and writes
 * out.bin beside them, with any extra arguments after the fixed ones. Tests may change the copy
 * freely.
 */
#pragma once
// zvtool's build command on a copy of the demo workspace in a folder of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

namespace zv::test {

class ZvtoolBuild : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(ZV_SOURCE_DIR "/samples", dir_.Path(),
                              std::filesystem::copy_options::recursive);
    }
    ToolRun Build(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"build",
                                         "--config",
                                         (dir_ / "progzv.Ini").string(),
                                         "--hex-dir",
                                         (dir_ / "Hex ZEO").string(),
                                         "--output",
                                         output_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Zvtool(args);
    }
    test::TempDir dir_;
    // Built after dir_ because members are initialized in declaration order.
    std::filesystem::path output_ = dir_ / "out.bin";
};

}  // namespace zv::test
