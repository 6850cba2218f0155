#pragma once
// The command line of progzv, read with Qt's QCommandLineParser: the language code as the first
// positional argument, "--port NAME" or "--port=NAME" instead of the default port, "-h"/"--help",
// "--version", and "--screenshots DIR" for the README's pictures.

#include <filesystem>
#include <string>
#include <vector>

#include "app/StartOptions.h"

namespace zv {

enum class StartAction {
    Run,
    Help,     // print `text` on stdout, exit 0
    Version,  // print `text` on stdout, exit 0
    Usage,    // print `text` on stderr, exit 2
};

struct StartCommand {
    StartAction action = StartAction::Run;
    std::string text;
    StartOptions options;
};

// `arguments` without the program's own name.
StartCommand ParseStartCommand(const std::vector<std::string>& arguments, std::filesystem::path executable);

}  // namespace zv
