#pragma once

#include <filesystem>
#include <ostream>

#include "builder/BuildPackage.h"

namespace zv {

struct BuildOptions {
    BuildPaths paths;
    bool json = false;
    bool strict = false;  // every warning refuses the build
    std::filesystem::path signKey;  // with a private key: the package and "PACKAGE.sig" replace the old pair
    bool defaultConfig = false;     // no --config: looked for in the working folder, then beside zvtool
    std::filesystem::path map;      // not empty: the map of the Dorvat's memory is written there too
};

// zvtool build: builds the package from the configuration and the HEX folder.
// A missing configuration or HEX folder, a faulty HEX file, a build in which no slot compiled, or a
// package that cannot be written gives its reason on `err` (and as one JSON object with --json) and
// ExitFailed; the previous package file is kept. Every warning (a clamped configuration value, bytes of a
// HEX file that the package leaves out) is one "warning:" line on `err` and an entry of "warnings" with
// --json; with strict, a build with warnings fails the same way.
// With signKey, an unusable key fails before anything is built, and a failed build keeps the previous
// package and its signature together.
// With a map, the map of the package as written is drawn after a successful build (cli/MemoryMapSvg.h); a
// map that would replace the package, its signature or an input fails before anything is built, and one
// that cannot be written fails with ExitFailed after the package was.
int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zv
