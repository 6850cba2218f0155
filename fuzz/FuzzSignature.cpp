// The shared readings of signatures and keys fed arbitrary bytes: the strict DER reading of a signature
// gives back exactly its input when written again (DER has one form), the private key reading never reads
// past its input, and the PEM reading finds a block only between its BEGIN and END lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "signature/Der.h"
#include "signature/Pem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto raw = zv::RawFromDer(bytes)) {
        const auto der = zv::DerFromRaw(*raw);
        ZV_FUZZ_CHECK(der.size() == size && std::equal(der.begin(), der.end(), bytes.begin()));
    }
    for (const bool pkcs8 : {true, false}) {
        if (const auto parts = zv::ReadPrivateKeyDer(bytes, pkcs8)) {
            ZV_FUZZ_CHECK(parts->secret.size() < size && parts->publicPoint.size() < size);
            ZV_FUZZ_CHECK(!pkcs8 || !parts->algorithmOid.empty());
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zv::PemBlock block = zv::FirstPemBlock(text);
    ZV_FUZZ_CHECK(block.base64.size() <= size);
    // A block is found only between a BEGIN and an END line of its label, each at a line start, which
    // is read here on its own.
    if (block.kind != zv::PemKind::None) {
        const std::string begin = "-----BEGIN " + block.label + "-----";
        const std::string end = "\n-----END " + block.label + "-----";
        ZV_FUZZ_CHECK(text.starts_with(begin) || text.find("\n" + begin) != std::string_view::npos);
        ZV_FUZZ_CHECK(text.find(end) != std::string_view::npos);
    }
    return 0;
}
