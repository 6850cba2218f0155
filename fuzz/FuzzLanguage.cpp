// ReadLanguageText on arbitrary files, and ApplyLanguageLine on the whole input as one line of any
// length. Whatever the text, the last byte of every message slot stays zero, so that a slot always reads
// as a terminated text of at most 79 characters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "i18n/MessageTable.h"

namespace {

// The table is its fifty slots and nothing else; the rule is about their last bytes, which only the
// table's storage shows.
static_assert(sizeof(zv::MessageTable) == zv::MessageCount * zv::MessageSize);

void CheckTerminated(const zv::MessageTable& table) {
    const auto* bytes = reinterpret_cast<const char*>(&table);
    for (int k = 0; k < zv::MessageCount; ++k) {
        ZV_FUZZ_CHECK(bytes[k * zv::MessageSize + zv::MessageSize - 1] == '\0');
        ZV_FUZZ_CHECK(table.Text(k).size() < static_cast<std::size_t>(zv::MessageSize));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = std::make_unique<zv::MessageTable>();
    table->ResetToPlaceholders();
    zv::MemorySource file(std::span(data, size));
    zv::ReadLanguageText(file, *table);
    CheckTerminated(*table);

    // The reader cuts lines at 79 bytes; a line handed over whole must be cut by the table itself.
    table->ResetToPlaceholders();
    zv::ApplyLanguageLine(*table, std::string_view(reinterpret_cast<const char*>(data), size));
    CheckTerminated(*table);
    return 0;
}
