/*
 * Serializes ordered JSON to one compact line; every printer here goes through JsonText, so all
 * output shares its UTF-8 handling.
 */
#include "cli/Json.h"

namespace zv {

std::string JsonText(const Json& document) {
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonString(std::string_view utf8) {
    return JsonText(Json(std::string(utf8)));
}

void PrintJson(std::ostream& out, const Json& document) {
    out << JsonText(document) << "\n" << std::flush;
}

void PrintJsonFailure(std::ostream& out, int exitCode, std::string_view message) {
    PrintJson(out, Json{{"error", std::string(message)}, {"code", exitCode}});
}

}  // namespace zv
