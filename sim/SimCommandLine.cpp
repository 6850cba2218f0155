/*
 * Turns dorvat-sim's arguments into a SimCommandLine using CLI11. Each valued option runs a small
 * callback that parses its text straight into line.options or the line's own fields, and returns
 * false to make CLI11 report the value as not understood. Frame-numbered options share
 * ParseFrameAndValue, which takes "N" or "N:X" and keeps X's earlier value when it is absent.
 * --help and --version come back as text in answer instead of ending the process, and a parse
 * error returns nothing with CLI11's message. The positional TTY is split into device and settings
 * only after every callback has run.
 */
#include "sim/SimCommandLine.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>
#include <vector>

#include "platform/SerialPort.h"
#include "version/VersionTable.h"

namespace zv {
namespace {

constexpr std::string_view Description =
    "dorvat-sim: plays the Dorvat on a new pseudo-terminal (or on TTY, opened raw), prints the path the "
    "program should open, answers its requests and keeps what they write. Frames count from 1, the presence "
    "end frame too.";

// Decimal, or hexadecimal after 0x.
bool ParseNumber(std::string_view text, std::uint32_t& value) {
    // Only a prefix with at least one character after it switches to base 16: "0x1F" gives 31,
    // while a bare "0x" stays whole and fails because from_chars stops after the "0".
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars takes no sign for an unsigned type, so "-1" fails, and anything above 4294967295
    // gives result_out_of_range. Either of these, or any leftover character as in "12ms", refuses
    // the whole text.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// "N" or "N:X"; N is a frame number (from 1), X stays as it was when absent.
bool ParseFrameAndValue(std::string_view text, std::uint32_t& frame, std::uint32_t* value) {
    // Without a colon, substr(0, npos) below is the whole text. The value is parsed before the
    // frame, so "3:0x10" gives 16 and frame 3, "3:" fails on the empty value, and "0:5" fails on
    // frame 0.
    const auto colon = text.find(':');
    // A colon where the caller passed no value pointer is refused, so frame-only options reject
    // "N:X".
    if (colon != std::string_view::npos && (value == nullptr || !ParseNumber(text.substr(colon + 1), *value)))
        return false;
    return ParseNumber(text.substr(0, colon), frame) && frame != 0;
}

// An option whose value `take` reads; false from it gives "OPTION: not understood: VALUE".
void AddValued(CLI::App& app, const std::string& name, const std::string& help,
               std::function<bool(std::string_view)> take) {
    // The callback runs inside app.parse for each occurrence of the option. The ValidationError it
    // throws reaches ParseSimCommandLine as a CLI::ParseError.
    app.add_option_function<std::string>(
        name,
        [name, take = std::move(take)](const std::string& value) {
            if (!take(value)) throw CLI::ValidationError(name, "not understood: " + value);
        },
        help);
}

void AddFaultSwitches(CLI::App& app, SimCommandLine& line) {
    DorvatSimOptions& o = line.options;
    // Each returned lambda holds a reference into line.options. That reference is valid because
    // every callback runs inside app.parse, while line is still alive.
    auto frameOnly = [](std::uint32_t& frame) {
        return [&frame](std::string_view v) { return ParseFrameAndValue(v, frame, nullptr); };
    };
    app.add_flag_callback(
        "--no-reply", [&o] { o.noReplyFrom = 1; }, "answer nothing");
    AddValued(app, "--no-reply-from", "answer nothing from frame N on", frameOnly(o.noReplyFrom));
    AddValued(app, "--refuse", "N[:STATUS]: answer frame N with STATUS (default 0x03) and do not store it",
              [&o](std::string_view v) {
                  // Starting from the current status keeps it for "N" without ":STATUS". A status
                  // of 0 or above 0xFF is refused.
                  std::uint32_t status = o.refuseStatus;
                  const bool ok =
                      ParseFrameAndValue(v, o.refuseFrame, &status) && status != 0 && status <= 0xFF;
                  o.refuseStatus = static_cast<std::uint8_t>(status);
                  return ok;
              });
    AddValued(app, "--bad-checksum", "answer frame N with a reply whose bytes do not sum to 0",
              frameOnly(o.badChecksumFrame));
    AddValued(app, "--short-reply",
              "N[:COUNT]: send only the first COUNT bytes (1-23, default 6) of frame N's reply",
              [&o](std::string_view v) {
                  // COUNT must stay below FrameSize, so a short reply always lacks at least its
                  // last byte.
                  return ParseFrameAndValue(v, o.shortReplyFrame, &o.shortReplyCount) &&
                         o.shortReplyCount >= 1 && o.shortReplyCount < FrameSize;
              });
    AddValued(app, "--garbage", "N[:COUNT]: send COUNT bytes (default 5), never 0xAA, before frame N's reply",
              [&o](std::string_view v) {
                  return ParseFrameAndValue(v, o.garbageFrame, &o.garbageCount) && o.garbageCount >= 1 &&
                         o.garbageCount <= SimMaxGarbage;
              });
    AddValued(
        app, "--late-reply",
        "N[:MS]: answer frame N no earlier than MS milliseconds (default 45) after it is complete, later "
        "than the 40 ms within which a reply must begin",
        [&o](std::string_view v) {
            // The value goes through a plain integer because ParseFrameAndValue needs a uint32,
            // while lateBy is a duration. "N" alone keeps the earlier delay.
            std::uint32_t ms = static_cast<std::uint32_t>(o.lateBy.count());
            const bool ok = ParseFrameAndValue(v, o.lateFrame, &ms);
            o.lateBy = std::chrono::milliseconds(ms);
            return ok;
        });
    AddValued(app, "--reply-checksum",
              "BYTE: set byte 22 of every reply, which the program does not read, so that its checksum byte "
              "is BYTE (0-255)",
              [&o](std::string_view v) {
                  std::uint32_t value = 0;
                  // Values above 0xFF are refused rather than cut to a byte.
                  const bool ok = ParseNumber(v, value) && value <= 0xFF;
                  o.replyChecksum = static_cast<std::uint8_t>(value);
                  return ok;
              });
    AddValued(app, "--delay", "MS: answer no earlier than MS milliseconds after a request is complete",
              [&o](std::string_view v) {
                  std::uint32_t ms = 0;
                  const bool ok = ParseNumber(v, ms);
                  o.delay = std::chrono::milliseconds(ms);
                  return ok;
              });
    AddValued(app, "--baud",
              "RATE: pace as a line at RATE: 480 bit times from a request's first byte to its reply",
              [&o](std::string_view v) { return ParseNumber(v, o.baud) && o.baud != 0; });
    AddValued(app, "--adapter-latency",
              "MS: play a USB-serial adapter whose latency timer runs every MS milliseconds: a reply is held "
              "until the next multiple of MS since the line was opened, on top of --delay and --baud",
              [&o](std::string_view v) {
                  // 0 is accepted. With MS = 16, a reply ready 37 ms after the line was opened is
                  // held until 48 ms, as the help describes.
                  std::uint32_t ms = 0;
                  const bool ok = ParseNumber(v, ms);
                  o.adapterLatency = std::chrono::milliseconds(ms);
                  return ok;
              });
    // Like --no-reply-from, --bad-checksum and --exit-after-end, this takes a frame number only:
    // "N:X" is refused.
    AddValued(app, "--hang-up", "N: close the line and exit once frame N is answered",
              frameOnly(o.hangUpAfter));
    AddValued(app, "--exit-after-end", "K: exit once the K-th end frame is answered",
              frameOnly(o.exitAfterEnd));
}

}  // namespace

std::optional<SimCommandLine> ParseSimCommandLine(std::span<const std::string_view> args,
                                                  std::string* error) {
    SimCommandLine line;
    CLI::App app{std::string(Description), "dorvat-sim"};
    // CLI11 throws CallForVersion carrying this text, and the catch below returns it as answer.
    app.set_version_flag("--version", "dorvat-sim " + std::string(ProgramVersionText));
    std::string tty;
    // Bound straight to tty; it is split into device and settings after parsing.
    app.add_option("TTY", tty, "a serial device to serve instead of a new pseudo-terminal, NAME[:SETTINGS]");
    AddValued(app, "--line", "SETTINGS: line settings for TTY (default 115200,n,8,1)",
              [&line](std::string_view v) {
                  line.options.lineSettings = v;
                  return !v.empty();
              });
    AddFaultSwitches(app, line);
    AddValued(app, "--report", "FILE: write the JSON report to FILE at exit (\"-\": standard output)",
              [&line](std::string_view v) {
                  line.reportFile = v;
                  return !v.empty();
              });
    AddValued(app, "--check",
              "PACKAGE: at exit, check the memory against the upload of PACKAGE and print the verdict last "
              "(exit code 3 when it differs)",
              [&line](std::string_view v) {
                  line.checkFile = v;
                  return !v.empty();
              });
    app.add_flag(
        "--realtime", line.realTime,
        "serve at the lowest real-time priority where the system allows it (root, CAP_SYS_NICE or an "
        "RLIMIT_RTPRIO), so that a busy machine does not make replies late that the device and its "
        "adapter would send in time");
    app.footer("A stop by SIGINT, SIGTERM or SIGHUP writes the report too.");

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // Help, version and errors all arrive as exceptions. Help and version return the line with
        // answer set. An error returns nothing, with CLI11's message in *error.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        line.answer = app.help();
        return line;
    } catch (const CLI::CallForVersion& e) {
        line.answer = std::string(e.what()) + "\n";
        return line;
    } catch (const CLI::ParseError& e) {
        if (error != nullptr) *error = e.what();
        return std::nullopt;
    }
    // Settings after the TTY name replace whatever --line set, because they are applied after
    // every callback has run. An empty TTY leaves the device as the options had it.
    if (!tty.empty()) {
        const PortSpec port = SplitPortSettings(tty);
        line.options.device = port.device;
        if (!port.settings.empty()) line.options.lineSettings = port.settings;
    }
    return line;
}

}  // namespace zv
