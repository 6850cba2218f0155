#pragma once
// The memory map (cli/MemoryMapLayout.h) as an SVG picture. Every box, segment and conflict carries data-*
// attributes (data-slot, data-region, data-address, data-size; data-band, data-begin, data-end) so that
// a program can find what the picture shows.

#include <filesystem>
#include <string>

#include "cli/MemoryMapLayout.h"

namespace zv {

// The whole document, UTF-8; the same map gives the same bytes.
std::string MemoryMapSvg(const MemoryMap& map);

// Writes the document under a temporary name beside `file` and renames it over `file`, so that a failure
// leaves what was there before. Empty on success, else why not.
std::string WriteMemoryMap(const MemoryMap& map, const std::filesystem::path& file);

}  // namespace zv
