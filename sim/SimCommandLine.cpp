#include "sim/SimCommandLine.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>
#include <vector>

namespace zv {

const std::string_view SimUsage = R"(usage: dorvat-sim [OPTION]... [TTY]
Plays the Dorvat on a new pseudo-terminal (or on TTY, opened raw), prints the path the program should
open, answers its requests and keeps what they write. Frames count from 1, the presence end frame too.

  --line SETTINGS         line settings for TTY (default 115200,n,8,1)
  --no-reply              answer nothing
  --no-reply-from N       answer nothing from frame N on
  --refuse N[:STATUS]     answer frame N with STATUS (default 0x03) and do not store it
  --bad-checksum N        answer frame N with a reply whose bytes do not sum to 0
  --short-reply N[:COUNT] send only the first COUNT bytes (1-23, default 6) of frame N's reply
  --garbage N[:COUNT]     send COUNT bytes (default 5), never 0xAA, before frame N's reply
  --delay MS              answer no earlier than MS milliseconds after a request is complete
  --baud RATE             pace as a line at RATE: 480 bit times from a request's first byte to its reply
  --hang-up N             close the line and exit once frame N is answered
  --exit-after-end K      exit once the K-th end frame is answered
  --report FILE           write the JSON report to FILE at exit ("-": standard output)
  --check PACKAGE         at exit, check the memory against the upload of PACKAGE and print the verdict
                          last (exit code 3 when it differs)
  --help                  show this text
A stop by SIGINT, SIGTERM or SIGHUP writes the report too.
)";

namespace {

// Decimal, or hexadecimal after 0x.
bool ParseNumber(std::string_view text, std::uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// "N" or "N:X"; N is a frame number (from 1), X stays as it was when absent.
bool ParseFrameAndValue(std::string_view text, std::uint32_t& frame, std::uint32_t* value) {
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && (value == nullptr || !ParseNumber(text.substr(colon + 1), *value)))
        return false;
    return ParseNumber(text.substr(0, colon), frame) && frame != 0;
}

using Setter = std::function<bool(std::string_view)>;

// The options that take a value, each with what it does to it.
std::vector<std::pair<std::string_view, Setter>> ValuedOptions(SimCommandLine& line) {
    DorvatSimOptions& o = line.options;
    auto frameOnly = [](std::uint32_t& frame) {
        return [&frame](std::string_view v) { return ParseFrameAndValue(v, frame, nullptr); };
    };
    return {
        {"--line",
         [&o](std::string_view v) {
             o.lineSettings = v;
             return !v.empty();
         }},
        {"--report",
         [&line](std::string_view v) {
             line.reportFile = v;
             return !v.empty();
         }},
        {"--check",
         [&line](std::string_view v) {
             line.checkFile = v;
             return !v.empty();
         }},
        {"--no-reply-from", frameOnly(o.noReplyFrom)},
        {"--refuse",
         [&o](std::string_view v) {
             std::uint32_t status = o.refuseStatus;
             const bool ok = ParseFrameAndValue(v, o.refuseFrame, &status) && status != 0 && status <= 0xFF;
             o.refuseStatus = static_cast<std::uint8_t>(status);
             return ok;
         }},
        {"--bad-checksum", frameOnly(o.badChecksumFrame)},
        {"--short-reply",
         [&o](std::string_view v) {
             return ParseFrameAndValue(v, o.shortReplyFrame, &o.shortReplyCount) && o.shortReplyCount >= 1 &&
                    o.shortReplyCount < FrameSize;
         }},
        {"--garbage",
         [&o](std::string_view v) {
             return ParseFrameAndValue(v, o.garbageFrame, &o.garbageCount) && o.garbageCount >= 1 &&
                    o.garbageCount <= SimMaxGarbage;
         }},
        {"--delay",
         [&o](std::string_view v) {
             std::uint32_t ms = 0;
             const bool ok = ParseNumber(v, ms);
             o.delay = std::chrono::milliseconds(ms);
             return ok;
         }},
        {"--baud", [&o](std::string_view v) { return ParseNumber(v, o.baud) && o.baud != 0; }},
        {"--hang-up", frameOnly(o.hangUpAfter)},
        {"--exit-after-end", frameOnly(o.exitAfterEnd)},
    };
}

}  // namespace

std::optional<SimCommandLine> ParseSimCommandLine(std::span<const std::string_view> args,
                                                  std::string* error) {
    SimCommandLine line;
    const auto valued = ValuedOptions(line);
    auto fail = [&](std::string text) -> std::optional<SimCommandLine> {
        if (error != nullptr) *error = std::move(text);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--no-reply") {
            line.options.noReplyFrom = 1;
        } else if (!arg.starts_with("-")) {
            if (!line.options.device.empty()) return fail("more than one TTY: " + std::string(arg));
            line.options.device = arg;
        } else {
            const auto option =
                std::find_if(valued.begin(), valued.end(), [&](auto& v) { return v.first == arg; });
            if (option == valued.end()) return fail("unknown option " + std::string(arg));
            if (i + 1 == args.size()) return fail(std::string(arg) + " needs a value");
            const std::string_view value = args[++i];
            if (!option->second(value))
                return fail(std::string(arg) + ": not understood: " + std::string(value));
        }
    }
    return line;
}

}  // namespace zv
