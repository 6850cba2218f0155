#pragma once
// dorvat-sim's command line (CLI11, as zvtool's), kept beside the simulator so that the tests can try it.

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
    bool realTime = false;   // serve ahead of ordinary programs where the system allows it
    // Set for --help and --version: the text to print on standard output before exiting with 0.
    std::optional<std::string> answer;
};

// The arguments after the program's name. Nothing, with the reason in *error, when one is not understood.
// TTY may carry line settings after its last ':' ("/dev/ttyUSB0:9600,n,8,1"), which win over --line.
std::optional<SimCommandLine> ParseSimCommandLine(std::span<const std::string_view> args, std::string* error);

}  // namespace zv
