#pragma once

#include <filesystem>
#include <ostream>

#include "builder/BuildPackage.h"

namespace zv {

struct BuildOptions {
    BuildPaths paths;
    bool json = false;
};

// zvtool build: builds the package from the configuration and the HEX folder.
// A faulty HEX file, or a package that cannot be written, gives its reason on `err` and ExitFailed.
int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zv
