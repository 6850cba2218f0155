// Package signatures with the system's CNG: BCrypt for ECDSA P-256 and SHA-256, crypt32 for the
// SubjectPublicKeyInfo and PKCS#8 forms of the keys and for base64. CNG signs and verifies the raw r||s
// form; the shared DER reading and writing (SignatureEncoding.cpp) converts.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/Signature.h"

namespace zv {
namespace {

// What a missing algorithm provider is reported as (NotAvailable).
constexpr NTSTATUS NotAvailable = static_cast<NTSTATUS>(0xC00000BBL);
// P-256 numbers are 256 bits, so each is 32 bytes; a CNG P-256 private blob is the header followed
// by 3 * Half bytes: X, Y and d.
constexpr std::size_t Half = 32;  // bytes of one coordinate, of d, of r and of s

// The fixed DER around a P-256 key: the parts below are followed by the numbers they announce.
// SubjectPublicKeyInfo: SEQUENCE { AlgorithmIdentifier { id-ecPublicKey, prime256v1 }, BIT STRING 04||X||Y }
constexpr BYTE SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                               0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                               0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// PKCS#8 PrivateKeyInfo { 0, AlgorithmIdentifier, OCTET STRING ECPrivateKey { 1, OCTET STRING d,
// [1] BIT STRING 04||X||Y } }, the form OpenSSL writes.
constexpr BYTE Pkcs8Prefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86,
                                0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D,
                                0x03, 0x01, 0x07, 0x04, 0x6D, 0x30, 0x6B, 0x02, 0x01, 0x01, 0x04, 0x20};
// GenerateSigningKeyPair places this between d and X||Y, so the PKCS#8 bytes are Pkcs8Prefix, d,
// Pkcs8Middle, X, Y.
constexpr BYTE Pkcs8Middle[] = {0xA1, 0x44, 0x03, 0x42, 0x00, 0x04};

// Success and informational codes are non-negative and count as success; warning and error codes
// have the top bit set.
bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// The status is shown as its 32-bit pattern in eight hex digits; for example NotAvailable gives
// "signing failed (status 0xC00000BB)".
std::string StatusText(std::string_view what, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return std::string(what) + " (status " + code + ")";
}

// The first call only measures the UTF-8 length and the second fills the string. An empty input
// returns at once, because a zero-length conversion is reported as a failure.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
    return text;
}

// "PATH: the system's reason", as the other file helpers give it.
std::string SystemErrorText(const std::filesystem::path& path, DWORD error) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the text is allocated by FormatMessageW with LocalAlloc,
    // which is why the buffer is released with LocalFree below.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system has no message for the code, its decimal number is used, as in "error 1234".
    std::wstring reason = length != 0 ? std::wstring(buffer, length) : L"error " + std::to_wstring(error);
    if (buffer != nullptr) LocalFree(buffer);
    // System messages end in a period and CR LF; these are trimmed, so "Access is denied.\r\n"
    // becomes "Access is denied".
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L'.'))
        reason.pop_back();
    // The path parameter also carries plain labels such as "public key", which convert to a path
    // and read back unchanged.
    return Utf8(path.wstring()) + ": " + Utf8(reason);
}

// Each deleter hands a CNG handle or a LocalAlloc block to its own release call, so the unique_ptr
// aliases below free them on every return path.
struct AlgorithmClose {
    void operator()(BCRYPT_ALG_HANDLE h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct KeyDestroy {
    void operator()(BCRYPT_KEY_HANDLE h) const { BCryptDestroyKey(h); }
};
struct HashDestroy {
    void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
};
struct LocalRelease {
    void operator()(void* p) const { LocalFree(p); }
};
using Algorithm = std::unique_ptr<void, AlgorithmClose>;
using Key = std::unique_ptr<void, KeyDestroy>;
// Owns memory that crypt32 or the security functions allocated with LocalAlloc.
template <typename T>
using LocalPointer = std::unique_ptr<T, LocalRelease>;

// Returns null when no provider opens; callers then report NotAvailable instead of the provider's
// own status.
Algorithm OpenAlgorithm(const wchar_t* name) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) return nullptr;
    return Algorithm(handle);
}

