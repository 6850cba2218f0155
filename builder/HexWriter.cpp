#include "builder/HexWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace zv {
namespace {

constexpr std::uint16_t BlankWord = 0xFFFF;
constexpr std::uint16_t BlankDataWord = 0x00FF;  // a data byte 0xFF in the low half: the builder's fill

class HexText {
public:
    void Record(std::uint8_t type, std::uint16_t address, std::span<const std::uint8_t> bytes) {
        unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
        char field[16];
        std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()),
                      static_cast<unsigned>(address), static_cast<unsigned>(type));
        text_ += field;
        for (std::uint8_t b : bytes) {
            std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(b));
            text_ += field;
            sum += b;
        }
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text_ += field;
    }
    // The upper 16 bits of the linear reader's addresses from here on.
    void Upper(std::uint16_t upper) {
        const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(upper >> 8),
                                                static_cast<std::uint8_t>(upper & 0xFF)};
        Record(4, 0, bytes);
    }
    std::string Finish() {
        Record(1, 0, {});
        return std::move(text_);
    }

private:
    std::string text_;
};

// Items of one or two bytes (a word goes low byte first, as the readers take it) from byte address
// `address`, a multiple of 16: each 16-byte line that holds an item other than `fill` becomes one record
// from its first such item to its last.
void PutItems(HexText& hex, std::uint32_t address, std::span<const std::uint16_t> items,
              std::size_t itemBytes, std::uint16_t fill) {
    const std::size_t perLine = 16 / itemBytes;
    for (std::size_t start = 0; start < items.size(); start += perLine) {
        const auto line = items.subspan(start, std::min(perLine, items.size() - start));
        const auto first = std::find_if(line.begin(), line.end(), [&](std::uint16_t w) { return w != fill; });
        if (first == line.end()) continue;
        const auto last =
            std::find_if(line.rbegin(), line.rend(), [&](std::uint16_t w) { return w != fill; });
        std::vector<std::uint8_t> bytes;
        for (auto it = first; it != last.base(); ++it) {
            bytes.push_back(static_cast<std::uint8_t>(*it & 0xFF));
            if (itemBytes == 2) bytes.push_back(static_cast<std::uint8_t>(*it >> 8));
        }
        const auto at = address + static_cast<std::uint32_t>((start + (first - line.begin())) * itemBytes);
        hex.Record(0, static_cast<std::uint16_t>(at), bytes);
    }
}

// The content of one work buffer, word by word (a data byte in the low half of its word), what the builder
// fills it with and what its items are called.
struct BufferContent {
    HexBufferKind kind;
    std::span<const std::uint16_t> words;
    std::uint16_t fill;
    std::string_view singular, plural;
    int digits;
};

// In the order a file holds them: program, configuration, data.
std::array<BufferContent, 3> Buffers(const HexDialectInfo& dialect, const HexContent& content,
                                     std::span<const std::uint16_t> data) {
    return {
        {{HexBufferKind::Code, content.code, dialect.codeFill, "program word", "program words", 4},
         {HexBufferKind::Config, content.config, BlankWord, "configuration word", "configuration words", 4},
         {HexBufferKind::Data, data, BlankDataWord, "data byte", "data bytes", 2}}};
}

// The dialect's windows into one buffer, in the order of the words they hold.
std::vector<const HexWindow*> WindowsOf(const HexDialectInfo& dialect, HexBufferKind kind) {
    std::vector<const HexWindow*> windows;
    for (const HexWindow& window : dialect.windows) {
        if (window.buffer == kind) windows.push_back(&window);
    }
    std::ranges::sort(windows, {}, &HexWindow::offset);
    return windows;
}

// The buffer's words a window holds: one per two bytes of the file from the window's first.
std::span<const std::uint16_t> WordsIn(const HexWindow& window, std::span<const std::uint16_t> words) {
    const std::size_t first = std::min<std::size_t>(window.offset / 2, words.size());
    return words.subspan(first, std::min<std::size_t>(window.size / 2, words.size() - first));
}

