#pragma once
// The command line of progzv: the language code (the first argument that does not start with "--"),
// "--port=NAME" instead of the default port, and "--screenshots=DIR" for the README's pictures.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv {

struct StartOptions {
    std::string languageCode;             // empty: the Slovak file
    std::optional<std::string> portName;  // a device path, or COMn
    std::optional<std::filesystem::path> screenshotDir;
    std::filesystem::path executable;  // the builder's INI and the about box's date come from it
};

// `arguments` without the program's own name.
StartOptions ParseStartOptions(const std::vector<std::string>& arguments, std::filesystem::path executable);

}  // namespace zv
