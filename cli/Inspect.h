#pragma once

#include <filesystem>
#include <ostream>

namespace zv {

// zvtool inspect: loads the file the way the desktop program does and prints one line per slot and the
// verdict, and whether a signature "FILE.sig" lies beside it; a rejected file gives its reason on `err` and
// ExitRejected. With a trusted key (`trust` not empty) the file is rejected unless its signature holds.
// With `map` not empty it also writes the map of the Dorvat's memory there (cli/MemoryMapSvg.h), also for a
// package rejected because the upload would write one region over another or past the memory, which the
// map shows in red; a map that cannot be written, or that would replace the package, its signature or
// the key, fails with ExitFailed.
int InspectPackage(const std::filesystem::path& file, const std::filesystem::path& trust, bool json,
                   std::ostream& out, std::ostream& err, const std::filesystem::path& map = {});

}  // namespace zv
