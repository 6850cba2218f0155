#include "app/StartOptions.h"

#include <string_view>

namespace zv {
namespace {

std::optional<std::string> OptionValue(std::string_view argument, std::string_view name) {
    if (argument.size() <= name.size() || argument.substr(0, name.size()) != name) return std::nullopt;
    return std::string(argument.substr(name.size()));
}

}  // namespace

StartOptions ParseStartOptions(const std::vector<std::string>& arguments, std::filesystem::path executable) {
    StartOptions options;
    options.executable = std::move(executable);
    bool haveCode = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--port" && i + 1 < arguments.size()) {
            options.portName = arguments[++i];
        } else if (argument.rfind("--", 0) != 0) {
            if (!haveCode) options.languageCode = argument;
            haveCode = true;
        } else if (auto port = OptionValue(argument, "--port=")) {
            options.portName = std::move(port);
        } else if (auto dir = OptionValue(argument, "--screenshots=")) {
            options.screenshotDir = std::filesystem::path(*dir);
        }
    }
    return options;
}

}  // namespace zv
