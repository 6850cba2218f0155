#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <iostream>

#include "platform/Console.h"
#include "platform/Win32Text.h"

namespace zv {
namespace {

HANDLE StandardHandle(StandardStream stream) {
    return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// How many bytes at the end of `text` begin a UTF-8 sequence that is not complete yet.
std::size_t IncompleteTail(std::string_view text) {
    const std::size_t last = std::min<std::size_t>(text.size(), 3);
    for (std::size_t back = 1; back <= last; ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// UTF-8 in, UTF-16 out to the console. Bytes collect in the buffer until a flush; what ends in the
// middle of a character waits for the rest.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {
        setp(bytes_.data(), bytes_.data() + bytes_.size());
    }

    HANDLE Console() const { return console_; }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const std::size_t count = static_cast<std::size_t>(pptr() - pbase());
        const std::string_view text(bytes_.data(), count);
        const std::size_t tail = IncompleteTail(text);
        const bool written = Write(text.substr(0, count - tail));
        // The start of the character that is not whole yet moves to the front for the next write.
        std::copy(bytes_.data() + count - tail, bytes_.data() + count, bytes_.data());
        setp(bytes_.data(), bytes_.data() + bytes_.size());
        pbump(static_cast<int>(tail));
        return written ? 0 : -1;
    }

private:
    bool Write(std::string_view utf8) {
        if (utf8.empty()) return true;
        const std::wstring wide = Widen(utf8);
        // Older consoles take a limited amount at once.
        constexpr std::size_t Chunk = 4096;
        for (std::size_t at = 0, length = 0; at < wide.size(); at += length) {
            length = std::min(Chunk, wide.size() - at);
            // A character beyond the 16-bit range stays in one piece.
            if (length == Chunk && IS_HIGH_SURROGATE(wide[at + length - 1])) --length;
            DWORD written = 0;
            if (!WriteConsoleW(console_, wide.data() + at, static_cast<DWORD>(length), &written, nullptr))
                return false;
        }
        return true;
    }

    HANDLE console_;
    std::array<char, 1024> bytes_{};
};

// A console screen buffer's cells are counted row after row from the buffer's start.
std::int64_t CellOf(COORD position, SHORT width) {
    return std::int64_t{position.Y} * width + position.X;
}

COORD PositionOf(std::int64_t cell, SHORT width) {
    return COORD{static_cast<SHORT>(cell % width), static_cast<SHORT>(cell / width)};
}

// The cells a line of UTF-8 text takes: one a character (the bar and the slots' titles hold no wide
// characters).
std::int64_t CellsOf(std::string_view utf8) {
    return std::count_if(utf8.begin(), utf8.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The console behind `err`, when it writes to one.
HANDLE ConsoleOf(std::ostream& err) {
    const auto* buffer = dynamic_cast<const ConsoleBuffer*>(err.rdbuf());
    return buffer != nullptr ? buffer->Console() : nullptr;
}

// A stream that leads to no console (a terminal emulator behind a pipe, as MSYS has): the escape sequences.
constexpr std::string_view ClearLine = "\r\033[K";

}  // namespace

bool PrepareConsole() {
    // The console's code page matters still for what bypasses the streams (text of the C runtime).
    static const bool prepared = [] {
        SetConsoleOutputCP(CP_UTF8);
        // The buffers live as long as the process: the streams are flushed after every static object has
        // gone.
        if (auto out = ConsoleBufferFor(StandardStream::Output)) {
            std::cout.flush();
            std::cout.rdbuf(out.release());
        }
        if (auto err = ConsoleBufferFor(StandardStream::Error)) {
            std::cerr.flush();
            std::cerr.rdbuf(err.release());
        }
        return true;
    }();
    (void)prepared;
    return ConsoleOf(std::cerr) != nullptr;
}

std::optional<int> ConsoleColumns(StandardStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StandardHandle(stream), &info)) return std::nullopt;
    // The window's width, not the buffer's: what the user sees of a line.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

std::unique_ptr<std::streambuf> ConsoleBufferFor(StandardStream stream) {
    const HANDLE handle = StandardHandle(stream);
    if (!IsConsole(handle)) return nullptr;
    return std::make_unique<ConsoleBuffer>(handle);
}

void StatusLine::Show(std::string_view text) {
    const HANDLE console = ConsoleOf(err_);
    if (console == nullptr) {
        err_ << ClearLine << text << std::flush;
        start_ = 0;
        return;
    }
    Clear();
    err_ << text << std::flush;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info) || info.dwSize.X <= 0) return;
    // Counted back from where the text ended: a text that made the buffer scroll began a row higher than
    // the cursor was before it.
    start_ = std::max<std::int64_t>(CellOf(info.dwCursorPosition, info.dwSize.X) - CellsOf(text), 0);
}

void StatusLine::Clear() {
    const HANDLE console = ConsoleOf(err_);
    if (console == nullptr) {
        err_ << ClearLine;
        start_ = -1;
        return;
    }
    err_.flush();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const bool known = GetConsoleScreenBufferInfo(console, &info) && info.dwSize.X > 0;
    const std::int64_t shown = start_;
    start_ = -1;
    if (!known) return;
    const SHORT width = info.dwSize.X;
    const std::int64_t cursor = CellOf(info.dwCursorPosition, width);
    // What is shown, from its start to the cursor; with nothing shown, the cursor's row, as "\r" and
    // "erase the line" would.
    const bool drawn = shown >= 0 && shown <= cursor;
    const std::int64_t from = drawn ? shown : cursor - info.dwCursorPosition.X;
    const DWORD cells = static_cast<DWORD>(drawn ? cursor - from : width);
    DWORD filled = 0;
    FillConsoleOutputCharacterW(console, L' ', cells, PositionOf(from, width), &filled);
    FillConsoleOutputAttribute(console, info.wAttributes, cells, PositionOf(from, width), &filled);
    SetConsoleCursorPosition(console, PositionOf(from, width));
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    // argv holds the arguments in the ANSI code page, which cannot hold every file name.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace zv
