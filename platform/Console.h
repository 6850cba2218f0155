#pragma once
// The console a command-line program writes to, and the arguments it was started with.

#include <string>
#include <vector>

namespace zv {

// Sets the console up for the program's output: UTF-8 text, so that the Slovak texts show as they are,
// and where the console has it, the mode that redraws a status line with escape sequences. True when
// standard error is such a terminal (and on POSIX, TERM is set and not "dumb"); otherwise progress goes out
// as plain lines.
bool PrepareConsole();

// The command-line arguments as UTF-8, whatever code page the system hands them over in.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace zv