// A fresh SHA-256 provider and hash object are opened for each call and released on return; any
// failing step yields nothing.
std::optional<std::array<BYTE, Half>> Sha256(std::span<const std::uint8_t> bytes) {
    Algorithm algorithm = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm) return std::nullopt;
    BCRYPT_HASH_HANDLE raw = nullptr;
    if (!Succeeded(BCryptCreateHash(algorithm.get(), &raw, nullptr, 0, nullptr, 0, 0))) return std::nullopt;
    std::unique_ptr<void, HashDestroy> hash(raw);
    // BCryptHashData takes at most 4 GiB at once.
    for (std::size_t done = 0; done < bytes.size();) {
        // Each part is at most 1 << 30 bytes (1 GiB), so a 2.5 GiB input goes in three calls of 1,
        // 1 and 0.5 GiB. An empty input skips the loop and gives the digest of no bytes.
        const ULONG part = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!Succeeded(BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data() + done), part, 0))) {
            return std::nullopt;
        }
        done += part;
    }
    std::array<BYTE, Half> digest{};
    if (!Succeeded(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        return std::nullopt;
    }
    return digest;
}

// With CRYPT_DECODE_ALLOC_FLAG and no decode parameters, crypt32 allocates the decoded structure
// with LocalAlloc, so the returned LocalPointer owns it; the size it reports is not used.
template <typename T>
LocalPointer<T> Decode(LPCSTR type, const BYTE* der, DWORD size) {
    void* decoded = nullptr;
    DWORD decodedSize = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, type, der, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                             &decodedSize)) {
        return nullptr;
    }
    return LocalPointer<T>(static_cast<T*>(decoded));
}

// The first call only measures the decoded length; the second writes the bytes and may lower size,
// which the final resize applies.
std::optional<std::vector<BYTE>> DerOfPem(const PemBlock& block) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.base64.c_str(), static_cast<DWORD>(block.base64.size()),
                              CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.base64.c_str(), static_cast<DWORD>(block.base64.size()),
                              CRYPT_STRING_BASE64, der.data(), &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    der.resize(size);
    return der;
}

// CRYPT_STRING_NOCRLF yields one unbroken line. The measured size counts a terminating null, which
// strlen trims, and the text is then cut into lines of 64 characters, so 100 base64 characters
// become lines of 64 and 36.
std::string PemOf(std::string_view label, std::span<const BYTE> der) {
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), flags, nullptr, &size)) return {};
    std::string base64(size, '\0');
    if (!CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), flags, base64.data(), &size))
        return {};
    base64.resize(std::strlen(base64.c_str()));
    std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
    for (std::size_t at = 0; at < base64.size(); at += 64)
        pem += base64.substr(at, 64) + "\n";
    return pem + "-----END " + std::string(label) + "-----\n";
}

// The names OpenSSL gives, so that both systems describe a wrong key alike.
std::string KeyTypeName(const char* oid) {
    static const std::pair<const char*, const char*> Names[] = {
        {"1.2.840.113549.1.1.1", "RSA"}, {"1.2.840.113549.1.1.10", "RSA-PSS"},
        {"1.3.101.112", "ED25519"},      {"1.3.101.113", "ED448"},
        {"1.3.101.110", "X25519"},       {"1.3.101.111", "X448"},
        {"1.2.840.10040.4.1", "DSA"},    {"1.2.840.10046.2.1", "DH"},
    };
    for (const auto& [known, name] : Names) {
        if (std::strcmp(oid, known) == 0) return name;
    }
    return oid;
}

// P-256 is not listed because it is accepted and never reported; an unknown or empty identifier is
// shown as it stands.
std::string CurveName(const char* oid) {
    static const std::pair<const char*, const char*> Names[] = {
        {"1.3.132.0.34", "secp384r1"},         {"1.3.132.0.35", "secp521r1"}, {"1.3.132.0.10", "secp256k1"},
        {"1.2.840.10045.3.1.1", "prime192v1"}, {"1.3.132.0.33", "secp224r1"},
    };
    for (const auto& [known, name] : Names) {
        if (std::strcmp(oid, known) == 0) return name;
    }
    return oid;
}

