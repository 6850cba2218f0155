#include <iostream>
#include <string>
#include <vector>

#include "cli/Zvtool.h"
#include "platform/Console.h"
#include "platform/Signals.h"

int main(int argc, char** argv) {
    zv::PrepareConsole();
    zv::IgnoreBrokenPipe();
    zv::RemoveTemporaryFilesOnStop();
    const std::vector<std::string> args = zv::Utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& arg : args)
        pointers.push_back(arg.c_str());
    return zv::RunZvtool(static_cast<int>(pointers.size()), pointers.data(), std::cout, std::cerr);
}
