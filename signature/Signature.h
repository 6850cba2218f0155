#pragma once
// Package signatures: ECDSA on the P-256 curve over SHA-256, keys as PEM text, signatures as standard DER
// (what `openssl dgst -sha256 -sign` writes). The system's own library does the cryptography behind this
// one interface: EcdsaOpenSsl.cpp (OpenSSL's libcrypto) on Linux, EcdsaCng.cpp (CNG) on Windows, chosen
// by CMake. What every system shares judges the keys and reads the signatures first (KeyRules.h, Der.h),
// so that both systems give the same answers and the same texts; SignerRecovery.cpp tells who signed,
// with libgcrypt on every system.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signature/KeyRules.h"

namespace zv {

struct SigningKeyPair {
    std::string privateKeyPem;  // PKCS#8 "PRIVATE KEY"
    std::string publicKeyPem;   // SubjectPublicKeyInfo "PUBLIC KEY"
    std::string error;          // why no pair was made
    bool Ok() const { return error.empty(); }
};

// A fresh P-256 key pair from the system's random source.
SigningKeyPair GenerateSigningKeyPair();

struct SignatureMade {
    std::vector<std::uint8_t> der;
    std::string error;  // the key's fault ("... is not a P-256 key") or the library's
    bool Ok() const { return error.empty(); }
};

// Signs the bytes with the private key in `privateKeyPem` (PKCS#8 or SEC1 "EC PRIVATE KEY", unencrypted).
SignatureMade SignBytes(std::span<const std::uint8_t> bytes, std::string_view privateKeyPem);

enum class SignatureCheck {
    Valid,
    Mismatch,   // a well-formed signature that does not hold for these bytes and this key
    Malformed,  // not a DER ECDSA signature (truncated, empty, trailing bytes, ...)
    BadKey,     // the public key cannot be used; `error` says why
};

struct SignatureVerdict {
    SignatureCheck check = SignatureCheck::BadKey;
    std::string error;
    bool Valid() const { return check == SignatureCheck::Valid; }
};

// Checks a DER signature over the bytes against the SubjectPublicKeyInfo in `publicKeyPem`. The key is
// judged before the signature is read: a key that cannot be used is the verdict whatever the signature.
SignatureVerdict VerifyBytes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der,
                             std::string_view publicKeyPem);

// An empty text when the PEM holds a P-256 public key, otherwise why it cannot serve as one.
std::string CheckPublicKey(std::string_view publicKeyPem);
// The same for a private key that SignBytes can use.
std::string CheckPrivateKey(std::string_view privateKeyPem);

// A public key's point as SEC 1 writes it uncompressed: 04||X||Y.
using SignerKey = std::array<std::uint8_t, 65>;

// The SHA-256 digest of the bytes, by the system's library; nothing when it fails.
std::optional<std::array<std::uint8_t, 32>> Sha256Digest(std::span<const std::uint8_t> bytes);

// The public keys for which a DER signature holds over the bytes (ECDSA public key recovery with libgcrypt
// on every system, SignerRecovery.cpp): two, rarely up to four, of which one made the signature. Two
// signatures come from one key when their lists share a key. Nothing when the signature is no P-256
// signature.
std::vector<SignerKey> SignerKeys(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der);

}  // namespace zv
