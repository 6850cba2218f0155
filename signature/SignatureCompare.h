#pragma once
// The signature files beside two packages compared: whether one key signed both, none, or only one, and
// with a key given, whether each holds for it. What the packages put into the Dorvat is PackageCompare's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/PackageCompare.h"
#include "signature/PackageSignature.h"
#include "signature/Signature.h"

namespace zv {

// A package's signature file ("NAME.sig") as far as it can tell who signed.
enum class SignatureFound : std::uint8_t {
    None,        // no signature file
    Unreadable,  // it cannot be read
    Damaged,     // empty, or not a DER ECDSA P-256 signature
    Signed,
};
struct SignatureSide {
    SignatureFound found = SignatureFound::None;
    std::string reason;  // Unreadable, Damaged: why, naming the file
    // The public keys (04||X||Y) for which the signature holds over this package: one of them signed it.
    std::vector<SignerKey> signers;
    std::optional<bool> holds;  // with a key given: whether the signature holds for it
};

enum class SignatureMatch : std::uint8_t {
    SameKey,   // both signed, by one key
    OtherKey,  // both signed, by different keys (or one was made for other bytes than its package)
    None,      // neither is signed
    OnlyA,     // A is signed, B has no signature file
    OnlyB,
    NotComparable,  // a signature file that cannot be read or is damaged
};
// "same key", "other key", "none", "only A", "only B", "not comparable".
std::string_view SignatureMatchName(SignatureMatch match);

struct SignatureComparison {
    SignatureSide a, b;
    SignatureMatch match = SignatureMatch::None;
};
// Compares the signature files beside two packages (read with ReadComparedPackage); `key`, when given and
// usable, is also checked against each signature.
SignatureComparison CompareSignatures(const ComparedPackage& a, const ComparedPackage& b,
                                      const TrustedKey* key);

}  // namespace zv
