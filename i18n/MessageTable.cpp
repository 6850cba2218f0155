/*
 * Holds the program's 50 fixed-size 8-bit message slots and fills them from a language file.
 * LoadLanguage resets every slot to its numbered placeholder, and LanguageFilePath turns a code
 * into a case-ignored path. ReadLanguageText then splits the file into lines, and
 * ApplyLanguageLine parses each "[nnn]" line into Set. ShownMessage gives a slot in UTF-8, falling
 * back to the built-in Slovak text wherever the slot still holds its placeholder, so that
 * placeholder is the signal shared between loading and display.
 */
#include "i18n/MessageTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

// This is one byte short of a slot, so Set never writes the last byte and every slot stays
// zero-terminated.
constexpr std::size_t LineCap = MessageSize - 1;
constexpr std::size_t MaxCodeLength = 60;

// CR and LF are not blanks here, because ReadLanguageText has already cut lines at them.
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
    // pos - start counts the sign as well, so there are at most three characters in all and no
    // overflow. "[ 007]" gives 7, and "[-12]" gives -12, which ApplyLanguageLine refuses. "[+123]"
    // stops after "+12" and fails, since '3' is not ']'.
    while (pos < line.size() && pos - start < 3 && IsDigit(line[pos])) {
        value = value * 10 + (line[pos++] - '0');
        ++digits;
    }
    // This also fails when the line ends before ']'. The caller uses pos only on success.
    if (digits == 0 || pos >= line.size() || line[pos] != ']') return std::nullopt;
    ++pos;
    return negative ? -value : value;
}

// The texts of data/Language/Zedaz_sk.lng; a test holds the two together.
constexpr std::array<std::string_view, BuiltInMessageCount> BuiltInTexts = {
    "Programovanie kotla",
    "Vyšli",
    "Koniec",
    "Nastavenie komunikačného portu",
    "&Áno",
    "&Zrušiť",
    "&Súbor",
    "Natiahni",
    "Prelož",
    "Jazyk",
    "Info",
    "Vysielam...",
    "Dorvat zápis neprijal!!!",
    "Chyba",
    "Výber jazyka",
    "Balík nie je podpísaný výrobcom, nemožno ho vyslať!",
    "Konfiguráciu nemožno načítať, balík nebol vytvorený!",
    "Priečinok Hex ZEO chýba, balík nebol vytvorený!",
    "Nepreložil sa žiadny program, balík nebol vytvorený!",
    "HEX súbor nemožno čítať, balík nebol vytvorený!",
    "Balík by prepísal svoj vstupný súbor, nebol vytvorený!",
    "Balík by sa nedal natiahnuť, nebol zapísaný!",
    "Balík nemožno zapísať!",
    "Predchádzajúci balík zostáva bez zmeny.",
    "Dôveryhodný kľúč progzv.pub je nepoužiteľný, balík nemožno vyslať!",
    "Balík je vytvorený, ale s týmito upozorneniami:",
    "Upozornenie",
    "Hľadaná aj v pracovnom priečinku: %1",
    "Rámec %1 (slot %2)",
    "Prvý koncový rámec",
    "%7: Dorvat ho odmietol so stavom %1.",
    "%7: žiadna odpoveď do %3 ms (stav %1).",
    "%7: odpoveď začala neskôr ako po %4 ms (stav %1).",
    "%7: odpoveď sa prerušila po %5 z %6 bajtov (stav %1).",
    "%7: skomolená odpoveď, súčet jej %6 bajtov nie je 0 (stav %1).",
    "%7: linka zlyhala, port alebo jeho adaptér zmizol (stav %1).",
    "Časovač oneskorenia USB adaptéra %1 je %2 ms, dlhší ako %3 ms.",
    "Nastavte ho na 1 ms ako root: zvtool port-latency %1 1",
    "Ako správca: zvtool port-latency %1 1, potom adaptér znova zapojte.",
};

