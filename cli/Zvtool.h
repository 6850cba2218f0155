#pragma once
// zvtool, the command line front end; its exit codes are in cli/Command.h.

#include <ostream>

#include "cli/Command.h"

namespace zv {

int RunZvtool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zv
