/*
 * Turns zvtool's command line into one call of a command function and returns that function's exit
 * code. RunCommand declares every subcommand with CLI11, binding each option to a local or to an
 * options struct, and then parses. Help and version end the run at once, and any parse error goes
 * to the usage lambda. After parsing, it refuses as usage errors what CLI11 lets through: empty
 * file or port names and repeated ports. The subcommand found parsed is then dispatched, with its
 * text values turned into paths, and RunZvtool turns output lost on a run that succeeded into a
 * failure.
 */
#include "cli/Zvtool.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include <charconv>
#include <string>
#include <vector>

#include "builder/BuilderConfig.h"
#include "cli/Build.h"
#include "cli/Diff.h"
#include "cli/Extract.h"
#include "cli/Inspect.h"
#include "cli/Json.h"
#include "cli/PortLatency.h"
#include "cli/Ports.h"
#include "cli/Printable.h"
#include "cli/Send.h"
#include "cli/Signing.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "version/VersionTable.h"

namespace zv {

namespace {

// Whether the command given asked for JSON: after a parse error too, for what was read until then.
bool JsonAskedFor(const CLI::App& app) {
    // The filter that takes everything lists every declared subcommand, not only those the parse
    // finished, so the command being read when an error struck is still found once CLI11 has
    // marked it parsed. Commands without a --json option, such as keygen, give nullptr and are
    // passed over.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!command->parsed()) continue;
        const CLI::Option* json = command->get_option_no_throw("--json");
        // count() rises as each flag is read, so a --json read before the faulty argument still
        // counts here.
        if (json != nullptr && json->count() > 0) return true;
    }
    return false;
}

// Returns as soon as one step decides the outcome: help, version, a parse error, an empty value, a
// repeated port, or the chosen command's own exit code.
int RunCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("zvtool: build, inspect and send firmware packages for the Dorvat", "zvtool");
    // Exactly one subcommand: none, or a second one, is a parse error and so ends with ExitUsage.
    app.require_subcommand(1);
    // Options are "--name" on every system: a path such as /tmp/x.bin is never taken for "/option".
    app.allow_windows_style_options(false);
    // CLI11 throws CallForVersion carrying this text, which the handler below prints, so --version
    // works without a subcommand.
    app.set_version_flag("--version", "zvtool " + std::string(ProgramVersionText));
    app.footer(
        "Exit codes: 0 success; 1 a failed operation (unreadable file, faulty HEX file, write error); "
        "2 usage; 3 package rejected (also: its signature does not hold for the trusted key); 4 the Dorvat "
        "does not answer; 5 a request refused or not answered; 6 the port cannot be opened; 7 the output "
        "was lost (a closed pipe); 129, 130 and 143 an upload stopped by SIGHUP, Ctrl-C (SIGINT) or "
        "SIGTERM.");

    std::string inspectFile;
    bool inspectJson = false;
    auto* inspect = app.add_subcommand("inspect", "Load a package file and list its slots");
    inspect->add_option("FILE", inspectFile, "Package file (.bin)")->required();
    inspect->add_flag("--json", inspectJson, "Print one JSON document");
    // --trust and --map stay empty when not given, and empty paths then reach InspectPackage. An
    // empty value given on purpose is refused after parsing, so an empty path there only means the
    // option was absent.
    std::string inspectTrust;
    inspect->add_option("--trust", inspectTrust,
                        "Trusted public key (PEM): accept the package only when FILE.sig holds for it");
    std::string inspectMap;
    inspect->add_option("--map", inspectMap,
                        "Also draw where the upload writes each slot in the Dorvat's memory (SVG file)");

    DiffOptions diff;
    // AddDiffCommand binds the diff subcommand to diff. The pointer is kept only to see, during
    // dispatch, whether diff was the command parsed.
    auto* diffCommand = AddDiffCommand(app, diff);