// The curve named by an AlgorithmIdentifier's parameters, or nothing.
std::string CurveOf(const CRYPT_OBJID_BLOB& parameters) {
    // The decoded structure is a single LPSTR; the result is empty when the parameters are absent
    // or do not decode as an object identifier.
    auto oid = Decode<LPSTR>(X509_OBJECT_IDENTIFIER, parameters.pbData, parameters.cbData);
    return oid && *oid ? std::string(*oid) : std::string();
}

// An empty text when the algorithm is EC on P-256, otherwise the fault in OpenSSL's words.
std::string AlgorithmFault(const CRYPT_ALGORITHM_IDENTIFIER& algorithm) {
    // A missing algorithm identifier is named "unknown", so the message reads NotP256Text followed
    // by " (unknown key)".
    if (algorithm.pszObjId == nullptr || algorithm.pszObjId != EcPublicKeyOid) {
        return std::string(NotP256Text) + " (" +
               KeyTypeName(algorithm.pszObjId != nullptr ? algorithm.pszObjId : "unknown") + " key)";
    }
    const std::string curve = CurveOf(algorithm.Parameters);
    // The EC check passes only for the P-256 curve identifier; another curve, or parameters that
    // give no identifier, is named through CurveName.
    if (curve != P256Oid)
        return std::string(NotP256Text) + " (EC key on curve " + CurveName(curve.c_str()) + ")";
    return {};
}

// The steps run in order: the PEM label, the base64, the SubjectPublicKeyInfo decode, the
// algorithm check, and only then the CNG import. Each failure sets fault and returns null.
Key ImportPublicKey(std::string_view pem, std::string& fault) {
    const PemBlock block = FirstPemBlock(pem);
    fault = PemKindFault(block, false);
    if (!fault.empty()) return nullptr;
    const auto der = DerOfPem(block);
    auto info =
        der ? Decode<CERT_PUBLIC_KEY_INFO>(X509_PUBLIC_KEY_INFO, der->data(), static_cast<DWORD>(der->size()))
            : nullptr;
    if (!info) {
        fault = std::string(NotPemKeyText) + ": the public key cannot be decoded";
        return nullptr;
    }
    fault = AlgorithmFault(info->Algorithm);
    if (!fault.empty()) return nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    // The handle it gives is a BCrypt key that BCryptVerifySignature takes directly; on failure
    // the message reads "public key: " followed by the system's reason.
    if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info.get(), 0, nullptr, &key)) {
        fault = SystemErrorText("public key", GetLastError());
        return nullptr;
    }
    return Key(key);
}

// The key is read by the shared DER reading (crypt32 of Wine 8 decodes neither PKCS#8 nor SEC1 keys) and
// imported as a BCRYPT_ECCPRIVATE_BLOB: the header, X, Y and d.
Key ImportPrivateKey(std::string_view pem, std::string& fault) {
    const PemBlock block = FirstPemBlock(pem);
    fault = PemKindFault(block, true);
    if (!fault.empty()) return nullptr;
    const auto der = DerOfPem(block);
    // block.kind tells ReadPrivateKeyDer which of the two private key forms the label announced;
    // anything that cannot be decoded is reported as not a PEM key.
    const auto parts = der ? ReadPrivateKeyDer(*der, block.kind == PemKind::PrivateKey) : std::nullopt;
    if (!parts) {
        fault = std::string(NotPemKeyText) + ": the private key cannot be decoded";
        return nullptr;
    }
    // The algorithm is checked only when the DER gave one; with an empty algorithmOid the curve
    // check alone decides.
    if (!parts->algorithmOid.empty() && parts->algorithmOid != EcPublicKeyOid) {
        fault = std::string(NotP256Text) + " (" + KeyTypeName(parts->algorithmOid.c_str()) + " key)";
        return nullptr;
    }
    if (parts->curveOid != P256Oid) {
        fault = std::string(NotP256Text) + " (EC key on curve " + CurveName(parts->curveOid.c_str()) + ")";
        return nullptr;
    }
    // CNG takes the public point with the private number; OpenSSL and zvtool always store it.
    const auto& point = parts->publicPoint;
    const auto& secret = parts->secret;
    // d may be shorter than 32 bytes but never empty or longer; the point must be the uncompressed
    // form, 0x04 followed by 64 bytes of X and Y.
    if (secret.empty() || secret.size() > Half || point.size() != 1 + 2 * Half || point[0] != 0x04) {
        fault =
            std::string(NotP256Text) + " (the key lacks its public point or has numbers of the wrong size)";
        return nullptr;
    }
    // The blob starts zero-filled, so a short d ends up right-aligned behind zeros: a 31-byte d is
    // copied to offset 65 of the numbers, leaving byte 64 zero.
    std::vector<BYTE> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * Half, 0);
    auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    // The magic together with a cbKey of 32 tells CNG this is a P-256 ECDSA private key blob.
    header->dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
    header->cbKey = Half;
    BYTE* numbers = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
    std::memcpy(numbers, point.data() + 1, 2 * Half);
    std::memcpy(numbers + 3 * Half - secret.size(), secret.data(), secret.size());
    Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    BCRYPT_KEY_HANDLE key = nullptr;
    const NTSTATUS status = algorithm
                                ? BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &key,
                                                      blob.data(), static_cast<ULONG>(blob.size()), 0)
                                : NotAvailable;
    // The blob holds d, so it is wiped right after the import, whether or not the import
    // succeeded.
    SecureZeroMemory(blob.data(), blob.size());
    if (!Succeeded(status)) {
        fault = StatusText("the private key is refused by the system", status);
        return nullptr;
    }
    return Key(key);
}

