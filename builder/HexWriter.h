#pragma once
// The HEX readers' inverse: the text of a HEX file that the reader of a dialect, run on work buffers the
// builder has filled, reads back as the given content. Only what differs from the builder's fill is
// written, in records of at most 16 data bytes that never cross a 16-byte line of the file's addresses,
// upper-case digits and CR LF line ends, as the maker's tools write them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "builder/HexReader.h"

namespace zv {

// What one slot's HEX file has to give back: the words and bytes the slot CRC covers.
struct HexContent {
    std::span<const std::uint16_t> code;  // program words from word 0, as many as the slot's code length
    std::span<const std::uint8_t> data;   // data bytes from byte 0, as many as the slot's data length
    std::span<const std::uint16_t, HexConfigWords> config;
};

// "word", "linear", "byte".
std::string_view HexDialectName(HexDialect dialect);

// What of the content the dialect cannot give back, one text per kind of word ("configuration words
// 12-31 are not 0xFFFF"); empty when the dialect holds all of it. Word dialect: program words below
// 0x2000, configuration words 0-7, all data. Linear: program words below the code length, configuration
// words 0-6 and 8-11, all data. Byte: program words below 4096 only.
std::vector<std::string> HexContentOutside(HexDialect dialect, const HexContent& content);

// The file's text. What lies outside the dialect (HexContentOutside) is left out.
std::string WriteHexFile(HexDialect dialect, const HexContent& content);

}  // namespace zv
