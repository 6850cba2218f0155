#include "i18n/MessageTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/File.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

constexpr std::size_t LineCap = MessageSize - 1;
constexpr std::size_t MaxCodeLength = 60;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "[", optional white space, at most three characters of number (a sign counts as one), then "]" directly.
std::optional<int> ParseSlotNumber(std::string_view line, std::size_t& pos) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    pos = 1;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    const std::size_t start = pos;
    bool negative = false;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) negative = line[pos++] == '-';
    int value = 0;
    int digits = 0;
    while (pos < line.size() && pos - start < 3 && IsDigit(line[pos])) {
        value = value * 10 + (line[pos++] - '0');
        ++digits;
    }
    if (digits == 0 || pos >= line.size() || line[pos] != ']') return std::nullopt;
    ++pos;
    return negative ? -value : value;
}

}  // namespace

void MessageTable::ResetToPlaceholders() {
    for (int k = 0; k < MessageCount; ++k) {
        texts_[k].fill(0);
        std::snprintf(texts_[k].data(), MessageSize, "%03d ??TEXT??", k);
    }
}

std::string_view MessageTable::Text(int slot) const {
    if (slot < 0 || slot >= MessageCount) return {};
    const auto& t = texts_[slot];
    return std::string_view(t.data(), strnlen(t.data(), t.size()));
}

void MessageTable::Set(int slot, std::string_view text) {
    if (slot < 0 || slot >= MessageCount) return;
    auto& t = texts_[slot];
    const std::size_t n = std::min(text.size(), LineCap);
    std::copy_n(text.data(), n, t.data());
    std::fill(t.begin() + static_cast<std::ptrdiff_t>(n), t.end(), '\0');
}

bool ApplyLanguageLine(MessageTable& table, std::string_view line) {
    std::size_t pos = 0;
    const auto number = ParseSlotNumber(line, pos);
    if (!number || *number < 0 || *number >= MessageCount) return false;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    // A line with nothing after the number gives no text at all, so the slot keeps what it held.
    if (pos >= line.size()) return false;
    std::string_view text = line.substr(pos + 1);  // the opening character is dropped
    if (const auto quote = text.rfind('"'); quote != std::string_view::npos) text = text.substr(0, quote);
    table.Set(*number, text);
    return true;
}

void ReadLanguageText(ByteSource& file, MessageTable& table) {
    char line[MessageSize];
    std::size_t count = 0;
    std::byte chunk[512];
    // Read in chunks; the line logic below still takes one byte at a time.
    std::size_t total = 0;
    for (std::size_t got; total < LanguageFileReadLimit && (got = file.Read(chunk)) > 0; total += got) {
        got = std::min(got, LanguageFileReadLimit - total);
        for (std::size_t i = 0; i < got; ++i) {
            const char c = static_cast<char>(chunk[i]);
            if (c == '\r' || c == '\n') {
                if (count > 0) ApplyLanguageLine(table, std::string_view(line, count));
                count = 0;
            } else if (count < LineCap) {
                line[count++] = c;
            }
        }
    }
}

std::optional<std::filesystem::path> LanguageFilePath(std::string_view code,
                                                      const std::filesystem::path& workDir) {
    // Characters, not bytes: a code of one letter such as "č" (two bytes in UTF-8) selects Slovak too.
    const auto characters = std::count_if(
        code.begin(), code.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (characters < 2) code = "sk";
    if (code.size() > MaxCodeLength || code.find_first_of("/\\") != std::string_view::npos ||
        code.find("..") != std::string_view::npos || code.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return FindIgnoringCase(
        workDir, std::filesystem::path("Language") / PathFromUtf8("Zedaz_" + std::string(code) + ".lng"));
}

bool LoadLanguage(MessageTable& table, std::string_view code, const std::filesystem::path& workDir) {
    table.ResetToPlaceholders();
    const auto path = LanguageFilePath(code, workDir);
    InputFile file;
    if (!path || !file.Open(*path)) return false;
    ReadLanguageText(file, table);
    return true;
}

}  // namespace zv