// The owner-only rights of a private key file: full access for the user running the program, nothing
// inherited from the folder, no other entry.
LocalPointer<void> OwnerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    // This first call only learns the size of the TOKEN_USER data; its failure is expected and
    // ignored.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const BOOL ok = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!ok) return nullptr;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return nullptr;
    // In this SDDL, D:P is a protected DACL that inherits nothing from the folder, and its single
    // entry A;;FA grants full file access to the user's SID.
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return nullptr;
    }
    // The descriptor was allocated with LocalAlloc and is freed through LocalPointer once the
    // caller has created the file.
    return LocalPointer<void>(descriptor);
}

}  // namespace

// CNG generates the pair, the raw private blob is exported, and its numbers are wrapped in fixed
// DER prefixes, so no DER encoder is needed.
SigningKeyPair GenerateSigningKeyPair() {
    SigningKeyPair pair;
    Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    BCRYPT_KEY_HANDLE raw = nullptr;
    NTSTATUS status = algorithm ? BCryptGenerateKeyPair(algorithm.get(), &raw, 256, 0) : NotAvailable;
    // The handle is owned only after a successful generation; BCryptFinalizeKeyPair must complete
    // before the key can be exported.
    Key key(Succeeded(status) ? raw : nullptr);
    if (key) status = BCryptFinalizeKeyPair(key.get(), 0);
    std::vector<BYTE> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * Half);
    ULONG size = 0;
    if (Succeeded(status)) {
        status = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                 static_cast<ULONG>(blob.size()), &size, 0);
    }
    // A blob of any other size would not hold X, Y and d where the copies below read them, so it
    // is treated as a failure.
    if (!Succeeded(status) || size != blob.size()) {
        pair.error = StatusText("the key pair could not be made", status);
        return pair;
    }
    const BYTE* xy = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
    const BYTE* d = xy + 2 * Half;
    std::vector<BYTE> spki(std::begin(SpkiPrefix), std::end(SpkiPrefix));
    spki.insert(spki.end(), xy, xy + 2 * Half);
    std::vector<BYTE> pkcs8(std::begin(Pkcs8Prefix), std::end(Pkcs8Prefix));
    pkcs8.insert(pkcs8.end(), d, d + Half);
    pkcs8.insert(pkcs8.end(), std::begin(Pkcs8Middle), std::end(Pkcs8Middle));
    pkcs8.insert(pkcs8.end(), xy, xy + 2 * Half);
    pair.publicKeyPem = PemOf("PUBLIC KEY", spki);
    pair.privateKeyPem = PemOf("PRIVATE KEY", pkcs8);
    // Both buffers hold d and are wiped here; the PEM text in pair still contains the private key
    // for the caller.
    SecureZeroMemory(blob.data(), blob.size());
    SecureZeroMemory(pkcs8.data(), pkcs8.size());
    if (pair.publicKeyPem.empty() || pair.privateKeyPem.empty()) {
        // The status succeeded by this point, so only PemOf can have failed, and crypt32 leaves
        // its reason in GetLastError.
        pair.error = SystemErrorText("the key pair could not be written as PEM", GetLastError());
    }
    return pair;
}

