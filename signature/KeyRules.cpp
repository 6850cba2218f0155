#include "signature/KeyRules.h"

#include <algorithm>
#include <span>
#include <vector>

#include "signature/Base64.h"
#include "signature/Der.h"
#include "signature/P256Curve.h"
#include "signature/Signature.h"

namespace zv {
namespace {

constexpr std::size_t NumberSize = 32;

// OpenSSL's names of key types and curves, so that every system describes a wrong key alike.
std::string KeyTypeName(const std::string& oid) {
    static const std::pair<std::string_view, std::string_view> Names[] = {
        {"1.2.840.113549.1.1.1", "RSA"}, {"1.2.840.113549.1.1.10", "RSA-PSS"},
        {"1.3.101.112", "ED25519"},      {"1.3.101.113", "ED448"},
        {"1.3.101.110", "X25519"},       {"1.3.101.111", "X448"},
        {"1.2.840.10040.4.1", "DSA"},    {"1.2.840.10046.2.1", "DH"},
    };
    for (const auto& [known, name] : Names) {
        if (oid == known) return std::string(name);
    }
    return oid;
}

std::string CurveName(const std::string& oid) {
    static const std::pair<std::string_view, std::string_view> Names[] = {
        {"1.3.132.0.34", "secp384r1"},         {"1.3.132.0.35", "secp521r1"}, {"1.3.132.0.10", "secp256k1"},
        {"1.2.840.10045.3.1.1", "prime192v1"}, {"1.3.132.0.33", "secp224r1"},
    };
    for (const auto& [known, name] : Names) {
        if (oid == known) return std::string(name);
    }
    return oid;
}

// What is wrong with the algorithm and curve of a key; empty when they are those of P-256.
std::string CurveFault(const std::string& algorithmOid, const std::string& curveOid, bool explicitCurve) {
    if (!algorithmOid.empty() && algorithmOid != EcPublicKeyOid)
        return std::string(NotP256Text) + " (" + KeyTypeName(algorithmOid) + " key)";
    if (explicitCurve) return std::string(ExplicitCurveText);
    if (curveOid.empty()) return std::string(NotP256Text) + " (EC key without a named curve)";
    if (curveOid != P256Oid)
        return std::string(NotP256Text) + " (EC key on curve " + CurveName(curveOid) + ")";
    return {};
}

// What is wrong with the public point of a P-256 key; empty when it is given in full. libgcrypt tells
// whether the point lies on the curve, so that every system refuses the same points (not every CNG checks
// them on import).
std::string PointFault(std::span<const std::uint8_t> point) {
    if (point.size() == 1 + NumberSize && (point[0] == 0x02 || point[0] == 0x03))
        return std::string(CompressedPointText);
    if (point.size() != 1 + 2 * NumberSize || point[0] != 0x04) return std::string(KeyNumbersText);
    const P256Curve curve;
    if (!curve.Ok() || !curve.Holds(point.subspan(1, NumberSize), point.subspan(1 + NumberSize, NumberSize)))
        return std::string(KeyNumbersText);
    return {};
}

}  // namespace

std::string PemKindFault(const PemBlock& block, bool wantPrivate) {
    switch (block.kind) {
        case PemKind::None:
            return std::string(NotPemKeyText);
        case PemKind::PublicKey:
            return wantPrivate ? std::string(PublicForPrivateText) : std::string();
        case PemKind::PrivateKey:
        case PemKind::EcPrivateKey:
            return wantPrivate ? std::string() : std::string(PrivateForPublicText);
        case PemKind::EncryptedPrivateKey:
            return wantPrivate ? std::string(EncryptedKeyText) : std::string(PrivateForPublicText);
        case PemKind::Other:
            break;
    }
    // "RSA PRIVATE KEY", "CERTIFICATE", ...: the label says what it is.
    return std::string(NotP256Text) + " (PEM \"" + block.label + "\")";
}

KeyNumbers ReadKeyNumbers(std::string_view pem, bool wantPrivate) {
    KeyNumbers numbers;
    const PemBlock block = FirstPemBlock(pem);
    numbers.fault = PemKindFault(block, wantPrivate);
    if (!numbers.Ok()) return numbers;
    const auto der = DecodeBase64(block.base64);
    if (!der) {
        numbers.fault = std::string(NotPemKeyText) + ": its base64 text is damaged";
        return numbers;
    }
    std::vector<std::uint8_t> point, secret;
    if (wantPrivate) {
        auto parts = ReadPrivateKeyDer(*der, block.kind == PemKind::PrivateKey);
        if (!parts) {
            numbers.fault = std::string(NotPemKeyText) + ": the private key cannot be decoded";
            return numbers;
        }
        numbers.fault = CurveFault(parts->algorithmOid, parts->curveOid, parts->explicitCurve);
        if (numbers.Ok()) {
            numbers.fault =
                parts->publicPoint.empty() ? std::string(MissingPointText) : PointFault(parts->publicPoint);
        }
        point = std::move(parts->publicPoint);
        secret = std::move(parts->secret);
    } else {
        auto parts = ReadPublicKeyDer(*der);
        if (!parts) {
            numbers.fault = std::string(NotPemKeyText) + ": the public key cannot be decoded";
            return numbers;
        }
        numbers.fault = CurveFault(parts->algorithmOid, parts->curveOid, parts->explicitCurve);
        if (numbers.Ok()) numbers.fault = PointFault(parts->point);
        point = std::move(parts->point);
    }
    if (!numbers.Ok()) return numbers;
    // d as stored may keep or drop its leading zero bytes; it has at most 32 significant ones.
    const auto significant =
        std::find_if(secret.begin(), secret.end(), [](std::uint8_t b) { return b != 0; });
    if (wantPrivate &&
        (significant == secret.end() || static_cast<std::size_t>(secret.end() - significant) > NumberSize)) {
        numbers.fault = std::string(KeyNumbersText);
        return numbers;
    }
    std::copy(point.begin(), point.end(), numbers.point.begin());
    std::copy(significant, secret.end(), numbers.secret.end() - (secret.end() - significant));
    std::fill(secret.begin(), secret.end(), 0);
    return numbers;
}

// The key is read before the signature is: over no signature the verdict is the key's fault or none.
std::string CheckPublicKey(std::string_view publicKeyPem) {
    return VerifyBytes({}, {}, publicKeyPem).error;
}

std::string CheckPrivateKey(std::string_view privateKeyPem) {
    // A trial signature checks the number and the point together.
    constexpr std::uint8_t Trial[] = {'z', 'v'};
    return SignBytes(Trial, privateKeyPem).error;
}

}  // namespace zv
