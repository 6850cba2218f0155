// Help text for a console of any width, the same on every system.
#include <algorithm>
#include <cstddef>

#include "platform/Console.h"

namespace zv {
namespace {

// The columns a piece of UTF-8 text takes: one a character.
int Columns(std::string_view utf8) {
    return static_cast<int>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Where the rest of a broken line goes on: an option's description ("  --port NAME   Serial port...") in
// the column after the first gap of two spaces or more, anything else under its first word. Never more
// than half the width, so that a narrow console still has room for words.
std::size_t HangingIndent(std::string_view line, int width) {
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) return 0;
    const std::size_t gap = line.find("  ", indent);
    if (gap != std::string_view::npos) {
        const std::size_t description = line.find_first_not_of(' ', gap);
        if (description != std::string_view::npos) indent = description;
    }
    // Character columns, as the lines are measured.
    const int columns = Columns(line.substr(0, indent));
    return static_cast<std::size_t>(std::min(columns, width / 2));
}

void WrapLine(std::string_view line, int width, std::string& out) {
    if (Columns(line) <= width) {
        out += line;
        return;
    }
    const std::string indent(HangingIndent(line, width), ' ');
    std::string current;
    int columns = 0;
    bool holdsWord = false;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t wordStart = line.find_first_not_of(' ', at);
        if (wordStart == std::string_view::npos) break;  // blanks at the end go
        const std::size_t wordEnd = std::min(line.find(' ', wordStart), line.size());
        // The blanks before a word as written: the line's indentation, the gap before a description.
        const std::string_view blanks = line.substr(at, wordStart - at);
        const std::string_view word = line.substr(wordStart, wordEnd - wordStart);
        if (holdsWord && columns + Columns(blanks) + Columns(word) > width) {
            out += current;
            out += '\n';
            // A word the indented line has no room for starts at the edge, where it fits still.
            const bool indented = Columns(indent) + Columns(word) <= width;
            current = indented ? indent : std::string();
            columns = Columns(current);
        } else {
            current += blanks;
            columns += Columns(blanks);
        }
        current += word;
        columns += Columns(word);
        holdsWord = true;
        at = wordEnd;
    }
    out += current;
}

}  // namespace

int HelpTextWidth(std::optional<int> columns) {
    return columns && *columns > 1 ? *columns - 1 : 79;
}

std::string WrapText(std::string_view text, int width) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        WrapLine(text.substr(start, end - start), width, out);
        if (end == text.size()) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace zv
