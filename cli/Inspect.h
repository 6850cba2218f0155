#pragma once

#include <filesystem>
#include <ostream>

namespace zv {

// zvtool inspect: loads the file the way the desktop program does and prints one line per slot and the
// verdict; a rejected file gives its reason on `err` and ExitRejected.
int InspectPackage(const std::filesystem::path& file, bool json, std::ostream& out, std::ostream& err);

}  // namespace zv
