// zv-make-package OUT [SEED] [--incompressible]: writes a package of generated content for the demo
// and the benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/PackageFile.h"
#include "platform/File.h"
#include "tests/support/SampleImages.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zv-make-package OUT [SEED] [--incompressible]\n");
        return 2;
    }
    std::uint32_t seed = 2009;
    bool incompressible = false;
    // Every argument after OUT other than the flag is read as the seed, so the last one wins;
    // strtoul turns text that is not a number into 0.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--incompressible") == 0)
            incompressible = true;
        else
            seed = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
    }
    // One seed drives both the generated content and the random source that WritePackage is given.
    auto package = incompressible ? zv::test::IncompressiblePackage(seed) : zv::test::MixedFullPackage(seed);
    zv::OutputFile out;
    zv::RandomBytes random(seed);
    // The chain stops at the first step that fails, and the program exits with 1, while a missing
    // OUT exits with 2.
    if (!out.Open(argv[1]) || !zv::WritePackage(out, *package.image, *package.directory, random).Ok() ||
        !out.Close()) {
        std::fprintf(stderr, "zv-make-package: %s\n", out.Error().c_str());
        return 1;
    }
    return 0;
}
