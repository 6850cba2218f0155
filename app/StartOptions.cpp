/*
 * Turns the argument list into a StartCommand with CLI11. Help, a parse error and --version each
 * return at once with their text; otherwise the parsed values fill the options and the action
 * stays Run.
 */
#include "app/StartOptions.h"

#include <CLI/CLI.hpp>

#include "version/VersionTable.h"

namespace zv {

StartCommand ParseStartCommand(const std::vector<std::string>& arguments, std::filesystem::path executable) {
    CLI::App app(
        "Loads a firmware package and sends it to the Dorvat over a serial port; builds packages "
        "where the HEX files are (\"Hex ZEO\" in the working folder).",
        "progzv");
    // "/port" is a path on Linux, never an option.
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help", "Show this text.");
    bool version = false;
    app.add_flag("--version", version, "Show the version.");
    std::string port;
    app.add_option("--port", port,
                   "Serial port instead of COM1: a device path or COMn, optionally with :SETTINGS "
                   "(115200,n,8,1).")
        ->type_name("NAME");
    std::string screenshots;
    app.add_option("--screenshots", screenshots, "Save pictures of the forms into DIR and exit.")
        ->type_name("DIR")
        ->group("");
    // Only the first argument is a language code, as it always was; more are passed over.
    std::vector<std::string> positional;
    app.add_option("LANGUAGE", positional, "Language code: Language/Zedaz_LANGUAGE.lng (default sk).")
        ->type_name("");

    StartCommand command;
    command.options.executable = std::move(executable);
    try {
        // CLI11 consumes a vector from its back, so the list is reversed to be read in the user's
        // order.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::CallForHelp&) {
        command.action = StartAction::Help;
        command.text = app.help();
        return command;
    } catch (const CLI::ParseError& e) {
        command.action = StartAction::Usage;
        command.text = std::string("progzv: ") + e.what() + "\nRun 'progzv --help' for usage.\n";
        return command;
    }
    // --version is checked only after a clean parse, so "--version --bogus" still gives the usage
    // error.
    if (version) {
        command.action = StartAction::Version;
        command.text = "progzv " + std::string(ProgramVersionText) + "\n";
        return command;
    }
    StartOptions& options = command.options;
    // Example: "de --port /dev/ttyUSB0 x" gives language "de" and port "/dev/ttyUSB0"; "x" is
    // collected and ignored.
    if (!positional.empty()) options.languageCode = positional.front();
    // count tells an absent option from a given one, so an absent --port leaves portName unset
    // rather than set to the empty local string.
    if (app.count("--port") > 0) options.portName = port;
    if (app.count("--screenshots") > 0) options.screenshotDir = std::filesystem::path(screenshots);
    return command;
}

}  // namespace zv
