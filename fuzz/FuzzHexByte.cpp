// The reader of every other load type on arbitrary files: a fault is a normal outcome; only the program
// words of byte addresses 0-8191 may change.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "builder/HexReader.h"
#include "fuzz/HexChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zv::fuzz;
    const HexOutcome out =
        CheckReads([](zv::ByteSource& f, zv::HexBuffers& b) { return zv::ReadByteHex(f, b); },
                   zv::HexDialect::Byte, std::span(data, size));
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->code, 0x2000 / 2));
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->data, 0));
    ZV_FUZZ_CHECK(UntouchedFrom(out.buffers->config, 0));
    return 0;
}
