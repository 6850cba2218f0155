#pragma once
// progzv's command line, one grammar for both faces: the language code as the first positional
// argument, "--port NAME" or "--port=NAME" instead of the default port, "-h"/"--help", "--version", and
// the hidden "--screenshots DIR" for the README's pictures. Read without a toolkit, so that help, the
// version and a usage error are answered before any window or display is asked for.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv {

struct StartOptions {
    std::string languageCode;             // empty: the Slovak file
    std::optional<std::string> portName;  // a device path, or COMn, optionally with ":SETTINGS"
    std::optional<std::filesystem::path> screenshotDir;
    std::filesystem::path executable;  // the builder's INI and the about box's date come from it
};

enum class StartAction {
    Run,
    Help,     // show `text` as standard output, exit 0
    Version,  // show `text` as standard output, exit 0
    Usage,    // show `text` as standard error, exit 2
};

struct StartCommand {
    StartAction action = StartAction::Run;
    // Not wrapped: the face breaks its lines for where it shows it (platform/Console.h, WrapText).
    std::string text;
    StartOptions options;
};

// `arguments` without the program's own name (and, for the Qt face, without Qt's own options).
StartCommand ParseStartCommand(const std::vector<std::string>& arguments, std::filesystem::path executable);

}  // namespace zv
