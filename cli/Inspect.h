#pragma once

#include <filesystem>
#include <ostream>

namespace zv {

// zvtool inspect: loads the file the way the desktop program does and prints one line per slot and the
// verdict, and whether a signature "FILE.sig" lies beside it; a rejected file gives its reason on `err` and
// ExitRejected. With a trusted key (`trust` not empty) the file is rejected unless its signature holds.
int InspectPackage(const std::filesystem::path& file, const std::filesystem::path& trust, bool json,
                   std::ostream& out, std::ostream& err);

}  // namespace zv
