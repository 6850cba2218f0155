#pragma once

#include <filesystem>
#include <ostream>

namespace zv {

struct BuildOptions {
    std::filesystem::path workDir = ".";
    std::filesystem::path iniFile;  // the builder configuration
    bool json = false;
};

// zvtool build: builds "Fw_Zv410k.bin" in the working folder from the configuration and "Hex ZEO".
// A faulty HEX file, or a package that cannot be written, gives its reason on `err` and ExitFailed.
int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zv
