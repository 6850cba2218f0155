#pragma once

#include <filesystem>
#include <ostream>

namespace zv {

// zvtool extract: writes the workspace (configuration and HEX files) from which zvtool build makes the
// package again, and says in one line each what it chose where the package leaves a choice, and what a
// rebuild will not give back. Exit codes: ExitOk; ExitRejected for a package the loader rejects;
// ExitFailed for an unreadable package, a package no workspace can make (each reason on `err`), files in
// the way without `force`, or a write that failed.
int ExtractCommand(const std::filesystem::path& package, const std::filesystem::path& dir, bool force,
                   bool json, std::ostream& out, std::ostream& err);

}  // namespace zv