SignatureMade SignBytes(std::span<const std::uint8_t> bytes, std::string_view privateKeyPem) {
    SignatureMade made;
    Key key = ImportPrivateKey(privateKeyPem, made.error);
    if (!key) return made;
    auto digest = Sha256(bytes);
    RawSignature raw{};
    ULONG size = 0;
    // The 32-byte digest is signed as it stands, since no padding information applies to ECDSA.
    // CNG returns r||s as 64 bytes, which DerFromRaw turns into DER.
    const NTSTATUS status = digest ? BCryptSignHash(key.get(), nullptr, digest->data(), Half, raw.data(),
                                                    static_cast<ULONG>(raw.size()), &size, 0)
                                   : NotAvailable;
    // A call that reports success but writes fewer than 64 bytes is still refused, reported with
    // its success status.
    if (!Succeeded(status) || size != raw.size()) {
        made.error = StatusText("signing failed", status);
        return made;
    }
    made.der = DerFromRaw(raw);
    return made;
}

// The order matches the OpenSSL verifier: an unreadable key fills error, a DER signature that the
// shared reading rejects gives Malformed, and only then is the data hashed.
SignatureVerdict VerifyBytes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der,
                             std::string_view publicKeyPem) {
    SignatureVerdict verdict;
    Key key = ImportPublicKey(publicKeyPem, verdict.error);
    if (!key) return verdict;
    auto raw = RawFromDer(der);
    if (!raw) {
        verdict.check = SignatureCheck::Malformed;
        return verdict;
    }
    auto digest = Sha256(bytes);
    if (!digest) {
        verdict.error = "SHA-256 is not available";
        return verdict;
    }
    const NTSTATUS status = BCryptVerifySignature(key.get(), nullptr, digest->data(), Half, raw->data(),
                                                  static_cast<ULONG>(raw->size()), 0);
    // Any failing status, whether a wrong signature or another failure, counts as Mismatch.
    verdict.check = Succeeded(status) ? SignatureCheck::Valid : SignatureCheck::Mismatch;
    return verdict;
}

// Empty when VerifyBytes would accept the key, otherwise the same fault it would report.
std::string CheckPublicKey(std::string_view publicKeyPem) {
    std::string fault;
    ImportPublicKey(publicKeyPem, fault);
    return fault;
}

std::string CheckPrivateKey(std::string_view privateKeyPem) {
    std::string fault;
    ImportPrivateKey(privateKeyPem, fault);
    return fault;
}

std::string WritePrivateKeyFile(const std::filesystem::path& path, std::string_view pem, bool replace) {
    // The descriptor is built first, so a failure there leaves no file behind.
    LocalPointer<void> descriptor = OwnerOnlyDescriptor();
    if (!descriptor) return SystemErrorText(path, GetLastError());
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    // A fresh name beside the target, created with the owner-only rights from the start.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    // The process id and a per-process counter keep concurrent writers apart; for example, key.pem
    // becomes key.pem.tmp-4120-0, then key.pem.tmp-4120-1.
    temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    // CREATE_NEW fails rather than reuse an existing name, and share mode 0 keeps other handles
    // from opening the file while it is written.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemErrorText(path, GetLastError());
    DWORD error = 0;
    DWORD written = 0;
    if (!WriteFile(file, pem.data(), static_cast<DWORD>(pem.size()), &written, nullptr) ||
        written != pem.size()) {
        // The whole text goes in one WriteFile call; a short write that leaves no last error is
        // reported as ERROR_WRITE_FAULT.
        error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    }
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    // The handle is closed before the move, because a file held open without sharing cannot be
    // renamed.
    CloseHandle(file);
    // Without MOVEFILE_REPLACE_EXISTING the rename fails on an existing key instead of replacing it.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
    if (error == 0 && !MoveFileExW(temporary.c_str(), path.c_str(), flags)) error = GetLastError();
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        // An existing target with replace off gives the same "already exists" text as the check in
        // the OpenSSL version of this function.
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return Utf8(path.wstring()) + ": already exists";
        return SystemErrorText(path, error);
    }
    return {};
}

}  // namespace zv