    BuildOptions build;
    // hexDir and output start as the UTF-8 text of the build's default paths, so help can show
    // them and an unset option hands them back unchanged. config starts empty, which during
    // dispatch means looking for the configuration.
    std::string config, hexDir = Utf8Of(build.paths.hexDir), output = Utf8Of(build.paths.packageFile);
    auto* buildCommand =
        app.add_subcommand("build", "Build a package from the configuration and the HEX files");
    buildCommand->add_option(
        "--config", config,
        "Builder configuration (default: progzv.Ini in the working folder, else beside zvtool)");
    buildCommand->add_option("--hex-dir", hexDir, "Folder of the HEX files")->capture_default_str();
    buildCommand->add_option("--output", output, "Package file to write")->capture_default_str();
    buildCommand->add_flag("--json", build.json, "Print one JSON document");
    buildCommand->add_flag("--strict", build.strict,
                           "Refuse the build on any warning (a HEX file's bytes left out of the package, a "
                           "clamped configuration value); the previous package is kept");
    std::string buildKey;
    buildCommand->add_option("--sign", buildKey,
                             "Private key (NAME.key): also write the signature OUTPUT.sig");
    std::string buildMap;
    buildCommand->add_option("--map", buildMap,
                             "Also draw where the upload writes each slot in the Dorvat's memory (SVG file)");

    std::string keygenName;
    bool keygenForce = false;
    auto* keygenCommand = app.add_subcommand("keygen", "Make a signing key pair: NAME.key and NAME.pub");
    keygenCommand->add_option("--out", keygenName, "NAME of the two files")->required();
    keygenCommand->add_flag("--force", keygenForce, "Replace existing files of that NAME");

    std::string signFile, signKey;
    bool signJson = false;
    auto* signCommand = app.add_subcommand("sign", "Sign a package: write FILE.sig beside it");
    signCommand->add_option("FILE", signFile, "Package file (.bin)")->required();
    signCommand->add_option("--key", signKey, "Private key (NAME.key)")->required();
    signCommand->add_flag("--json", signJson, "Print one JSON document");

    std::string verifyFile, verifyKey;
    bool verifyJson = false;
    auto* verifyCommand =
        app.add_subcommand("verify", "Check that FILE.sig holds for the package and a public key");
    verifyCommand->add_option("FILE", verifyFile, "Package file (.bin)")->required();
    verifyCommand->add_option("--pub", verifyKey, "Public key (NAME.pub)")->required();
    verifyCommand->add_flag("--json", verifyJson, "Print one JSON document");
    verifyCommand->footer(
        "Exit codes: 0 the signature holds; 1 the package or the key cannot be read or is no P-256 key; "
        "2 usage; 3 the signature does not hold: missing, empty, damaged, the package changed, or made "
        "with another key.");

