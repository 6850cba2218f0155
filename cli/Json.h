#pragma once
// The command line's --json output, written by nlohmann/json: keys stay in the order they are set, so
// that a document reads as the README shows it.

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace zv {

using Json = nlohmann::ordered_json;

// A text as a JSON string.
std::string JsonString(std::string_view utf8);

// The document on one line. A text that is not valid UTF-8 (a file name on a system that lets any bytes
// into one) has each bad byte replaced with U+FFFD: the output stays valid JSON.
std::string JsonText(const Json& document);

// The document as one line on `out`, flushed, so that a program reading the pipe sees it at once.
void PrintJson(std::ostream& out, const Json& document);

// A failure as one JSON line for callers that never parse stderr: {"error":MESSAGE,"code":EXIT}.
void PrintJsonFailure(std::ostream& out, int exitCode, std::string_view message);

}  // namespace zv
