/*
 * Prepares the process and then runs zvtool on UTF-8 copies of the arguments, with std::cout and
 * std::cerr. The standard descriptors are secured first; if that fails, the run exits with
 * ExitFailed.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/Zvtool.h"
#include "platform/Console.h"
#include "platform/Signals.h"
#include "platform/StandardDescriptors.h"

int main(int argc, char** argv) {
    // Before anything is opened: a port must never become standard output or error.
    if (!zv::KeepStandardDescriptorsTaken()) return zv::ExitFailed;
    zv::PrepareConsole();
    zv::IgnoreBrokenPipe();
    zv::CleanUpOnStop();
    const std::vector<std::string> args = zv::Utf8Arguments(argc, argv);
    // pointers borrow from args, which lives until RunZvtool returns.
    std::vector<const char*> pointers;
    for (const std::string& arg : args)
        pointers.push_back(arg.c_str());
    return zv::RunZvtool(static_cast<int>(pointers.size()), pointers.data(), std::cout, std::cerr);
}
