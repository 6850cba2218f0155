#include "cli/Zvtool.h"

#include <CLI/CLI.hpp>

#include <string>

#include "cli/Inspect.h"

namespace zv {

int RunZvtool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("zvtool: build, inspect and send firmware packages for the Dorvat", "zvtool");
    app.require_subcommand(1);

    std::string inspectFile;
    bool inspectJson = false;
    auto* inspect = app.add_subcommand("inspect", "Load a package file and list its slots");
    inspect->add_option("FILE", inspectFile, "Package file (.bin)")->required();
    inspect->add_flag("--json", inspectJson, "Print one JSON document");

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
    return ExitUsage;
}

}  // namespace zv