std::string Placeholder(int slot) {
    char text[MessageSize];
    std::snprintf(text, sizeof text, "%03d ??TEXT??", slot);
    return text;
}

}  // namespace

void MessageTable::ResetToPlaceholders() {
    for (int k = 0; k < MessageCount; ++k) {
        // Zeroing the whole slot first leaves every byte after the placeholder zero, the last one
        // included.
        texts_[k].fill(0);
        const std::string placeholder = Placeholder(k);
        std::copy(placeholder.begin(), placeholder.end(), texts_[k].begin());
    }
}

bool MessageTable::HoldsPlaceholder(int slot) const {
    // The comparison is by content, so a language line that sets exactly the placeholder text also
    // counts as no text given.
    return slot >= 0 && slot < MessageCount && Text(slot) == Placeholder(slot);
}

std::string_view BuiltInMessage(int slot) {
    // Slots 39-49 have no built-in text. They give an empty view, which ShownMessage takes as no
    // fallback.
    if (slot < 0 || slot >= BuiltInMessageCount) return {};
    return BuiltInTexts[static_cast<std::size_t>(slot)];
}

std::string ShownMessage(const MessageTable& table, int slot) {
    if (table.HoldsPlaceholder(slot) && !BuiltInMessage(slot).empty())
        return std::string(BuiltInMessage(slot));
    return Cp1250ToUtf8(table.Text(slot));
}

std::string_view MessageTable::Text(int slot) const {
    if (slot < 0 || slot >= MessageCount) return {};
    const auto& t = texts_[slot];
    // The last byte is kept zero, so strnlen always finds a terminator. A zero byte inside a set
    // text ends the text there.
    return std::string_view(t.data(), strnlen(t.data(), t.size()));
}

void MessageTable::Set(int slot, std::string_view text) {
    if (slot < 0 || slot >= MessageCount) return;
    auto& t = texts_[slot];
    // Text longer than 79 bytes is cut. The rest of the slot, including whatever a longer earlier
    // text left, is zeroed.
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
    // Trace of [012] "Hello": the number leaves pos at 5, and the blank skip stops at the quote at
    // 6. The substr gives Hello" and the cut at the last quote gives Hello. Without a closing
    // quote the text runs to the line's end.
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
    // got is clamped so that total never passes LanguageFileReadLimit. Once total reaches the
    // limit, the loop stops without another Read.
    for (std::size_t got; total < LanguageFileReadLimit && (got = file.Read(chunk)) > 0; total += got) {
        got = std::min(got, LanguageFileReadLimit - total);
        for (std::size_t i = 0; i < got; ++i) {
            const char c = static_cast<char>(chunk[i]);
            if (c == '\r' || c == '\n') {
                // count > 0 skips empty lines, including the one between the CR and LF of a CRLF
                // pair.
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
    // The count leaves out UTF-8 continuation bytes (10xxxxxx). An empty code counts 0 and also
    // selects Slovak.
    if (characters < 2) code = "sk";
    // These checks run after the Slovak default and measure bytes, so a 61-byte code names no file
    // even if it has fewer characters.
    if (code.size() > MaxCodeLength || code.find_first_of("/\\") != std::string_view::npos ||
        code.find("..") != std::string_view::npos || code.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // For "en" the lookup is Language/Zedaz_en.lng below workDir, with letter case ignored in both
    // parts.
    return FindIgnoringCase(
        workDir, std::filesystem::path("Language") / PathFromUtf8("Zedaz_" + std::string(code) + ".lng"));
}

bool LoadLanguage(MessageTable& table, std::string_view code, const std::filesystem::path& workDir) {
    // The reset comes first, so a failed load still leaves placeholders, which show as the
    // built-in Slovak texts. Texts of an earlier language never survive into the new one.
    table.ResetToPlaceholders();
    const auto path = LanguageFilePath(code, workDir);
    InputFile file;
    if (!path || !file.Open(*path)) return false;
    // A return of true means only that the file opened; a file with no valid line still counts.
    ReadLanguageText(file, table);
    return true;
}

}  // namespace zv
