#pragma once
// Package signatures: ECDSA on the P-256 curve over SHA-256, keys as PEM text, signatures as standard DER
// (what `openssl dgst -sha256 -sign` writes). The system's own library does the cryptography behind this
// one interface: SignatureOpenSsl.cpp (OpenSSL) here, SignatureWin32.cpp (CNG) on Windows, chosen by
// CMake. SignatureEncoding.cpp holds what every system shares: the DER form of a signature and the
// recognition of a PEM key's kind, so that both systems give the same answers and the same texts.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Checks a DER signature over the bytes against the SubjectPublicKeyInfo in `publicKeyPem`.
SignatureVerdict VerifyBytes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der,
                             std::string_view publicKeyPem);

// An empty text when the PEM holds a P-256 public key, otherwise why it cannot serve as one.
std::string CheckPublicKey(std::string_view publicKeyPem);
// The same for a private key that SignBytes can use.
std::string CheckPrivateKey(std::string_view privateKeyPem);

// Writes a key pair: the private key so that only its owner may read it (mode 0600; an owner-only ACL on
// Windows) from its first byte on, and the public key as any other file. Both are written in full under
// temporary names beside their targets and put in place only then, so that a failure anywhere (a target
// that is a folder, a loop of links, a link whose file cannot be made where it leads, a full disk) leaves
// the previous pair as it was and no temporary key behind. Without `replace` an existing file of either
// name is never replaced: a name that is taken makes the whole pair fail. One writer at a time per folder:
// a second one fails at once instead of mixing its pair with the first one's. Returns an empty text or the
// reason, naming the file.
std::string WriteKeyPairFiles(const std::filesystem::path& privateFile, std::string_view privatePem,
                              const std::filesystem::path& publicFile, std::string_view publicPem,
                              bool replace);

// Held while a key pair is written into a folder: the system's lock on the folder (POSIX) or on a lock file
// beside the key that goes with its handle (Windows), so that a writer that dies leaves no lock behind.
class KeyPairLock {
public:
    explicit KeyPairLock(const std::filesystem::path& privateFile);
    ~KeyPairLock();
    KeyPairLock(const KeyPairLock&) = delete;
    KeyPairLock& operator=(const KeyPairLock&) = delete;
    // Empty when held; otherwise why not ("another zvtool keygen is writing a key pair there").
    const std::string& Error() const { return error_; }

private:
    std::intptr_t handle_ = -1;
    std::string error_;
};

// A warning when others than the owner may read the private key file (group or other permission bits on
// POSIX systems); empty otherwise, and where the system cannot tell.
std::string KeyFileExposure(const std::filesystem::path& privateFile);

// A public key's point as SEC 1 writes it uncompressed: 04||X||Y.
using SignerKey = std::array<std::uint8_t, 65>;

// The SHA-256 digest of the bytes, by the system's library; nothing when it fails.
std::optional<std::array<std::uint8_t, 32>> Sha256Digest(std::span<const std::uint8_t> bytes);

// The public keys for which a DER signature holds over the bytes (ECDSA public key recovery with libgcrypt
// on every system, SignatureRecovery.cpp): two, rarely up to four, of which one made the signature. Two
// signatures come from one key when their lists share a key. Nothing when the signature is no P-256
// signature.
std::vector<SignerKey> SignerKeys(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der);

// Shared by every system (SignatureEncoding.cpp).

// The two 32-byte big-endian numbers r and s of a P-256 signature, as CNG takes and gives them.
using RawSignature = std::array<std::uint8_t, 64>;

// Strict DER: SEQUENCE of two positive INTEGERs (zero is refused) in their shortest form, each below
// 2^256, nothing after.
std::optional<RawSignature> RawFromDer(std::span<const std::uint8_t> der);
std::vector<std::uint8_t> DerFromRaw(const RawSignature& raw);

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

// The bytes of base64 text (no white space, "=" padding only at the end); nothing when it is not base64.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

// The numbers of a P-256 key read from PEM text, judged alike on every system before the system's library
// sees them: the library gets these numbers, never the text.
struct KeyNumbers {
    std::array<std::uint8_t, 65> point{};   // 04||X||Y
    std::array<std::uint8_t, 32> secret{};  // d, big-endian (private keys only)
    std::string fault;                      // why the text is no usable key; empty when it is one
    bool Ok() const { return fault.empty(); }
};
KeyNumbers ReadKeyNumbers(std::string_view pem, bool wantPrivate);

inline constexpr std::string_view EcPublicKeyOid = "1.2.840.10045.2.1";
inline constexpr std::string_view P256Oid = "1.2.840.10045.3.1.7";

// Texts for the faults both systems report alike.
inline constexpr std::string_view NotPemKeyText = "not a PEM key file";
inline constexpr std::string_view NotP256Text = "not an ECDSA P-256 key";
inline constexpr std::string_view PublicForPrivateText =
    "a public key where a private key is expected (sign with NAME.key)";
inline constexpr std::string_view PrivateForPublicText =
    "a private key where a public key is expected (give NAME.pub; the private key stays with the maker)";
inline constexpr std::string_view EncryptedKeyText =
    "the private key is protected by a passphrase, which is not supported";

// A key in one of these forms is rewritten for both systems by
// `openssl ec -in OLD.key -param_enc named_curve -conv_form uncompressed -out NEW.key` (with -pubin and
// -pubout for a public key).
inline constexpr std::string_view ExplicitCurveText =
    "not an ECDSA P-256 key (the curve is given by explicit parameters, not by its name; openssl ec "
    "-param_enc named_curve rewrites it)";
inline constexpr std::string_view CompressedPointText =
    "the key's public point is compressed, which is not supported (openssl ec -conv_form uncompressed "
    "rewrites it)";
inline constexpr std::string_view MissingPointText =
    "the private key lacks its public point, which is needed (openssl ec -in KEY -out NEW.key rewrites it "
    "with the point)";
inline constexpr std::string_view KeyPairBusyText =
    "another zvtool keygen is writing a key pair there now; try again when it has finished";
inline constexpr std::string_view KeyNumbersText =
    "not a valid P-256 key (its numbers are out of range or do not belong together)";

// The common answer of both systems for a PEM text of the wrong kind; empty when the kind fits.
std::string PemKindFault(const PemBlock& block, bool wantPrivate);

}  // namespace zv
