// The reader of load type 16 on arbitrary files: a fault is a normal outcome; only program words below
// 0x2000 and configuration words 0-7 may change.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "builder/HexReader.h"
#include "fuzz/HexChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv::fuzz;
    const HexOutcome out =
        CheckReads([](zv::ByteSource& f, zv::HexBuffers& b) { return zv::ReadWordHex(f, b); },
                   zv::HexDialect::Word, std::span(data, size));
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->code, 0x2000));
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->config, 8));
    return 0;
}