// "program words 8192-8200 and 9000 are not 0x3FFF": the buffer's words from `from` to `to` that are not
// its fill.
void AddOutside(std::vector<std::string>& found, const BufferContent& buffer, std::size_t from,
                std::size_t to) {
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t i = from; i < std::min(to, buffer.words.size()); ++i) {
        if (buffer.words[i] == buffer.fill) continue;
        if (!stretches.empty() && stretches.back().second + 1 == i) {
            stretches.back().second = i;
        } else {
            stretches.emplace_back(i, i);
        }
    }
    if (stretches.empty()) return;
    const bool one = stretches.size() == 1 && stretches[0].first == stretches[0].second;
    std::string text(one ? buffer.singular : buffer.plural);
    constexpr std::size_t Shown = 4;
    for (std::size_t s = 0; s < std::min(stretches.size(), Shown); ++s) {
        text += s == 0 ? " " : ", ";
        text += std::to_string(stretches[s].first);
        if (stretches[s].second != stretches[s].first) text += "-" + std::to_string(stretches[s].second);
    }
    if (stretches.size() > Shown) text += " and " + std::to_string(stretches.size() - Shown) + " more";
    char value[8];
    std::snprintf(value, sizeof value, "0x%0*X", buffer.digits, static_cast<unsigned>(buffer.fill));
    text += std::string(one ? " is not " : " are not ") + value;
    found.push_back(std::move(text));
}

// One window's words as the dialect lays them out: words low byte first, a byte-wide program byte by
// byte, EEPROM bytes in padded words or alone on their even addresses.
void PutWindow(HexText& hex, const HexDialectInfo& dialect, const HexWindow& window,
               std::span<const std::uint16_t> words, std::uint16_t fill) {
    // Below 64 KiB the address is the record's own; above, the linear dialect's upper address says the rest.
    const std::uint32_t address = window.first & 0xFFFF;
    if (window.buffer == HexBufferKind::Code && dialect.programInBytes) {
        std::vector<std::uint16_t> bytes;
        for (std::uint16_t w : words) {
            bytes.push_back(w & 0xFF);
            bytes.push_back(w >> 8);
        }
        return PutItems(hex, address, bytes, 1, fill & 0xFF);
    }
    if (window.buffer == HexBufferKind::Data && dialect.eeprom == HexEepromLayout::EvenBytes) {
        // The slot keeps the even byte of each pair; an odd byte in the file would be left out.
        for (std::size_t k = 0; k < words.size(); ++k) {
            if (words[k] == fill) continue;
            const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(words[k])};
            hex.Record(0, static_cast<std::uint16_t>(address + 2 * k), byte);
        }
        return;
    }
    PutItems(hex, address, words, 2, fill);
}

}  // namespace

std::vector<std::string> HexContentOutside(HexDialect dialect, const HexContent& content) {
    const HexDialectInfo& info = DialectInfo(dialect);
    const std::vector<std::uint16_t> data(content.data.begin(), content.data.end());
    std::vector<std::string> found;
    for (const BufferContent& buffer : Buffers(info, content, data)) {
        // The words between the windows and behind the last one.
        std::size_t from = 0;
        for (const HexWindow* window : WindowsOf(info, buffer.kind)) {
            AddOutside(found, buffer, from, window->offset / 2);
            from = (window->offset + window->size) / 2;
        }
        AddOutside(found, buffer, from, buffer.words.size());
    }
    return found;
}

std::string WriteHexFile(HexDialect dialect, const HexContent& content) {
    const HexDialectInfo& info = DialectInfo(dialect);
    const std::vector<std::uint16_t> data(content.data.begin(), content.data.end());
    HexText hex;
    // A linear file states its upper address first, as the maker's tools write it, and again before each
    // window elsewhere that holds anything.
    std::uint32_t upper = 0;
    if (info.linearAddresses) hex.Upper(0);
    for (const BufferContent& buffer : Buffers(info, content, data)) {
        for (const HexWindow* window : WindowsOf(info, buffer.kind)) {
            const std::span<const std::uint16_t> words = WordsIn(*window, buffer.words);
            if (std::ranges::all_of(words, [&](std::uint16_t w) { return w == buffer.fill; })) continue;
            if (info.linearAddresses && window->first >> 16 != upper) {
                upper = window->first >> 16;
                hex.Upper(static_cast<std::uint16_t>(upper));
            }
            PutWindow(hex, info, *window, words, buffer.fill);
        }
    }
    return hex.Finish();
}

}  // namespace zv
