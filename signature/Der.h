#pragma once
// The DER forms every system reads alike: an ECDSA signature (SEQUENCE of r and s), a private key
// (PKCS#8 or SEC1) and a public key (SubjectPublicKeyInfo). Strict readings, so that what one system's
// library would take and the other's refuse never reaches either.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline constexpr std::string_view EcPublicKeyOid = "1.2.840.10045.2.1";
inline constexpr std::string_view P256Oid = "1.2.840.10045.3.1.7";

// The two 32-byte big-endian numbers r and s of a P-256 signature, as CNG takes and gives them.
using RawSignature = std::array<std::uint8_t, 64>;

// Strict DER: SEQUENCE of two positive INTEGERs (zero is refused) in their shortest form, each below
// 2^256, nothing after.
std::optional<RawSignature> RawFromDer(std::span<const std::uint8_t> der);
std::vector<std::uint8_t> DerFromRaw(const RawSignature& raw);

// The parts of a private key in DER: PKCS#8 PrivateKeyInfo ("PRIVATE KEY") or SEC1 ECPrivateKey
// ("EC PRIVATE KEY"). For PKCS#8 of another algorithm only algorithmOid is filled. Nothing when the DER
// does not have that shape.
struct PrivateKeyParts {
    std::string algorithmOid;               // dotted, "1.2.840.10045.2.1" for an EC key
    std::string curveOid;                   // dotted, where the key names its curve
    bool explicitCurve = false;             // the curve is given by its parameters instead of its name
    std::vector<std::uint8_t> secret;       // the private number d, big-endian as stored
    std::vector<std::uint8_t> publicPoint;  // 04||X||Y, where the key stores it
};
std::optional<PrivateKeyParts> ReadPrivateKeyDer(std::span<const std::uint8_t> der, bool pkcs8);

// The parts of a SubjectPublicKeyInfo ("PUBLIC KEY") in DER; nothing when the DER does not have that shape.
struct PublicKeyParts {
    std::string algorithmOid;
    std::string curveOid;
    bool explicitCurve = false;
    std::vector<std::uint8_t> point;  // the BIT STRING's bytes: 04||X||Y, or 02/03||X when compressed
};
std::optional<PublicKeyParts> ReadPublicKeyDer(std::span<const std::uint8_t> der);

}  // namespace zv
