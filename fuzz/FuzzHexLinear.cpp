// The reader of load type 18 on arbitrary files. The first two bytes choose the slot's code and data
// lengths (0-16384 words, 0-256 bytes); the rest is the file. A fault is a normal outcome; no program
// or data word at or past its length changes, and only configuration words 0-6 and 8-11 may.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "builder/HexReader.h"
#include "fuzz/HexChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv::fuzz;
    if (size < 2) return 0;
    const auto codeLength = static_cast<std::uint16_t>(data[0] * zv::HexCodeWords / 255);
    const auto dataLength = static_cast<std::uint16_t>(data[1] * zv::HexDataWords / 255);
    const auto text = std::span(data + 2, size - 2);
    const HexOutcome out = CheckReads(
        [&](zv::ByteSource& f, zv::HexBuffers& b) { return zv::ReadLinearHex(f, b, codeLength, dataLength); },
        zv::HexDialect::Linear, text, codeLength, dataLength);
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->code, codeLength));
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->data, dataLength));
    ZV_FUZZ_CHECK(out.buffers->config[7] == Untouched);
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->config, 12));
    return 0;
}
