#pragma once
// The HEX readers' inverse: the text of a HEX file that the reader of a dialect, run on work buffers the
// builder has filled, reads back as the given content. Only what differs from the builder's fill is
// written, window by window of the dialect's description, in records of at most 16 data bytes that never
// cross a 16-byte line of the file's addresses, upper-case digits and CR LF line ends, as the maker's
// tools write them.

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

// What of the content the dialect cannot give back: the words of a buffer that none of its windows holds
// and that differ from the builder's fill, one text per stretch between windows ("configuration words
// 12-31 are not 0xFFFF"); empty when the dialect holds all of it.
std::vector<std::string> HexContentOutside(HexDialect dialect, const HexContent& content);

// The file's text. What lies outside the dialect (HexContentOutside) is left out.
std::string WriteHexFile(HexDialect dialect, const HexContent& content);

}  // namespace zv
