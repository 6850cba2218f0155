#pragma once
// The first PEM block of a key file: its kind, its label and its base64 text, found as OpenSSL finds it.

#include <string>
#include <string_view>

namespace zv {

enum class PemKind {
    None,                 // no PEM block at all
    PublicKey,            // "PUBLIC KEY" (SubjectPublicKeyInfo)
    PrivateKey,           // "PRIVATE KEY" (PKCS#8)
    EcPrivateKey,         // "EC PRIVATE KEY" (SEC1, what `openssl ecparam -genkey` writes)
    EncryptedPrivateKey,  // "ENCRYPTED PRIVATE KEY", or a SEC1 key with a passphrase
    Other,                // a certificate, an RSA key in its own form, ...
};

// The kind of the first PEM block in the text, its label and its base64 text without white space. As
// OpenSSL reads PEM, the "-----BEGIN" and "-----END" lines count only at the start of a line.
struct PemBlock {
    PemKind kind = PemKind::None;
    std::string label;
    std::string base64;
};
PemBlock FirstPemBlock(std::string_view text);

}  // namespace zv
