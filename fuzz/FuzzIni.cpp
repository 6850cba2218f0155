// ReadBuilderConfig on arbitrary INI text. Whatever the file says, every length the build will use lies
// inside its region, every name keeps a terminator inside its field, and a slot's processor is one of the
// table or none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuilderConfig.h"
#include "builder/IniFile.h"
#include "fuzz/FuzzCheck.h"

namespace {

template <std::size_t N>
bool Terminated(const std::array<char, N>& field) {
    return std::memchr(field.data(), '\0', N) != nullptr;
}

void CheckProcessors(const zv::ProcessorTable& processors) {
    for (const zv::ProcessorRecord& p : processors) {
        ZV_FUZZ_CHECK(Terminated(p.name));
        ZV_FUZZ_CHECK(p.codeLength >= 0 && p.codeLength <= zv::CodeWordsPerSlot);
        ZV_FUZZ_CHECK(p.dataLength >= 0 && p.dataLength <= zv::DataBytesPerSlot);
    }
}

void CheckDirectory(const zv::PackageDirectory& directory) {
    for (int slot = 0; slot < zv::SlotCount; ++slot) {
        ZV_FUZZ_CHECK(Terminated(directory.name[slot]));
        ZV_FUZZ_CHECK(directory.processor[slot] >= -1 && directory.processor[slot] < zv::ProcessorCount);
        ZV_FUZZ_CHECK(directory.codeLength[slot] >= 0 && directory.codeLength[slot] <= zv::CodeWordsPerSlot);
        ZV_FUZZ_CHECK(directory.dataLength[slot] >= 0 && directory.dataLength[slot] <= zv::DataBytesPerSlot);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::IniFile ini;
    ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Bytes behind a name's terminator keep what they held: start from fields with no terminator at all.
    auto processors = std::make_unique<zv::ProcessorTable>();
    auto directory = std::make_unique<zv::PackageDirectory>();
    std::memset(processors.get(), 0x5A, sizeof *processors);
    std::memset(directory.get(), 0x5A, sizeof *directory);
    const std::vector<std::string> warnings = zv::ReadBuilderConfig(ini, *processors, *directory);
    for (const std::string& warning : warnings)
        ZV_FUZZ_CHECK(!warning.empty());
    CheckProcessors(*processors);
    CheckDirectory(*directory);
    return 0;
}
