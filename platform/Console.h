#pragma once
// The console a command-line program writes to, and the arguments it was started with.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Sets the console up for the program's output, so that the Slovak texts show as they are: on Windows,
// standard output and error that are consoles get their text as UTF-16 through the console's own
// functions (see ConsoleBufferFor). True when standard error can show a redrawn status line (see
// StatusLine): a Windows console, or on POSIX a terminal whose TERM is set and not "dumb"; otherwise
// progress goes out as plain lines. Called again, it only answers.
bool PrepareConsole();

enum class StandardStream { Output, Error };

// Where the standard stream is a Windows console: a stream buffer that takes the program's UTF-8 and
// writes it to that console as UTF-16. A console shows the bytes the C runtime writes in its own code
// page, whatever the program asked for, while its wide function shows every letter. A character whose
// bytes come in two writes is held until it is whole. Null for anything else (a pipe, a file, every
// POSIX terminal): bytes go there as they are.
std::unique_ptr<std::streambuf> ConsoleBufferFor(StandardStream stream);

// The last line of standard error redrawn in place: zvtool send's bar. On a Windows console it is drawn
// with the console's functions (cursor position and fill), which every Windows console and Wine honour;
// elsewhere with the escape sequences "\r" and "erase to the end of the line". `err` is the stream
// standard error goes through (for the console, one made with ConsoleBufferFor).
class StatusLine {
public:
    explicit StatusLine(std::ostream& err) : err_(err) {}
    // Replaces what the line shows by `text`, one line without a line break.
    void Show(std::string_view text);
    // Empties the line and puts the cursor at its start, where a line of text can then be written.
    void Clear();

private:
    std::ostream& err_;
    // Where the text shown starts and how many cells it takes (a console's cells, counted from the
    // buffer's start); -1 when nothing is shown.
    std::int64_t start_ = -1;
};

// How many columns the console or terminal behind the standard stream shows; nothing where the stream
// leads to none (a pipe, a file) or it does not say.
std::optional<int> ConsoleColumns(StandardStream stream);

// How wide a line of help text may be on a console `columns` wide: one column less, so that a full line
// never wraps by itself (a Windows console would leave an empty line after it); 79 where the width is not
// known.
int HelpTextWidth(std::optional<int> columns);

// `text` with every line longer than `width` characters broken at spaces, never inside a word or an
// option: a word longer than a line stands alone on its line. A broken line goes on under its own text:
// an option's description under the description (the column after the first gap of two spaces or more),
// anything else under its first word.
std::string WrapText(std::string_view text, int width);

// The command-line arguments as UTF-8, whatever code page the system hands them over in.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace zv
