#pragma once
// dorvat-sim's command line, kept beside the simulator so that the tests can try it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/DorvatSim.h"

namespace zv {

struct SimCommandLine {
    DorvatSimOptions options;
    std::string reportFile;  // "-": standard output; empty: no report
    std::string checkFile;   // a package whose upload the memory is checked against at exit
    bool help = false;
};

// The arguments after the program's name. Nothing, with the reason in *error, when one is not understood.
std::optional<SimCommandLine> ParseSimCommandLine(std::span<const std::string_view> args, std::string* error);

extern const std::string_view SimUsage;

}  // namespace zv
