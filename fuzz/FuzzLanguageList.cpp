// The language chooser's reading of a file's first line, on arbitrary file starts: the row is the bytes
// before the first CR or LF within the first 250, and a start with no line end there offers no row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "i18n/LanguageList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view start(reinterpret_cast<const char*>(data), size);
    const auto row = zv::LanguageFirstLine(start);
    const std::string_view head = start.substr(0, zv::LanguageFirstLineLimit);
    const std::size_t lineEnd = head.find_first_of("\r\n");
    if (lineEnd == std::string_view::npos) {
        ZV_FUZZ_CHECK(!row.has_value());
        return 0;
    }
    ZV_FUZZ_CHECK(row.has_value());
    ZV_FUZZ_CHECK(*row == head.substr(0, lineEnd));
    ZV_FUZZ_CHECK(row->size() < zv::LanguageFirstLineLimit);
    ZV_FUZZ_CHECK(std::none_of(row->begin(), row->end(), [](char c) { return c == '\r' || c == '\n'; }));
    return 0;
}
