#include "cli/Zvtool.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include <string>

#include "builder/BuilderConfig.h"
#include "cli/Build.h"
#include "cli/Inspect.h"
#include "cli/Ports.h"
#include "cli/Send.h"
#include "platform/Console.h"
#include "platform/File.h"

namespace zv {

int RunZvtool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("zvtool: build, inspect and send firmware packages for the Dorvat", "zvtool");
    app.require_subcommand(1);
    app.footer(
        "Exit codes: 0 success; 1 a failed operation (unreadable file, faulty HEX file, write error);\n"
        "2 usage; 3 package rejected; 4 the Dorvat does not answer; 5 a request refused or not answered;\n"
        "6 the port cannot be opened.");

    std::string inspectFile;
    bool inspectJson = false;
    auto* inspect = app.add_subcommand("inspect", "Load a package file and list its slots");
    inspect->add_option("FILE", inspectFile, "Package file (.bin)")->required();
    inspect->add_flag("--json", inspectJson, "Print one JSON document");

    BuildOptions build;
    std::string config, hexDir = Utf8Of(build.paths.hexDir), output = Utf8Of(build.paths.packageFile);
    auto* buildCommand =
        app.add_subcommand("build", "Build a package from the configuration and the HEX files");
    buildCommand->add_option("--config", config, "Builder configuration (default: progzv.Ini beside zvtool)");
    buildCommand->add_option("--hex-dir", hexDir, "Folder of the HEX files")->capture_default_str();
    buildCommand->add_option("--output", output, "Package file to write")->capture_default_str();
    buildCommand->add_flag("--json", build.json, "Print one JSON document");

    SendOptions send;
    std::string sendFile;
    auto* sendCommand = app.add_subcommand("send", "Upload a package to one or more Dorvats");
    sendCommand->add_option("FILE", sendFile, "Package file (.bin)")->required();
    sendCommand->add_option("--port", send.ports, "Serial port, NAME or NAME:SETTINGS (repeat for several)")
        ->required();
    sendCommand->add_flag("--json", send.json, "Print JSON lines (start, slot, progress, end, error)");
    sendCommand->footer(
        "Exit codes: 0 sent; 1 the file cannot be read; 2 usage; 3 package rejected; 4 the Dorvat does not\n"
        "answer; 5 a request was refused or not answered; 6 the port cannot be opened. With several ports,\n"
        "the worst of them.");

    bool portsJson = false, portsAll = false;
    auto* portsCommand = app.add_subcommand("ports", "List the serial ports that can be opened now");
    portsCommand->add_flag("--json", portsJson, "Print one JSON document");
    portsCommand->add_flag("--all", portsAll, "Also list the ports that cannot be opened, and why");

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
    if (inspect->parsed()) return InspectPackage(PathFromUtf8(inspectFile), inspectJson, out, err);
    if (portsCommand->parsed()) return PortsCommand(portsJson, portsAll, out);
    if (sendCommand->parsed()) {
        send.file = PathFromUtf8(sendFile);
        send.terminal = &err == &std::cerr && PrepareConsole();
        return SendCommand(send, out, err);
    }
    if (buildCommand->parsed()) {
        // The desktop program reads its configuration beside itself; zvtool is installed beside it.
        build.paths.iniFile =
            config.empty()
                ? BuilderIniPath(ExecutablePath(argc > 0 ? argv[0] : nullptr).parent_path() / "progzv")
                : PathFromUtf8(config);
        build.paths.hexDir = PathFromUtf8(hexDir);
        build.paths.packageFile = PathFromUtf8(output);
        return BuildCommand(build, out, err);
    }
    return ExitUsage;
}

}  // namespace zv
