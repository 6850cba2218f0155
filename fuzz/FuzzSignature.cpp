// The shared readings of signatures and keys fed arbitrary bytes: the strict DER reading of a signature
// gives back exactly its input when written again (DER has one form), the private key reading never reads
// past its input, and the PEM recognition always gives an answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/Signature.h"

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
    ZV_FUZZ_CHECK((block.kind == zv::PemKind::None) == (zv::PemKindFault(block, true) == zv::NotPemKeyText));
    return 0;
}
