#pragma once
// zvtool run in-process, as a shell would run it, with what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/Zvtool.h"

namespace zv::test {

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

inline ToolRun Zvtool(std::vector<std::string> args) {
    args.insert(args.begin(), "zvtool");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = RunZvtool(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

}  // namespace zv::test
