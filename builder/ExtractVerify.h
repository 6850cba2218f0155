#pragma once
// The in-memory rebuild check of a workspace plan: its configuration read back as the build reads it and
// every HEX file compiled into its slots as the build compiles it, compared with the package. What the
// rebuild would not give back becomes a refusal, or a line of notReproduced where the package holds bytes
// the build never writes.

#include "builder/ExtractPlan.h"
#include "image/FirmwareImage.h"

namespace zv {

void VerifyWorkspace(const FirmwareImage& image, const PackageDirectory& directory, WorkspacePlan& plan);

}  // namespace zv
