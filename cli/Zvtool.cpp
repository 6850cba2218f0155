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
    std::string buildDir = ".", buildIni;
    auto* buildCommand =
        app.add_subcommand("build", "Build Fw_Zv410k.bin from the configuration and \"Hex ZEO\"");
    buildCommand->add_option("-C,--dir", buildDir, "Working folder: holds \"Hex ZEO\", receives the package")
        ->check(CLI::ExistingDirectory);
    buildCommand->add_option("--ini", buildIni, "Builder configuration (default: progzv.Ini beside zvtool)");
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
        build.workDir = buildDir;
        // The desktop program reads its configuration beside itself; zvtool is installed beside it.
        build.iniFile =
            buildIni.empty()
                ? BuilderIniPath(ExecutablePath(argc > 0 ? argv[0] : nullptr).parent_path() / "progzv")
                : std::filesystem::path(buildIni);
        return BuildCommand(build, out, err);
    }
    return ExitUsage;
}

}  // namespace zv