    SendOptions send;
    std::string sendFile;
    auto* sendCommand = app.add_subcommand("send", "Upload a package to one or more Dorvats");
    sendCommand->add_option("FILE", sendFile, "Package file (.bin)")->required();
    sendCommand->add_option("--port", send.ports, "Serial port, NAME or NAME:SETTINGS (repeat for several)")
        ->required();
    sendCommand->add_flag("-v,--verbose", send.trace,
                          "Trace every request and reply in hexadecimal with its time (seconds) on stderr");
    sendCommand->add_flag("--json", send.json, "Print JSON lines (start, slot, progress, end, error)");
    std::string sendTrust;
    sendCommand->add_option("--trust", sendTrust,
                            "Trusted public key (PEM): send the package only when FILE.sig holds for it");
    // For the project's tests of addresses, frames and signals on a loaded machine; not in the help, where
    // CLI11 leaves a hidden option's name out of its messages, so the range is checked here.
    int firstByteWaitMs = static_cast<int>(ReplyFirstByteWait.count());
    sendCommand
        ->add_option_function<std::string>(
            "--first-byte-wait",
            [&firstByteWaitMs](const std::string& value) {
                // The text is parsed here rather than as an int option so that all of it must be a
                // number. from_chars stops at the first non-digit, so "250ms" leaves end short of
                // the text's end and is refused, as is "+250", which from_chars does not read, and
                // "20000", above Most.
                constexpr int Least = static_cast<int>(ReplyFirstByteWait.count()), Most = 10000;
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), firstByteWaitMs);
                if (ec != std::errc() || end != value.data() + value.size() || firstByteWaitMs < Least ||
                    firstByteWaitMs > Most) {
                    throw CLI::ValidationError("--first-byte-wait",
                                               "milliseconds from " + std::to_string(Least) + " to " +
                                                   std::to_string(Most) + " expected: " + value);
                }
            })
        ->group("");
    sendCommand->footer(
        "Exit codes: 0 sent; 1 the file cannot be read; 2 usage; 3 package rejected; 4 the Dorvat does not "
        "answer; 5 a request was refused or not answered; 6 the port cannot be opened; 7 the output was "
        "lost (a closed pipe; the upload still ends properly); 129 (SIGHUP), 130 (Ctrl-C) or 143 (SIGTERM): "
        "stopped after the frame in flight, the port closed and put back as it was found. With several "
        "ports, the worst of them. With --trust, 3 also when FILE.sig does not hold, and 1 when the key "
        "cannot be used.");

    bool portsJson = false, portsAll = false;
    auto* portsCommand = app.add_subcommand("ports", "List the serial ports that can be opened now");
    portsCommand->add_flag("--json", portsJson, "Print one JSON document");
    portsCommand->add_flag("--all", portsAll, "Also list the ports that cannot be opened, and why");

    std::string latencyPort;
    int latencyMs = 0;
    auto* latencyCommand = app.add_subcommand(
        "port-latency", "Show the latency timer of a port's USB adapter, or set it (FTDI's driver)");
    latencyCommand->add_option("PORT", latencyPort, "Serial port (COM7, /dev/ttyUSB0)")->required();
    // MS is optional: latencyMs stays 0 when it is absent, and the dispatch tells absent from
    // given by count(), not by the value.
    latencyCommand->add_option("MS", latencyMs, "New latency timer in milliseconds (1-255); 1 suits uploads")
        ->check(CLI::Range(1, LongestLatencyTimer));
    latencyCommand->footer(
        "An adapter holds a short reply up to its latency timer, and every frame of an upload waits for it. "
        "Setting it needs root (Linux) or an administrator (Windows, where the adapter must then be "
        "unplugged and plugged in again). Exit codes: 0 shown or set; 1 the port has no latency timer or "
        "the system refused the change; 2 usage; 6 no such serial port (a file or a folder is none).");

    std::string extractFile, extractDir;
    bool extractForce = false, extractJson = false;
    auto* extractCommand =
        app.add_subcommand("extract", "Write the configuration and HEX files that build the package again");
    extractCommand->add_option("PACKAGE", extractFile, "Package file (.bin)")->required();
    extractCommand->add_option("--to", extractDir, "Folder of the workspace (made when missing)")->required();
    extractCommand->add_flag("--force", extractForce, "Replace progzv.Ini and HEX files that are in the way");
    extractCommand->add_flag("--json", extractJson, "Print one JSON document");
    extractCommand->footer(
        "Exit codes: 0 written; 1 the package cannot be read, no workspace makes it again (each reason "
        "is named), files are in the way (without --force), or a file cannot be written; 2 usage; 3 the "
        "package is rejected.");

    // Every option that names a file or folder is checked after parsing for an empty value.
    // Options of subcommands not given have a count of zero and pass.
    const std::vector<const CLI::Option*> pathOptions = {
        inspect->get_option("FILE"),          inspect->get_option("--trust"),
        inspect->get_option("--map"),         buildCommand->get_option("--map"),
        buildCommand->get_option("--config"), buildCommand->get_option("--hex-dir"),
        buildCommand->get_option("--output"), buildCommand->get_option("--sign"),
        keygenCommand->get_option("--out"),   signCommand->get_option("FILE"),
        signCommand->get_option("--key"),     verifyCommand->get_option("FILE"),
        verifyCommand->get_option("--pub"),   sendCommand->get_option("FILE"),
        sendCommand->get_option("--trust"),   extractCommand->get_option("PACKAGE"),
        extractCommand->get_option("--to"),
    };
    // A usage error on stderr; a caller that asked for JSON gets it as one JSON object as well.
    const auto usage = [&](const std::string& why) {
        err << "zvtool: " << Printable(why) << "\n"
            << "Run 'zvtool --help' for usage.\n";
        // stderr always gets the text; stdout gets a JSON failure only when the command parsed so
        // far had --json.
        if (JsonAskedFor(app)) PrintJsonFailure(out, ExitUsage, why);
        return ExitUsage;
    };
    try {
        // Parsing also runs the --first-byte-wait callback and the MS range check, whose failures
        // arrive here as a ParseError.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // At the width of the console it goes to, never breaking a word: the console would break it anywhere.
        const auto columns = &out == &std::cout ? ConsoleColumns(StandardStream::Output) : std::nullopt;
        // The width comes from the console only when out is the process's std::cout. Any other
        // stream, such as a test's, gives HelpTextWidth no column count.
        out << WrapText(app.help(), HelpTextWidth(columns));
        return ExitOk;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return ExitOk;
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }
    // An empty name is what an unset variable gives ("--trust $KEY", "--port $PORT"): it must not quietly
    // mean "no key", "the default", "the working folder" or a port of that name.
    const auto emptyValue = [](const CLI::Option* option, std::string_view needed) -> std::string {
        // Options not given, including those of other subcommands, have no results and are never
        // reported as empty.
        if (option->count() == 0) return {};
        // results() holds every occurrence, so with "--port COM3 --port $UNSET" the second, empty
        // one is caught.
        for (const std::string& value : option->results()) {
            if (value.empty())
                return option->get_name() + ": the value is empty (" + std::string(needed) + ")";
        }
        return {};
    };
    // The first empty option found ends the run; any later ones go unreported.
    for (const CLI::Option* option : pathOptions) {
        if (std::string why = emptyValue(option, "a file name is needed"); !why.empty()) return usage(why);
    }
    for (const CLI::Option* option :
         {sendCommand->get_option("--port"), latencyCommand->get_option("PORT")}) {
        if (std::string why = emptyValue(option, "a port name is needed"); !why.empty()) return usage(why);
    }
    // Any reason RepeatedPort gives stops the run before send opens a port, prefixed with the
    // option's name.
    if (std::string why = RepeatedPort(send.ports); !why.empty()) return usage("--port: " + why);
    // At most one subcommand is parsed, so the order of these tests does not change which command
    // runs.
    if (inspect->parsed()) {
        return InspectPackage(PathFromUtf8(inspectFile), PathFromUtf8(inspectTrust), inspectJson, out, err,
                              PathFromUtf8(inspectMap));
    }
    if (diffCommand->parsed()) return DiffCommand(diff, out, err);
    if (extractCommand->parsed()) {
        return ExtractCommand(PathFromUtf8(extractFile), PathFromUtf8(extractDir), extractForce, extractJson,
                              out, err);
    }
    if (keygenCommand->parsed()) return KeygenCommand(PathFromUtf8(keygenName), keygenForce, out, err);
    if (signCommand->parsed()) {
        return SignCommand(PathFromUtf8(signFile), PathFromUtf8(signKey), signJson, out, err);
    }
    if (verifyCommand->parsed()) {
        return VerifyCommand(PathFromUtf8(verifyFile), PathFromUtf8(verifyKey), verifyJson, out, err);
    }
    if (portsCommand->parsed()) return PortsCommand(portsJson, portsAll, out);
    if (latencyCommand->parsed()) {
        return PortLatencyCommand(
            latencyPort, latencyCommand->get_option("MS")->count() ? std::optional(latencyMs) : std::nullopt,
            out, err);
    }
    if (sendCommand->parsed()) {
        // send's paths are filled only now, after the empty-value checks, so an empty trust path
        // here means --trust was not given.
        send.file = PathFromUtf8(sendFile);
        send.trust = PathFromUtf8(sendTrust);
        send.firstByteWait = std::chrono::milliseconds(firstByteWaitMs);
        // terminal is set only when err is the process's std::cerr and PrepareConsole reports
        // success, so a test's stream is never treated as a console.
        send.terminal = &err == &std::cerr && PrepareConsole();
        return SendCommand(send, out, err);
    }
    if (buildCommand->parsed()) {
        // The desktop program's configuration: in the working folder, where the maker works beside
        // "Hex ZEO", or else beside zvtool, which is installed beside progzv.
        build.defaultConfig = config.empty();
        build.paths.iniFile =
            config.empty()
                ? LocateBuilderIni(ExecutablePath(argc > 0 ? argv[0] : nullptr).parent_path() / "progzv")
                : PathFromUtf8(config);
        build.paths.hexDir = PathFromUtf8(hexDir);
        build.paths.packageFile = PathFromUtf8(output);
        build.signKey = PathFromUtf8(buildKey);
        build.map = PathFromUtf8(buildMap);
        return BuildCommand(build, out, err);
    }
    return ExitUsage;
}

}  // namespace

int RunZvtool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    int code = RunCommand(argc, argv, out, err);
    // Whatever was lost of the output (a pipe closed early, a full disk) makes the run a failure, but only
    // after the command has done its work: an upload is never cut off by its own output.
    out.flush();
    // A command's own failure code is kept. Only a run that would have ended with ExitOk becomes
    // ExitOutputLost, which the footer lists as 7.
    if (!out && code == ExitOk) {
        err << "zvtool: the output could not be written (closed or full)\n";
        code = ExitOutputLost;
    }
    return code;
}

}  // namespace zv
