#include "cli/Zvtool.h"

#include <CLI/CLI.hpp>

#include <string>

#include "builder/BuilderConfig.h"
#include "cli/Build.h"
#include "cli/Inspect.h"
#include "platform/File.h"

namespace zv {

int RunZvtool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("zvtool: build, inspect and send firmware packages for the Dorvat", "zvtool");
    app.require_subcommand(1);

    std::string inspectFile;
    bool inspectJson = false;
    auto* inspect = app.add_subcommand("inspect", "Load a package file and list its slots");
    inspect->add_option("FILE", inspectFile, "Package file (.bin)")->required();
    inspect->add_flag("--json", inspectJson, "Print one JSON document");

    BuildOptions build;
    std::string config, hexDir = build.paths.hexDir.string(), output = build.paths.packageFile.string();
    auto* buildCommand =
        app.add_subcommand("build", "Build a package from the configuration and the HEX files");
    buildCommand->add_option("--config", config, "Builder configuration (default: progzv.Ini beside zvtool)");
    buildCommand->add_option("--hex-dir", hexDir, "Folder of the HEX files")->capture_default_str();
    buildCommand->add_option("--output", output, "Package file to write")->capture_default_str();
    buildCommand->add_flag("--json", build.json, "Print one JSON document");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return ExitOk;
    } catch (const CLI::ParseError& e) {
        err << "zvtool: " << e.what() << "\n"
            << "Run 'zvtool --help' for usage.\n";
        return ExitUsage;
    }
    if (inspect->parsed()) return InspectPackage(inspectFile, inspectJson, out, err);
    if (buildCommand->parsed()) {
        // The desktop program reads its configuration beside itself; zvtool is installed beside it.
        build.paths.iniFile =
            config.empty()
                ? BuilderIniPath(ExecutablePath(argc > 0 ? argv[0] : nullptr).parent_path() / "progzv")
                : std::filesystem::path(config);
        build.paths.hexDir = hexDir;
        build.paths.packageFile = output;
        return BuildCommand(build, out, err);
    }
    return ExitUsage;
}

}  // namespace zv
