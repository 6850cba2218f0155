/*
 * Resolves a relative path on a system that tells letter case apart by walking it one component at
 * a time. Each name is tried exactly first, then against a listing of its folder compared with
 * FileNamesMatchIgnoringCase. Every step joins the name as found on disk, so the result can be
 * opened as it stands.
 */
#include "platform/FileLookup.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace zv {
namespace {

std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    const std::filesystem::path exact = dir / name;
    // symlink_status counts a dangling link as existing. An error leaves the status "not found",
    // so the listing is tried.
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) return exact;
    std::vector<std::string> matches;
    const std::filesystem::path listed = dir.empty() ? std::filesystem::path(".") : dir;
    // A listing error ends the loop, so an unreadable folder gives no match.
    for (std::filesystem::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (FileNamesMatchIgnoringCase(entry, name)) matches.push_back(std::move(entry));
    }
    if (matches.empty()) return std::nullopt;
    // The smallest name wins whatever the listing order: of "a.txt" and "A.txt", "A.txt", since
    // 'A' sorts before 'a'.
    return dir / *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& base,
                                                      const std::filesystem::path& relative) {
    std::filesystem::path current = base;  // empty: the working folder, and the result stays relative
    for (const auto& part : relative) {
        const std::string name = part.string();
        // Empty components, as after a trailing slash, and "." are skipped; ".." is looked up like
        // any other name.
        if (name.empty() || name == ".") continue;
        auto next = FindEntry(current, name);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

}  // namespace zv
