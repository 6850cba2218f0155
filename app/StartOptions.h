#pragma once
// What progzv's command line asks of the start-up: the language code, another port, the pictures for
// the README. Each face reads its command line into it (Qt: app/qt/StartCommand.h).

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

// A face without Qt's parser reads the same grammar's essentials here: the first argument that does not
// start with "--" is the language code, "--port NAME" or "--port=NAME" the port, "--screenshots=DIR"
// the pictures; anything else is passed over. `arguments` without the program's own name.
StartOptions ParseStartOptions(const std::vector<std::string>& arguments, std::filesystem::path executable);

}  // namespace zv
