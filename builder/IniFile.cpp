/*
 * Reads INI text into a list of sections, each holding its key/value entries in file order, and
 * answers lookups over them. Load reads the whole file and hands it to Parse, which splits lines,
 * trims them, opens a section at each bracketed line and files each "key=value" line under the
 * latest one. For a file marked UTF-8, Parse converts every name and value to code page 1250 and
 * stops at the first that fails, leaving the reason in conversionError_. Value searches the
 * sections, then the entries, case-blind and first match first, and strips quotes only at lookup;
 * the Read methods lay defaults over Value.
 */
#include "builder/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

// The private-profile reader also counts Ctrl-Z, the old end-of-file mark, as white space.
bool IsBlank(char c) {
    // Trim uses this set, so a stray Ctrl-Z at a line's end vanishes with the other white space.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Quotes are stripped only in matching pairs on a value of at least two characters: a lone `"` or
// `"a'` stays as it is.
std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accumulates in 64 bits and rejects anything past 32 bits, so leading zeros are allowed
// ("000000001") but "100000000" is not; "FFFFFFFF" becomes -1 through the unsigned-to-signed cast.
std::optional<std::int32_t> ParseHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A lone sign leaves nothing to read and fails. "-2147483648" has magnitude 2^31, equal to the
// negative limit, and its negation still fits; "2147483648" exceeds the positive limit and fails.
std::optional<std::int32_t> ParseDecimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // One more than INT32_MAX is allowed in magnitude for the negative end.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checking after every digit keeps the magnitude far below the 64-bit range.
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// The length of the UTF-8 sequence that starts with `lead`; 1 for a byte that starts none.
std::size_t SequenceLength(unsigned char lead) {
    // Continuation bytes, C0, C1 and F5 to FF start no sequence and count as a single byte.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

// Why a UTF-8 text cannot be converted, naming its first culprit as the reader can look for it: a
// character and its code point ("Я" (U+042F)) that code page 1250 cannot hold, or a byte that is no UTF-8.
std::string WhyUnconvertible(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // A sequence cut off by the text's end is taken as what remains, and is then judged no
        // UTF-8 below because its length differs from what its lead byte asks.
        const std::size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
        const std::string_view character = text.substr(at, length);
        at += length;
        // Each character is converted on its own, so the first that fails is the one named.
        if (Utf8ToCp1250(character)) continue;
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(character[k]); };
        // A single byte never counts as a sequence, so a lone byte that fails is reported as no
        // UTF-8.
        bool sequence = length > 1 && length == SequenceLength(byte(0));
        for (std::size_t k = 1; k < length; ++k)
            sequence = sequence && (byte(k) & 0xC0u) == 0x80u;
        char code[16];
        if (!sequence) {
            std::snprintf(code, sizeof code, "0x%02X", byte(0));
            return "holds the byte " + std::string(code) + ", which is no UTF-8";
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For "Я", D0 AF: 0xD0 & 0x1F = 0x10, shifted by 6 gives 0x400, or 0x2F gives
        // 0x42F.
        std::uint32_t point = byte(0) & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k)
            point = point << 6 | (byte(k) & 0x3Fu);
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
        return "holds \"" + std::string(character) + "\" (" + code + "), which code page 1250 cannot hold";
    }
    // Reached only when every character converts alone.
    return "holds a character that code page 1250 cannot hold";
}

}  // namespace

std::optional<std::string> IniValueText(std::string_view value) {
    // The view is built with an explicit length of 3 so that the NUL byte is searched for too.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
    const bool blankEdge = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    // A value like `"x"` is written as `""x""`, which Value's stripping turns back into `"x"`; an
    // empty value stays empty.
    if (blankEdge || StripQuotes(value).size() != value.size()) return "\"" + std::string(value) + "\"";
    return std::string(value);
}

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    // "0x" alone is too short for hex and falls to decimal, where it fails; "$" alone fails in
    // ParseHex because no digits follow.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseHex(text.substr(2));
    if (!text.empty() && text[0] == '$') return ParseHex(text.substr(1));
    return ParseDecimal(text);
}

