#include "signature/SignatureCompare.h"

#include <algorithm>

#include "platform/File.h"

namespace zv {
namespace {

SignatureSide ReadSignatureSide(const ComparedPackage& package, const TrustedKey* key) {
    SignatureSide side;
    const std::filesystem::path path = SignaturePathOf(package.file);
    std::error_code ec;
    const bool present = std::filesystem::exists(path, ec);
    if (ec) {
        side.found = SignatureFound::Unreadable;
        side.reason = ErrorCodeText(path, ec);
        return side;
    }
    if (!present) return side;
    // A DER signature of P-256 is at most 72 bytes; a little room lets a longer file count as damaged.
    const FileBytes signature = ReadWholeFile(path, 4096);
    if (!signature.Ok()) {
        side.found = SignatureFound::Unreadable;
        side.reason = signature.error;
        return side;
    }
    side.found = SignatureFound::Damaged;
    if (signature.bytes.empty()) {
        side.reason = Utf8Of(path) + ": empty";
        return side;
    }
    side.signers = SignerKeys(package.bytes, signature.bytes);
    if (side.signers.empty()) {
        side.reason = Utf8Of(path) + ": damaged or truncated (not a DER ECDSA P-256 signature)";
        return side;
    }
    side.found = SignatureFound::Signed;
    if (key != nullptr && key->Ok())
        side.holds = VerifyBytes(package.bytes, signature.bytes, key->pem).Valid();
    return side;
}

}  // namespace

std::string_view SignatureMatchName(SignatureMatch match) {
    switch (match) {
        case SignatureMatch::SameKey:
            return "same key";
        case SignatureMatch::OtherKey:
            return "other key";
        case SignatureMatch::None:
            return "none";
        case SignatureMatch::OnlyA:
            return "only A";
        case SignatureMatch::OnlyB:
            return "only B";
        case SignatureMatch::NotComparable:
            return "not comparable";
    }
    return {};
}

SignatureComparison CompareSignatures(const ComparedPackage& a, const ComparedPackage& b,
                                      const TrustedKey* key) {
    SignatureComparison comparison{ReadSignatureSide(a, key), ReadSignatureSide(b, key)};
    const SignatureFound fa = comparison.a.found, fb = comparison.b.found;
    const auto broken = [](SignatureFound found) {
        return found == SignatureFound::Unreadable || found == SignatureFound::Damaged;
    };
    if (broken(fa) || broken(fb)) {
        comparison.match = SignatureMatch::NotComparable;
    } else if (fa == SignatureFound::None) {
        comparison.match = fb == SignatureFound::None ? SignatureMatch::None : SignatureMatch::OnlyB;
    } else if (fb == SignatureFound::None) {
        comparison.match = SignatureMatch::OnlyA;
    } else {
        // Each signature names its signer up to a choice among two (rarely four) points; one key signed
        // both exactly when the choices meet. A signature made over other bytes than its package names
        // some unrelated key, so it shows as another key.
        const auto& keysB = comparison.b.signers;
        const bool shared = std::ranges::any_of(comparison.a.signers, [&keysB](const SignerKey& k) {
            return std::ranges::find(keysB, k) != keysB.end();
        });
        comparison.match = shared ? SignatureMatch::SameKey : SignatureMatch::OtherKey;
    }
    return comparison;
}

}  // namespace zv
