#include "builder/HexWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace zv {
namespace {

constexpr std::uint16_t BlankWord = 0xFFFF;
constexpr std::uint16_t BlankDataWord = 0x00FF;  // a data byte 0xFF in the low half: the builder's fill
constexpr std::size_t WordDialectCodeWords = 0x2000;
constexpr std::size_t WordDialectConfigWords = 8;
constexpr std::size_t ByteDialectCodeWords = 0x1000;  // byte addresses 0-8191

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

std::vector<std::uint16_t> DataWords(std::span<const std::uint8_t> data) {
    return {data.begin(), data.end()};
}

// "program words 8192-8200 and 9000 are not 0x3FFF": the indexes from `from` whose value is not `fill`.
template <typename Value>
void AddOutside(std::vector<std::string>& found, std::string_view singular, std::string_view plural,
                std::span<const Value> values, std::size_t from, std::size_t to, unsigned fill, int digits) {
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t i = from; i < std::min(to, values.size()); ++i) {
        if (values[i] == fill) continue;
        if (!stretches.empty() && stretches.back().second + 1 == i) {
            stretches.back().second = i;
        } else {
            stretches.emplace_back(i, i);
        }
    }
    if (stretches.empty()) return;
    const bool one = stretches.size() == 1 && stretches[0].first == stretches[0].second;
    std::string text(one ? singular : plural);
    constexpr std::size_t Shown = 4;
    for (std::size_t s = 0; s < std::min(stretches.size(), Shown); ++s) {
        text += s == 0 ? " " : ", ";
        text += std::to_string(stretches[s].first);
        if (stretches[s].second != stretches[s].first) text += "-" + std::to_string(stretches[s].second);
    }
    if (stretches.size() > Shown) text += " and " + std::to_string(stretches.size() - Shown) + " more";
    char value[8];
    std::snprintf(value, sizeof value, "0x%0*X", digits, fill);
    text += std::string(one ? " is not " : " are not ") + value;
    found.push_back(std::move(text));
}

}  // namespace

std::string_view HexDialectName(HexDialect dialect) {
    switch (dialect) {
        case HexDialect::Word:
            return "word";
        case HexDialect::Linear:
            return "linear";
        case HexDialect::Byte:
            return "byte";
    }
    return {};
}

std::vector<std::string> HexContentOutside(HexDialect dialect, const HexContent& content) {
    std::vector<std::string> found;
    const std::span<const std::uint16_t> config = content.config;
    const auto configOutside = [&](std::size_t from, std::size_t to) {
        AddOutside(found, "configuration word", "configuration words", config, from, to, BlankWord, 4);
    };
    switch (dialect) {
        case HexDialect::Word:
            AddOutside(found, "program word", "program words", content.code, WordDialectCodeWords,
                       content.code.size(), HexCodeFill(dialect), 4);
            configOutside(WordDialectConfigWords, HexConfigWords);
            break;
        case HexDialect::Linear:
            configOutside(7, 8);
            configOutside(12, HexConfigWords);
            break;
        case HexDialect::Byte:
            AddOutside(found, "program word", "program words", content.code, ByteDialectCodeWords,
                       content.code.size(), BlankWord, 4);
            configOutside(0, HexConfigWords);
            AddOutside(found, "data byte", "data bytes", content.data, 0, content.data.size(), 0xFFu, 2);
            break;
    }
    return found;
}

std::string WriteHexFile(HexDialect dialect, const HexContent& content) {
    HexText hex;
    const std::vector<std::uint16_t> data = DataWords(content.data);
    const std::span<const std::uint16_t> config = content.config;
    switch (dialect) {
        case HexDialect::Word:
            // Byte addresses: program words from 0, configuration from 0x4000, data from 0x4200.
            PutItems(hex, 0, content.code.first(std::min(content.code.size(), WordDialectCodeWords)), 2,
                     HexCodeFill(dialect));
            PutItems(hex, 0x4000, config.first(WordDialectConfigWords), 2, BlankWord);
            PutItems(hex, 0x4200, data, 2, BlankDataWord);
            break;
        case HexDialect::Linear:
            hex.Upper(0x0000);
            PutItems(hex, 0, content.code, 2, BlankWord);
            if (std::any_of(config.begin(), config.begin() + 7,
                            [](std::uint16_t w) { return w != BlankWord; })) {
                hex.Upper(0x0030);
                PutItems(hex, 0, config.first(7), 2, BlankWord);
            }
            if (std::any_of(config.begin() + 8, config.begin() + 12,
                            [](std::uint16_t w) { return w != BlankWord; })) {
                hex.Upper(0x0020);
                PutItems(hex, 0, config.subspan(8, 4), 2, BlankWord);
            }
            if (std::any_of(data.begin(), data.end(), [](std::uint16_t w) { return w != BlankDataWord; })) {
                hex.Upper(0x00F0);
                // The slot keeps the even byte of each pair; an odd byte in the file would be left out.
                for (std::size_t k = 0; k < data.size(); ++k) {
                    if (data[k] == BlankDataWord) continue;
                    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(data[k])};
                    hex.Record(0, static_cast<std::uint16_t>(2 * k), byte);
                }
            }
            break;
        case HexDialect::Byte: {
            std::vector<std::uint16_t> bytes;
            for (std::uint16_t w : content.code.first(std::min(content.code.size(), ByteDialectCodeWords))) {
                bytes.push_back(w & 0xFF);
                bytes.push_back(w >> 8);
            }
            PutItems(hex, 0, bytes, 1, 0xFF);
            break;
        }
    }
    return hex.Finish();
}

}  // namespace zv