bool IniFile::Load(const std::filesystem::path& path, std::string* error) {
    // Cleared first, so a failed load leaves an empty file behind.
    sections_.clear();
    InputFile file;
    // Ten processors and twenty slots of a few keys each fit in a few kilobytes; a file far larger than
    // that is refused before it is read into memory.
    constexpr std::uint64_t LargestIniFile = 16 * 1024 * 1024;
    std::string text;
    // The size cap is passed to Open; a short read falls through to the error below like a failed
    // open.
    if (file.Open(path, LargestIniFile)) {
        text.resize(static_cast<std::size_t>(file.Size()));
        if (file.Read(std::as_writable_bytes(std::span(text))) == text.size()) {
            Parse(text);
            if (conversionError_.empty()) return true;
            if (error != nullptr) *error = Utf8Of(path) + ": " + conversionError_;
            return false;
        }
    }
    // When the file gives no reason of its own, a generic one names the path.
    if (error != nullptr) *error = file.Error().empty() ? path.string() + ": cannot be read" : file.Error();
    return false;
}

void IniFile::Parse(std::string_view text) {
    sections_.clear();
    conversionError_.clear();
    // The three marker bytes are dropped so they do not become part of the first line.
    const bool utf8 = text.starts_with("\xEF\xBB\xBF");
    if (utf8) text.remove_prefix(3);
    int lineNumber = 0;
    // A UTF-8 file's names and values become CP1250; the first that cannot ends the reading.
    auto convert = [&](std::string_view part, std::string& into, std::string_view where) {
        if (!utf8) {
            into = part;
            return true;
        }
        auto converted = Utf8ToCp1250(part);
        if (converted) {
            into = std::move(*converted);
            return true;
        }
        conversionError_ = "line " + std::to_string(lineNumber) + ": " + std::string(where) + ": " +
                           WhyUnconvertible(part) + " (the file is UTF-8, as its byte order mark says)";
        return false;
    };
    Section* current = nullptr;
    while (!text.empty()) {
        // With no line end left, npos is clamped to the text's size and the rest is the last line.
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view line = Trim(text.substr(0, end));
        // CR LF ends one line, as CR or LF alone does.
        const bool crlf = text.substr(end).starts_with("\r\n");
        // The clamp keeps the removal in range for a final line with no terminator.
        text.remove_prefix(std::min(end + (crlf ? 2 : 1), text.size()));
        ++lineNumber;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // The last "]" closes the name, so "[a]b]" names "a]b". A line with no "]" is skipped
            // without ending the current section, so the keys after it still go to the previous
            // one.
            const std::size_t close = line.rfind(']');
            if (close == std::string_view::npos) continue;
            const std::string_view name = line.substr(1, close - 1);
            std::string converted;
            if (!convert(name, converted, "[" + std::string(name) + "]")) return;
            // current points into sections_ and is valid only until the next emplace_back, which
            // is why it is reassigned from that very call.
            current = &sections_.emplace_back(Section{std::move(converted), {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        // Keys before any section and lines without "=" are dropped; "=v" gives an empty key.
        if (current == nullptr || equals == std::string_view::npos) continue;
        std::string_view value = Trim(line.substr(equals + 1));
        value = value.substr(0, value.find('\0'));
        const std::string_view key = Trim(line.substr(0, equals));
        Entry entry;
        // The location is built only for UTF-8 files, the only case in which convert reports one;
        // the section name is turned back into UTF-8 for the message.
        const std::string where = utf8 ? "[" + Cp1250ToUtf8(current->name) + "] " + std::string(key) : "";
        if (!convert(key, entry.key, where) || !convert(value, entry.value, where)) return;
        current->entries.push_back(std::move(entry));
    }
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
    // Only the first section of a name is searched, so a key that appears only in a later
    // duplicate section is never found.
    const auto s = std::find_if(sections_.begin(), sections_.end(), [&](const Section& candidate) {
        return EqualIgnoringCase(candidate.name, section);
    });
    if (s == sections_.end()) return std::nullopt;
    const auto e = std::find_if(s->entries.begin(), s->entries.end(), [&](const Entry& candidate) {
        return EqualIgnoringCase(candidate.key, key);
    });
    if (e == s->entries.end()) return std::nullopt;
    return std::string(StripQuotes(e->value));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    return Value(section, key).value_or(std::string(defaultValue));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    const auto text = Value(section, key);
    if (!text) return defaultValue;
    // A value that is not a whole integer, such as "12abc", gives the default as an absent key
    // does.
    return ParseIniInteger(*text).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any non-zero integer, "-1" or "$FF" included, is true; text such as "yes" is no integer and
    // gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

}  // namespace zv
