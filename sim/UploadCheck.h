#pragma once
// Checks what a simulated Dorvat received against the package it was sent: every program word, data
// byte, configuration word and header at the address the upload must use.

#include <string>
#include <vector>

#include "image/FirmwareImage.h"
#include "sim/DorvatSim.h"

namespace zv {

struct UploadCheckResult {
    int regions = 0;                    // regions compared
    std::size_t bytes = 0;              // bytes compared
    std::vector<std::string> problems;  // one line per region that differs (at most a few)

    bool Ok() const { return problems.empty() && regions > 0; }
};

// `image` and `directory` as loaded from the package file. The addresses are worked out here from the
// directory and the headers on their own, as the Dorvat's side sees them, not by the upload's code.
UploadCheckResult CheckUpload(const SimState& state, const FirmwareImage& image,
                              const PackageDirectory& directory);

}  // namespace zv
